#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "disk/disk.h"
#include "testing/faulty_disk.h"
#include "testing/memory_disk.h"
#ifdef _WIN32
#include "disk/windows_lock.h"
#else
#include "disk/posix_lock.h"
#endif
#include "tests/support.h"

namespace tinkery::disk {
namespace {

using testing::gave;
using testing::rel;
using testing::ScratchDir;

// The real file system in a fresh folder. Windows has no FIFOs, and under
// wine no link can be made (its CreateSymbolicLinkW succeeds and makes none).
// Windows keeps no POSIX owner and mode, so nothing is copied there.
class RealPlace {
 public:
  static constexpr bool kHasLinks = testing::kHasSymlinkFixtures;
#ifdef _WIN32
  static constexpr bool kHasFifos = false;
#else
  static constexpr bool kHasFifos = true;
#endif
  Disk& disk() { return realDisk(); }
  // The fresh folder itself: the root of the calls that change it.
  fs::path root() const { return scratch_.path(); }
  fs::path at(const std::string& name) const { return scratch_ / name; }
  void file(const std::string& name, std::string_view bytes) {
    fs::create_directories(at(name).parent_path());
    testing::writeBytes(at(name), bytes);
  }
  void folder(const std::string& name) { fs::create_directories(at(name)); }
  void link(const std::string& name, const fs::path& target) {
    fs::create_symlink(target, at(name));
  }
  void fifo(const std::string& name) {
#ifndef _WIN32
    ASSERT_EQ(::mkfifo(at(name).c_str(), 0600), 0);
#else
    static_cast<void>(name);
#endif
  }
  // A link to a device that never ends.
  void endlessDevice(const std::string& name) { link(name, "/dev/zero"); }
  // A lock on `name` that another process holds. The system's locks belong
  // to each open file (flock) or handle, whichever process opened it, so a
  // second lock of this process's stands for another's.
  void holdLockElsewhere(const std::string& name, LockMode mode) {
    bool wasLeft = false;
    ASSERT_FALSE(gave(realDisk().lock(root(), testing::rel(name), mode), elsewhere_.emplace_back(),
                      wasLeft));
  }
  std::map<std::string, std::string> snapshot() const { return testing::snapshotTree(root()); }
  // `path` from the current folder.
  static fs::path relative(const fs::path& path) {
    return path.lexically_relative(fs::current_path());
  }

 private:
  ScratchDir scratch_;
  std::vector<std::unique_ptr<Lock>> elsewhere_;  // let go before the folder goes
};

class MemoryPlace {
 public:
  static constexpr bool kHasLinks = true;
  static constexpr bool kHasFifos = true;
  MemoryPlace() { memory_.addFolder("/scratch"); }
  Disk& disk() { return memory_; }
  fs::path root() const { return "/scratch"; }
  fs::path at(const std::string& name) const { return root() / name; }
  void file(const std::string& name, std::string_view bytes) { memory_.addFile(at(name), bytes); }
  void folder(const std::string& name) { memory_.addFolder(at(name)); }
  void link(const std::string& name, const fs::path& target) { memory_.addLink(at(name), target); }
  void fifo(const std::string& name) { memory_.addOther(at(name)); }
  void endlessDevice(const std::string& name) {
    memory_.addOther("/dev/zero");
    link(name, "/dev/zero");
  }
  void holdLockElsewhere(const std::string& name, LockMode mode) {
    memory_.holdLockElsewhere(at(name), mode);
  }
  std::map<std::string, std::string> snapshot() const { return memory_.snapshot(); }
  // `path` from the current folder, which is the memory disk's "/".
  static fs::path relative(const fs::path& path) { return path.relative_path(); }

 private:
  MemoryDisk memory_;
};

// An entry cut down to what the listings compare: its name as a plain string and its kind.
struct Named {
  std::string name;
  Kind kind;
  friend bool operator==(const Named&, const Named&) = default;
};

// The test library finds this operator through the type's namespace and uses it to print a listing
// that differs.
std::ostream& operator<<(std::ostream& out, const Named& named) {
  return out << named.name << ":" << static_cast<int>(named.kind);
}

// The contract every Disk keeps, run against the real one and the memory one.
template <typename Place>
class DiskContract : public ::testing::Test {
 protected:
  // The place must stay declared before the reference below, which is initialized from it; members
  // are initialized in the order of their declaration.
  Place place;
  Disk& disk = place.disk();

  // `name` below the root; one that climbs with ".." stands as a root of its own.
  Rooted below(const std::string& name) { return rootedOf(place.root(), name); }
  Status statusOf(const std::string& name, bool followLinks = false) {
    Status status;
    EXPECT_FALSE(gave(disk.status(below(name).root, below(name).path, followLinks), status))
        << name;
    return status;
  }
  std::vector<Named> listed(const std::string& folder) {
    std::vector<Entry> entries;
    EXPECT_FALSE(gave(disk.list(below(folder).root, below(folder).path), entries)) << folder;
    std::vector<Named> names;
    for (const Entry& entry : entries) names.push_back({entry.name.string(), entry.kind});
    return names;
  }
  std::string bytesOf(const std::string& name) {
    std::string bytes;
    EXPECT_FALSE(gave(disk.read(below(name).root, below(name).path), bytes)) << name;
    return bytes;
  }
};

using Places = ::testing::Types<RealPlace, MemoryPlace>;
// Gives the two runs of the suite readable names, DiskContract/Real and DiskContract/Memory, in
// place of the type's index.
class PlaceNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, RealPlace> ? "Real" : "Memory";
  }
};
TYPED_TEST_SUITE(DiskContract, Places, PlaceNames);

// The skip returns from the function it stands in, so this belongs directly in a test's body. The
// condition is an ordinary run-time `if`: what follows it must still compile for a place without
// the feature.
#define SKIP_WITHOUT(feature, why) \
  if (!TypeParam::feature) GTEST_SKIP() << why

TYPED_TEST(DiskContract, ListsNamesInByteOrderAndRefusesWhatIsNoFolder) {
  this->place.file("a.scp", "a");
  this->place.file("B.scp", "B");
  this->place.folder("sub");
  this->place.file("sub/inner.scp", "");
  // "sub-x" sorts between "sub" and "sub/inner.scp" in byte order.
  this->place.file("sub-x", "");
  EXPECT_EQ(this->listed(""), (std::vector<Named>{{"B.scp", Kind::file},
                                                  {"a.scp", Kind::file},
                                                  {"sub", Kind::folder},
                                                  {"sub-x", Kind::file}}));
  EXPECT_EQ(this->listed("sub"), (std::vector<Named>{{"inner.scp", Kind::file}}));
  std::vector<Entry> entries;

  for (const char* notAFolder : {"missing", "a.scp"}) {
    entries = {{"stale", Kind::file}};
    EXPECT_TRUE(gave(this->disk.list(this->place.at(notAFolder), {}), entries)) << notAFolder;
    EXPECT_TRUE(entries.empty()) << notAFolder;
  }
}

TYPED_TEST(DiskContract, StatusTellsKindSizeAndIdentity) {
  this->place.file("f", "12345");
  this->place.file("g", "12345");
  this->place.folder("d");
  struct Case {
    const char* name;
    bool follow;
    Kind kind;
    std::uint64_t size;
  };
  // A folder's size is told as 0, whatever the system keeps for it. "f/below" goes through a plain
  // file, and that too is a missing name and not an error, so a caller can ask about a path
  // without checking its parents first.
  const Case cases[] = {
      {"f", false, Kind::file, 5},          {"d", false, Kind::folder, 0},
      {"missing", false, Kind::missing, 0}, {"missing", true, Kind::missing, 0},
      {"f/below", true, Kind::missing, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.follow ? " followed" : ""));
    const Status status = this->statusOf(c.name, c.follow);
    EXPECT_EQ(status.kind, c.kind);
    EXPECT_EQ(status.size, c.size);
  }

  // Two paths to one file share an identity, while f and g differ although their size and bytes
  // are equal. Identity can therefore tell whether two names lead to the same file, which
  // comparing contents cannot.
  const Identity f = this->statusOf("f").identity;
  EXPECT_EQ(this->statusOf("d/../f").identity, f);
  EXPECT_NE(this->statusOf("g").identity, f);
  EXPECT_NE(this->statusOf("d").identity, f);
}

TYPED_TEST(DiskContract, ReadGivesTheWholeFileAndRefusesAFolder) {
  const std::string bytes("line\r\n\0\x1a\xff end", 13);
  this->place.file("f", bytes);
  this->place.folder("d");
  EXPECT_EQ(this->bytesOf("f"), bytes);
  struct Case {
    const char* name;
    std::errc expected;
  };
  for (const Case& c : {Case{"d", std::errc::is_a_directory},
                        Case{"missing", std::errc::no_such_file_or_directory}}) {
    std::string read = "stale";
    EXPECT_EQ(gave(this->disk.read(this->place.at(c.name), {}), read), c.expected) << c.name;
    EXPECT_EQ(read, "") << c.name;
  }
}

TYPED_TEST(DiskContract, AFifoAndAnEndlessDeviceAreListedButNeverRead) {
  SKIP_WITHOUT(kHasFifos, "Windows has no FIFOs and no /dev/zero");
  this->place.fifo("p");
  this->place.endlessDevice("zero");
  EXPECT_EQ(this->listed(""), (std::vector<Named>{{"p", Kind::other}, {"zero", Kind::link}}));
  EXPECT_EQ(this->statusOf("p").kind, Kind::other);
  EXPECT_EQ(this->statusOf("zero", true).kind, Kind::other);
  for (const char* name : {"p", "zero"}) {
    std::string read;
    EXPECT_EQ(gave(this->disk.read(this->place.at(name), {}), read), Error::notRegularFile) << name;
  }
}

// Links are followed on the way to a name, by status when asked, by read,
// and in the root of a call that changes a tree; never below that root, nor
// at the name that is created, renamed over or locked.
TYPED_TEST(DiskContract, LinksAreFollowedToReadAndNeverWhereANameIsMade) {
  SKIP_WITHOUT(kHasLinks, "no symbolic links on Windows: wine makes none");
  const std::string bytes = "12345";
  this->place.file("f", bytes);
  this->place.folder("sub");
  this->place.link("l", "f");
  this->place.link("dangling", "outside");
  this->place.link("linked", "sub");
  EXPECT_EQ(this->listed(""), (std::vector<Named>{{"dangling", Kind::link},
                                                  {"f", Kind::file},
                                                  {"l", Kind::link},
                                                  {"linked", Kind::link},
                                                  {"sub", Kind::folder}}));
  struct Case {
    const char* name;
    bool follow;
    Kind kind;
  };
  const Case cases[] = {
      {"l", false, Kind::link},        {"l", true, Kind::file},
      {"dangling", false, Kind::link}, {"dangling", true, Kind::missing},
      {"linked", true, Kind::folder},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(this->statusOf(c.name, c.follow).kind, c.kind)
        << c.name << (c.follow ? " followed" : "");
  }
  EXPECT_EQ(this->statusOf("l", true).identity, this->statusOf("f").identity);
  EXPECT_EQ(this->bytesOf("l"), bytes);
  // Below a root nothing is followed: a link there is told as one, and a
  // link on the way is refused.
  Status below;
  EXPECT_FALSE(gave(this->disk.status(this->place.root(), rel("l"), false), below));
  EXPECT_EQ(below.kind, Kind::link);
  EXPECT_FALSE(gave(this->disk.status(this->place.root(), rel("f"), false), below));
  EXPECT_EQ(below.identity, this->statusOf("f").identity);
  EXPECT_FALSE(gave(this->disk.status(this->place.root(), {}, false), below));
  EXPECT_EQ(below.kind, Kind::folder);
  for (const char* missing : {"sub/none", "f/none", "none/none"}) {
    EXPECT_FALSE(gave(this->disk.status(this->place.root(), rel(missing), false), below))
        << missing;
    EXPECT_EQ(below.kind, Kind::missing) << missing;
  }
  EXPECT_EQ(gave(this->disk.status(this->place.root(), rel("linked/none"), false), below),
            Error::isLink);
  EXPECT_EQ(below.kind, Kind::missing);
  // A link is followed in the root, never below it.
  std::unique_ptr<File> file;
  ASSERT_FALSE(gave(this->disk.createNew(this->place.at("linked"), rel("inside")), file));
  EXPECT_FALSE(file->close());
  EXPECT_EQ(this->listed("sub"), (std::vector<Named>{{"inside", Kind::file}}));
  EXPECT_EQ(gave(this->disk.createNew(this->place.root(), rel("linked/below")), file),
            Error::isLink);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(this->listed("sub"), (std::vector<Named>{{"inside", Kind::file}}));

  // Planted links lead where nothing is yet: nothing may appear there.
  EXPECT_EQ(gave(this->disk.createNew(this->place.root(), rel("dangling")), file),
            std::errc::file_exists);
  std::unique_ptr<Lock> lock;
  bool wasLeft = false;
  EXPECT_TRUE(gave(this->disk.lock(this->place.root(), rel("dangling"), LockMode::exclusive), lock,
                   wasLeft));
  EXPECT_TRUE(
      gave(this->disk.lock(this->place.root(), rel("l"), LockMode::exclusive), lock, wasLeft));
  EXPECT_EQ(this->statusOf("outside").kind, Kind::missing);
  EXPECT_EQ(this->statusOf("dangling").kind, Kind::link);

  // A rename over a link replaces the link, not where it leads.
  this->place.file("new", "new");
  ASSERT_FALSE(this->disk.rename(this->place.root(), rel("new"), rel("l")));
  EXPECT_EQ(this->statusOf("l").kind, Kind::file);
  EXPECT_EQ(this->bytesOf("f"), bytes);
  EXPECT_FALSE(this->disk.remove(this->place.root(), rel("linked")));
  EXPECT_EQ(this->statusOf("sub").kind, Kind::folder);
}

TYPED_TEST(DiskContract, CreateNewMakesAFileAndNeverReplacesOne) {
  std::unique_ptr<File> file;
  ASSERT_FALSE(gave(this->disk.createNew(this->place.root(), rel("new")), file));
  EXPECT_FALSE(file->write("ab"));
  EXPECT_FALSE(file->write(""));
  EXPECT_FALSE(file->write("c\r\n"));
  EXPECT_FALSE(file->sync());
  EXPECT_FALSE(file->close());
  EXPECT_EQ(this->bytesOf("new"), "abc\r\n");

  this->place.file("old", "kept");
  EXPECT_EQ(gave(this->disk.createNew(this->place.root(), rel("old")), file),
            std::errc::file_exists);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(this->bytesOf("old"), "kept");
  EXPECT_TRUE(gave(this->disk.createNew(this->place.at("missing"), rel("new")), file));
}

TYPED_TEST(DiskContract, RenameReplacesAndRemovesTakeOneName) {
  this->place.file("a", "new");
  this->place.file("b", "old");
  const fs::path root = this->place.root();
  ASSERT_FALSE(this->disk.canReplace(root, rel("b")));
  ASSERT_FALSE(this->disk.rename(root, rel("a"), rel("b")));
  EXPECT_EQ(this->statusOf("a").kind, Kind::missing);
  EXPECT_EQ(this->bytesOf("b"), "new");
  EXPECT_FALSE(this->disk.syncFolder(root, RelPath()));

  this->place.file("f", "");
  EXPECT_FALSE(this->disk.remove(root, rel("f")));
  EXPECT_EQ(this->statusOf("f").kind, Kind::missing);
  EXPECT_TRUE(this->disk.remove(root, rel("f")));

  EXPECT_FALSE(this->disk.makeFolder(root, rel("d")));
  EXPECT_EQ(this->disk.makeFolder(root, rel("d")), std::errc::file_exists);
  this->place.file("d/inside", "");
  EXPECT_TRUE(this->disk.removeFolder(root, rel("d")));
  EXPECT_EQ(this->bytesOf("d/inside"), "");
  EXPECT_FALSE(this->disk.remove(this->place.at("d"), rel("inside")));
  EXPECT_FALSE(this->disk.removeFolder(root, rel("d")));
  EXPECT_EQ(this->statusOf("d").kind, Kind::missing);
}

// A new file tells which file it is from the open file, and takes an owner
// and mode told of another file, with no path to look at again; once
// closed, it takes none.
TYPED_TEST(DiskContract, ANewFileKnowsItselfAndTakesTheOwnerAndModeItIsGiven) {
  this->place.file("from", "");
  std::unique_ptr<File> file;
  ASSERT_FALSE(gave(this->disk.createNew(this->place.root(), rel("to")), file));
  EXPECT_EQ(file->identity(), this->statusOf("to").identity);
  EXPECT_NE(file->identity(), this->statusOf("from").identity);
  EXPECT_FALSE(file->keepOwnerAndMode(this->statusOf("from")));
  EXPECT_FALSE(file->close());
  EXPECT_EQ(file->keepOwnerAndMode(this->statusOf("from")), std::errc::bad_file_descriptor);
}

TYPED_TEST(DiskContract, LockIsExclusiveAndTellsWhetherARunLeftIt) {
  const fs::path root = this->place.root();
  const RelPath path = rel("run.lock");
  std::unique_ptr<Lock> first;
  std::unique_ptr<Lock> second;
  bool wasLeft = true;
  ASSERT_FALSE(gave(this->disk.lock(root, path, LockMode::exclusive), first, wasLeft));
  EXPECT_FALSE(wasLeft);
  EXPECT_EQ(gave(this->disk.lock(root, path, LockMode::exclusive), second, wasLeft),
            std::errc::device_or_resource_busy);
  EXPECT_EQ(second, nullptr);

  first.reset();  // a run that stopped without cleaning up
  ASSERT_FALSE(gave(this->disk.lock(root, path, LockMode::exclusive), second, wasLeft));
  EXPECT_TRUE(wasLeft);
  EXPECT_FALSE(second->remove());
  EXPECT_EQ(this->statusOf("run.lock").kind, Kind::missing);
  ASSERT_FALSE(gave(this->disk.lock(root, path, LockMode::exclusive), first, wasLeft));
  EXPECT_FALSE(wasLeft);
}

// Whether a file holds given bytes, without a second copy of it: the same
// bytes only, and what read() refuses refused.
TYPED_TEST(DiskContract, HoldsTellsWhetherAFileHoldsExactlyTheBytes) {
  const std::string big(3 << 20, 'x');  // over one piece of the real disks' comparison
  this->place.file("f", big);
  this->place.folder("d");
  struct Case {
    std::string bytes;
    bool same;
  };
  std::string changed = big;
  changed[(2 << 20) + 5] = 'y';
  const Case cases[] = {{big, true}, {changed, false}, {big.substr(1), false}, {big + "x", false}};
  for (const Case& c : cases) {
    bool same = !c.same;
    Status seen;
    ASSERT_FALSE(gave(this->disk.holds(this->place.at("f"), {}, c.bytes), same, seen))
        << c.bytes.size();
    EXPECT_EQ(same, c.same) << c.bytes.size();
    // The status of the very file compared.
    EXPECT_EQ(seen.identity, this->statusOf("f").identity);
    EXPECT_EQ(seen.size, big.size());
  }
  bool same = true;
  Status seen;
  EXPECT_EQ(gave(this->disk.holds(this->place.at("d"), {}, ""), same, seen),
            std::errc::is_a_directory);
  EXPECT_EQ(gave(this->disk.holds(this->place.at("gone"), {}, ""), same, seen),
            std::errc::no_such_file_or_directory);
}

// A hard link is a second name of a file: its bytes and identity; it never
// replaces a name, and it is never made through a link: the link found at
// the name is no file the caller read.
TYPED_TEST(DiskContract, LinkGivesAFileASecondNameAndReplacesNothing) {
  this->place.file("f", "bytes");
  this->place.file("taken", "other");
  const fs::path root = this->place.root();
  ASSERT_FALSE(this->disk.link(root, rel("f"), root, rel("g")));
  EXPECT_EQ(this->bytesOf("g"), "bytes");
  EXPECT_EQ(this->statusOf("g").identity, this->statusOf("f").identity);
  EXPECT_EQ(this->disk.link(root, rel("f"), root, rel("taken")), std::errc::file_exists);
  EXPECT_EQ(this->bytesOf("taken"), "other");
  EXPECT_EQ(this->disk.link(root, rel("gone"), root, rel("h")),
            std::errc::no_such_file_or_directory);
  if (!TypeParam::kHasLinks) return;  // wine makes no symbolic links
  this->place.link("l", "f");
  EXPECT_EQ(this->disk.link(root, rel("l"), root, rel("m")), Error::isLink);
  EXPECT_EQ(this->statusOf("m").kind, Kind::missing);
}

// A reader that made the lock file removes it at its end, unless another
// reader holds it still: then the last one does.
TYPED_TEST(DiskContract, AReaderRemovesTheLockFileOnlyAsItsOneHolder) {
  const fs::path root = this->place.root();
  const RelPath path = rel("run.lock");
  std::unique_ptr<Lock> first;
  std::unique_ptr<Lock> second;
  bool wasLeft = true;
  ASSERT_FALSE(gave(this->disk.lock(root, path, LockMode::shared), first, wasLeft));
  ASSERT_FALSE(gave(this->disk.lock(root, path, LockMode::shared), second, wasLeft));
  EXPECT_FALSE(first->remove());
  EXPECT_EQ(this->statusOf("run.lock").kind, Kind::file);
  EXPECT_FALSE(second->remove());
  EXPECT_EQ(this->statusOf("run.lock").kind, Kind::missing);
}

// Readers hold a lock together and a writer holds it alone, against this
// process's own locks and another's alike.
TYPED_TEST(DiskContract, SharedLocksGoTogetherAndAnExclusiveOneAlone) {
  constexpr LockMode shared = LockMode::shared;
  constexpr LockMode exclusive = LockMode::exclusive;
  constexpr bool taken = false;
  constexpr bool busy = true;
  struct Case {
    std::vector<LockMode> here;         // held by this process before the call
    std::optional<LockMode> elsewhere;  // held by another process
    LockMode asked;
    bool refused;  // busy: another holds it as this call may not share
  };
  const Case cases[] = {
      {{shared}, {}, shared, taken},          // readers together
      {{shared, shared}, {}, shared, taken},  // a third beside two
      {{}, shared, shared, taken},            // beside another process's reader
      {{}, {}, exclusive, taken},             // a writer where no one holds it
      {{shared}, {}, exclusive, busy},        // a writer not beside a reader
      {{exclusive}, {}, shared, busy},        // nor a reader beside a writer
      {{exclusive}, {}, exclusive, busy},     // nor two writers
      {{}, exclusive, shared, busy},          // nor beside another process's writer
      {{}, shared, exclusive, busy},          // nor a writer beside another's reader
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.here.size() << " held here, elsewhere "
                                      << (c.elsewhere ? static_cast<int>(*c.elsewhere) : -1)
                                      << ", asked " << static_cast<int>(c.asked));
    TypeParam fresh;  // one for each case
    const RelPath path = rel("run.lock");
    std::vector<std::unique_ptr<Lock>> held;
    bool wasLeft = false;
    for (LockMode mode : c.here) {
      ASSERT_FALSE(gave(fresh.disk().lock(fresh.root(), path, mode), held.emplace_back(), wasLeft));
    }
    if (c.elsewhere) fresh.holdLockElsewhere("run.lock", *c.elsewhere);
    // The lock file of another holder was left there for this call.
    const bool left = !c.here.empty() || c.elsewhere.has_value();
    std::unique_ptr<Lock> asked;
    wasLeft = !left;
    const std::error_code error =
        gave(fresh.disk().lock(fresh.root(), path, c.asked), asked, wasLeft);
    if (c.refused) {
      EXPECT_EQ(error, std::errc::device_or_resource_busy) << error.message();
      EXPECT_EQ(asked, nullptr);
    } else {
      EXPECT_FALSE(error) << error.message();
      EXPECT_NE(asked, nullptr);
      EXPECT_EQ(wasLeft, left);
    }
  }
}

// `name` in the folder `in` below a root.
RelPath inFolder(const RelPath& in, std::string_view name) {
  return rel(in.isRoot() ? std::string(name) : in.text() + "/" + std::string(name));
}

// Each call that changes a tree, done in the folder `in` below `root` (the
// root itself for RelPath()), or between `in` and the root's own folder for
// a rename or link into or out of `in`, or between `in` and the folder
// `other`, a root of its own. Every folder that may be `in` or a root holds
// the files "f" and "top" and an empty folder "d". `changes`: what it does
// shows in the tree.
struct ChangingCall {
  const char* name;
  bool changes;
  std::function<std::error_code(Disk&, const fs::path& root, const RelPath& in,
                                const fs::path& other)>
      call;
};
const ChangingCall kChangingCalls[] = {
    {"createNew", true,
     [](Disk& disk, const fs::path& root, const RelPath& in, const fs::path&) {
       std::unique_ptr<File> file;
       const std::error_code error = gave(disk.createNew(root, inFolder(in, "new")), file);
       return error ? error : file->close();
     }},
    {"rename in", true,
     [](Disk& disk, const fs::path& root, const RelPath& in, const fs::path&) {
       return disk.rename(root, inFolder(in, "f"), inFolder(in, "g"));
     }},
    {"rename out", true,
     [](Disk& disk, const fs::path& root, const RelPath& in, const fs::path&) {
       return disk.rename(root, inFolder(in, "f"), rel("out"));
     }},
    {"rename over", true,
     [](Disk& disk, const fs::path& root, const RelPath& in, const fs::path&) {
       return disk.rename(root, rel("top"), inFolder(in, "f"));
     }},
    {"remove", true,
     [](Disk& disk, const fs::path& root, const RelPath& in, const fs::path&) {
       return disk.remove(root, inFolder(in, "f"));
     }},
    {"link in", true,
     [](Disk& disk, const fs::path& root, const RelPath& in, const fs::path&) {
       return disk.link(root, inFolder(in, "f"), root, inFolder(in, "g"));
     }},
    {"link out", true,
     [](Disk& disk, const fs::path& root, const RelPath& in, const fs::path&) {
       return disk.link(root, inFolder(in, "f"), root, rel("out"));
     }},
    {"link into", true,
     [](Disk& disk, const fs::path& root, const RelPath& in, const fs::path&) {
       return disk.link(root, rel("top"), root, inFolder(in, "g"));
     }},
    // Each side of a link is reached from its own root.
    {"link to another root", true,
     [](Disk& disk, const fs::path& root, const RelPath& in, const fs::path& other) {
       return disk.link(root, inFolder(in, "f"), other, rel("g"));
     }},
    {"link from another root", true,
     [](Disk& disk, const fs::path& root, const RelPath& in, const fs::path& other) {
       return disk.link(other, rel("top"), root, inFolder(in, "g"));
     }},
    {"makeFolder", true,
     [](Disk& disk, const fs::path& root, const RelPath& in, const fs::path&) {
       return disk.makeFolder(root, inFolder(in, "new"));
     }},
    {"removeFolder", true,
     [](Disk& disk, const fs::path& root, const RelPath& in, const fs::path&) {
       return disk.removeFolder(root, inFolder(in, "d"));
     }},
    {"syncFolder", false,
     [](Disk& disk, const fs::path& root, const RelPath& in, const fs::path&) {
       return disk.syncFolder(root, inFolder(in, "d"));
     }},
    {"syncFolder of it", false,
     [](Disk& disk, const fs::path& root, const RelPath& in, const fs::path&) {
       return disk.syncFolder(root, in);
     }},
    {"canReplace", false,
     [](Disk& disk, const fs::path& root, const RelPath& in, const fs::path&) {
       return disk.canReplace(root, inFolder(in, "f"));
     }},
    {"lock", true,
     [](Disk& disk, const fs::path& root, const RelPath& in, const fs::path&) {
       std::unique_ptr<Lock> lock;
       bool wasLeft = false;
       return gave(disk.lock(root, inFolder(in, "run.lock"), LockMode::exclusive), lock, wasLeft);
     }},
};

// The folders "root", "root/sub" and "outside" of the changing calls, and
// the links that stand in their way.
template <typename Place>
void plantChangingCallsTree(Place& place) {
  for (const std::string folder : {"root", "root/sub", "outside"}) {
    place.folder(folder + "/d");
    place.file(folder + "/f", folder);
    place.file(folder + "/top", "top");
  }
  if (!Place::kHasLinks) return;
  place.link("root/link", place.at("outside"));
  place.link("root/sub/deep", place.at("outside"));
  place.link("root/sub/across", place.at("root/d"));
  place.link("root/inner", "sub");
  place.link("rootlink", "root");
  place.link("outlink", "outside");
}

TYPED_TEST(DiskContract, ChangingCallsReachTheirPathsFromTheRootWithoutFollowingLinks) {
  struct Case {
    const char* root;          // below the place's root
    const char* in;            // below the root; "" for the root itself
    bool relative;             // the root as a path from the current folder
    std::error_code expected;  // and on an error, nothing has changed
    bool needsLinks = true;    // links (none under wine), and POSIX's errors
  };
  const std::error_code isLink = make_error_code(Error::isLink);
  const Case cases[] = {
      {"root", "link", false, isLink},
      {"root", "link", true, isLink},
      {"root/", "link", false, isLink},
      // ".." in the root is walked as given.
      {"root/sub/..", "link", false, isLink},
      {"root", "sub/deep", false, isLink},
      {"root", "inner", false, isLink},
      // ".." after a link: from where the link leads, not from where it
      // stands ("root/sub/across/.." is "root", not "root/sub").
      {"root/inner/..", "inner", false, isLink},
      {"root/sub/across/..", "link", false, isLink},
      {"root", "top", false, std::make_error_code(std::errc::not_a_directory)},
      {"root", "sub", false, {}, false},
      {"root", "sub", true, {}},
      {"rootlink", "sub", false, {}},
      {"rootlink", "link", false, isLink},
      // A link that the root itself goes through is followed.
      {"root/sub/deep", "", false, {}},
      {"outlink", "", false, {}},
      {"root/link", "", false, {}},
      {"root/sub", "", false, {}, false},
  };
  for (const Case& c : cases) {
    if (c.needsLinks && !TypeParam::kHasLinks) continue;
    for (const ChangingCall& call : kChangingCalls) {
      SCOPED_TRACE(::testing::Message() << call.name << " in \"" << c.in << "\" below " << c.root
                                        << (c.relative ? " (relative)" : ""));
      TypeParam fresh;  // one for each case
      plantChangingCallsTree(fresh);
      const auto before = fresh.snapshot();
      const fs::path root = c.relative ? fresh.relative(fresh.at(c.root)) : fresh.at(c.root);
      const RelPath in = *c.in == '\0' ? RelPath() : rel(c.in);
      const std::error_code error = call.call(fresh.disk(), root, in, fresh.at("outside"));
      EXPECT_EQ(error, c.expected) << error.message();
      if (c.expected) {
        EXPECT_EQ(fresh.snapshot(), before);
      } else if (call.changes) {
        EXPECT_NE(fresh.snapshot(), before);
      }
    }
  }
}

// A sparse file: its size without its bytes.
TEST(RealDisk, ReadRefusesAFileOverTheLimitWithoutLoadingIt) {
  ScratchDir scratch;
  testing::writeBytes(scratch / "huge", "");
  fs::resize_file(scratch / "huge", kReadLimit + 1);
  std::string read;
  EXPECT_EQ(gave(realDisk().read(scratch / "huge", {}), read), std::errc::file_too_large);
}

// Once a folder is listed, a path through it still reaches what it names
// after the disk renames or removes a folder, and after the current folder
// changes under a path from it: the folder listed before is not taken for
// the one that stands there now.
TEST(RealDisk, APathThroughAListedFolderReachesWhatStandsThereNow) {
  ScratchDir scratch;
  Disk& disk = realDisk();
  const ReadScope scope(disk);
  std::vector<Entry> entries;
  std::string read;
  const fs::path root = scratch.path();
  const auto readOf = [&](const fs::path& from, const char* file) {
    read.clear();
    const std::error_code error = gave(disk.read(from, rel(file)), read);
    if (!error) return read;
    std::string shown = "(";
    shown += error.message();
    shown += ")";
    return shown;
  };
  // A folder renamed away, another made at its name.
  fs::create_directory(scratch / "a");
  testing::writeBytes(scratch / "a/x.scp", "first");
  ASSERT_FALSE(gave(disk.list(root, rel("a")), entries));
  EXPECT_EQ(readOf(root, "a/x.scp"), "first");
  ASSERT_FALSE(disk.rename(scratch.path(), rel("a"), rel("b")));
  fs::create_directory(scratch / "a");
  testing::writeBytes(scratch / "a/x.scp", "second");
  EXPECT_EQ(readOf(root, "a/x.scp"), "second");
  Status status;
  ASSERT_FALSE(gave(disk.status(root, rel("a/x.scp"), false), status));
  EXPECT_EQ(status.size, 6u);
  // A folder removed and made again.
  fs::create_directory(scratch / "c");
  ASSERT_FALSE(gave(disk.list(root, rel("c")), entries));
  ASSERT_FALSE(disk.removeFolder(scratch.path(), rel("c")));
  fs::create_directory(scratch / "c");
  testing::writeBytes(scratch / "c/y.scp", "again");
  EXPECT_EQ(readOf(root, "c/y.scp"), "again");
  ASSERT_FALSE(gave(disk.list(root, rel("c")), entries));
  ASSERT_EQ(entries.size(), 1u);
  // The same path from two current folders.
  for (const char* name : {"one", "two"}) {
    fs::create_directories(scratch / name / "t");
    testing::writeBytes(scratch / name / "t/x.scp", name);
  }
  const fs::path before = fs::current_path();
  fs::current_path(scratch / "one");
  ASSERT_FALSE(gave(disk.list(".", rel("t")), entries));
  EXPECT_EQ(readOf(".", "t/x.scp"), "one");
  fs::current_path(scratch / "two");
  EXPECT_EQ(readOf(".", "t/x.scp"), "two");
  fs::current_path(before);
}

#ifndef _WIN32
// A link on the way to a file that is read is followed only when it is the
// account's own or root's, as one at the file itself: another account's
// could lead the run anywhere that account chose. Inside a read scope too,
// where a folder that is not kept is opened in one call.
TEST(RealDisk, AReadPassesNoLinkOfAnotherAccountOnTheWay) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another account";
  constexpr uid_t kStranger = 4321;
  ScratchDir scratch;
  Disk& disk = realDisk();
  fs::create_directories(scratch / "real/deep");
  testing::writeBytes(scratch / "real/deep/x.scp", "bytes");
  fs::create_directory(scratch / "t");
  fs::create_directory_symlink(scratch / "real", scratch / "t/own");
  fs::create_directory_symlink(scratch / "real", scratch / "t/theirs");
  ASSERT_EQ(::lchown((scratch / "t/theirs").c_str(), kStranger, kStranger), 0);
  for (const bool scoped : {false, true}) {
    SCOPED_TRACE(scoped ? "in a read scope" : "outside one");
    std::optional<ReadScope> scope;
    if (scoped) scope.emplace(disk);
    std::string read;
    EXPECT_FALSE(gave(disk.read(scratch / "t", rel("own/deep/x.scp")), read));
    EXPECT_EQ(read, "bytes");
    EXPECT_EQ(gave(disk.read(scratch / "t", rel("theirs/deep/x.scp")), read),
              foreignLinkError(kStranger, 0));
  }
}
#endif

// A folder listed in a read scope, renamed by another program: once the
// scope is closed, every call walks its path afresh, as the checks of a
// run's commit do, and reaches what stands there now.
TEST(RealDisk, OutsideAReadScopeEveryCallWalksItsPathAfresh) {
  ScratchDir scratch;
  Disk& disk = realDisk();
  const fs::path root = scratch.path();
  fs::create_directory(scratch / "a");
  testing::writeBytes(scratch / "a/x.scp", "first");
  {
    const ReadScope scope(disk);
    std::vector<Entry> entries;
    ASSERT_FALSE(gave(disk.list(root, rel("a")), entries));
    fs::rename(scratch / "a", scratch / "b");
    fs::create_directory(scratch / "a");
    testing::writeBytes(scratch / "a/x.scp", "second");
  }
  std::string read;
  ASSERT_FALSE(gave(disk.read(root, rel("a/x.scp")), read));
  EXPECT_EQ(read, "second");
  Status status;
  bool same = false;
  ASSERT_FALSE(gave(disk.holds(root, rel("a/x.scp"), "second"), same, status));
  EXPECT_TRUE(same);
  ASSERT_FALSE(gave(disk.status(root, rel("a/x.scp"), true), status));
  EXPECT_EQ(status.size, 6u);
}

// A reader's room holds exactly the file read last, however the sizes of
// the files before it went, and nothing after a failure; the memory disk
// copies into it what a plain read gives.
TEST(RealDisk, AReadBufferHoldsTheLastFileReadIntoIt) {
  ScratchDir scratch;
  const std::string large(100000, 'a');
  testing::writeBytes(scratch / "large.scp", large);
  testing::writeBytes(scratch / "small.scp", "bc");
  testing::writeBytes(scratch / "empty.scp", "");
  MemoryDisk memory;
  memory.addFile("/m/small.scp", "de");
  ReadBuffer buffer;
  // What the room held as each piece was taken.
  const auto readPieces = [&](Disk& disk, const fs::path& folder, const char* name,
                              std::string& taken) {
    return disk.readPieces(folder, rel(name), buffer, [&](std::string_view piece, bool atEnd) {
      if (!atEnd) return std::size_t{0};
      taken.assign(piece);
      return piece.size();
    });
  };
  const auto readOf = [&](Disk& disk, const fs::path& folder, const char* name) {
    std::string taken;
    const std::error_code error = readPieces(disk, folder, name, taken);
    return error ? "(" + error.message() + ", " + std::string(buffer.bytes()) + ")" : taken;
  };
  Disk& disk = realDisk();
  EXPECT_EQ(readOf(disk, scratch.path(), "small.scp"), "bc");
  EXPECT_EQ(readOf(disk, scratch.path(), "large.scp"), large);
  EXPECT_EQ(readOf(disk, scratch.path(), "small.scp"), "bc");
  EXPECT_EQ(readOf(disk, scratch.path(), "empty.scp"), "");
  EXPECT_EQ(readOf(disk, scratch.path(), "large.scp"), large);
  // A failed read leaves nothing of the file before in the room.
  std::string none;
  const std::error_code missing = readPieces(disk, scratch.path(), "missing.scp", none);
  EXPECT_TRUE(missing == std::errc::no_such_file_or_directory) << missing.message();
  EXPECT_EQ(buffer.bytes(), "");
  EXPECT_EQ(readOf(memory, "/m", "small.scp"), "de");
  EXPECT_EQ(readOf(memory, "/m", "missing.scp").substr(0, 1), "(");
  EXPECT_EQ(buffer.size(), 0u);
}

// A file read piece by piece: each piece after what the taker left, the
// room doubled for a piece it leaves whole, the end told with the piece
// that reaches the file's size; a file over the limit refused at its start;
// one that ends at another size than it had, shorter or longer, told.
TEST(RealDisk, AFileIsReadPieceByPieceUpToTheLimit) {
  std::string bytes;
  for (int n = 0; bytes.size() < 3 * kReadPiece; ++n) bytes += std::to_string(n) + ",";
  std::string taken;
  std::size_t calls = 0;
  ReadBuffer buffer;
  // Takes all but the last 7 bytes of each piece, and nothing of the first
  // room, which is doubled.
  const auto take = [&](std::string_view piece, bool atEnd) {
    const std::size_t whole = atEnd ? piece.size() : ++calls == 1 ? 0 : piece.size() - 7;
    taken += piece.substr(0, whole);
    return whole;
  };
  MemoryDisk memory;
  memory.addFile("/m/f", bytes);
  memory.servePiecesOf(bytes.size());
  EXPECT_FALSE(memory.readPieces("/m", rel("f"), buffer, take));
  EXPECT_EQ(taken, bytes);
  EXPECT_EQ(calls, 2u);  // 256 KiB, then 512 KiB; the rest at the end
  EXPECT_EQ(buffer.size(), 0u);
  const auto endless = [](char*, std::size_t room, std::size_t& got) {
    got = room;
    return std::error_code();
  };
  const auto all = [](std::string_view piece, bool) { return piece.size(); };
  const std::error_code tooLarge = std::make_error_code(std::errc::file_too_large);
  EXPECT_EQ(readPiecewise(kReadLimit + 1, buffer, endless, all), tooLarge);
  EXPECT_EQ(readPiecewise(kReadPiece, buffer, endless, all),
            make_error_code(Error::changedWhileRead));
  EXPECT_EQ(readPiecewise(
                4, buffer,
                [&, served = false](char* into, std::size_t, std::size_t& got) mutable {
                  got = served ? 0 : 3;
                  if (!served) std::copy_n("a,b", 3, into);
                  served = true;
                  return std::error_code();
                },
                all),
            make_error_code(Error::changedWhileRead));
}

#ifndef _WIN32
// A folder listed in a read scope through a path from the current folder
// is kept by its full path too (only the POSIX disk keeps folders open): a read through the full
// path starts from it, as the scan's reads do, without asking which folder is current. The folder
// renamed away by another program shows which folder it was read from.
TEST(RealDisk, AFolderListedInAReadScopeIsReachedFromItsDescriptor) {
  ScratchDir scratch;
  Disk& disk = realDisk();
  fs::create_directory(scratch / "t");
  testing::writeBytes(scratch / "t/x.scp", "first");
  std::string read;
  {
    const ReadScope scope(disk);
    std::vector<Entry> entries;
    ASSERT_FALSE(gave(disk.list(scratch.path(), rel("t")), entries));
    fs::rename(scratch / "t", scratch / "u");
    fs::create_directory(scratch / "t");
    testing::writeBytes(scratch / "t/x.scp", "second");
    EXPECT_FALSE(gave(disk.read(scratch.path(), rel("t/x.scp")), read));
  }
  EXPECT_EQ(read, "first");
}
#endif

#ifdef __linux__
// How many descriptors the process's table holds now, as the kernel tells it.
std::size_t descriptorTableSize() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("FDSize:")) return std::stoul(line.substr(7));
  }
  return 0;
}

// The table of descriptors holds twice the folders a read scope may keep
// from the moment the scope opens, before the scan's threads start: a table
// that grows under them makes the open that grows it wait. A forked child
// starts with the small table that its few descriptors need, as a program
// started with descriptors 0-2 does.
TEST(RealDisk, AReadScopeMakesRoomForItsFoldersInTheTableOfDescriptors) {
  struct rlimit limit {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const std::size_t kept = std::min<std::size_t>(4096, limit.rlim_cur / 4);
  const std::size_t wanted = std::min<std::size_t>(2 * kept, limit.rlim_cur);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::size_t before = descriptorTableSize();
    const ReadScope scope(realDisk());
    const std::size_t after = descriptorTableSize();
    _exit(before >= wanted ? 2 : after >= wanted ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "the table held " << wanted << " before the scope";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the table holds fewer than " << wanted;
}
#endif

#ifdef _WIN32
// Another program's handle that shares reading and writing but not removal
// stands in the way of a rename over the file.
TEST(RealDisk, FileHeldWithoutSharingRemovalCannotBeReplaced) {
  ScratchDir scratch;
  testing::writeBytes(scratch / "held", "");
  const HANDLE held =
      CreateFileW((scratch / "held").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(realDisk().canReplace(scratch.path(), rel("held")), std::errc::device_or_resource_busy);
  CloseHandle(held);
  EXPECT_FALSE(realDisk().canReplace(scratch.path(), rel("held")));
  EXPECT_FALSE(realDisk().canReplace(scratch.path(), rel("missing")));
}
#endif

#ifdef _WIN32
// Every form of path that Win32 takes, made full as the system reads it,
// from a current folder and drive that the test sets.
TEST(RealDisk, FullPathGivesEachWin32FormItsPrefixedLongForm) {
  ScratchDir scratch;
  const std::wstring here = scratch.path().native();  // "X:\...\tinkery-test-..."
  ASSERT_EQ(here.substr(1, 2), L":\\");
  const std::wstring drive = here.substr(0, 2);
  const fs::path before = fs::current_path();
  fs::current_path(scratch.path());
  struct Case {
    std::wstring given;
    std::wstring full;
  };
  const Case cases[] = {
      {L"C:\\x\\y", L"\\\\?\\C:\\x\\y"},
      {L"C:/x/y", L"\\\\?\\C:\\x\\y"},
      {L"rel\\y", L"\\\\?\\" + here + L"\\rel\\y"},
      {L"rel/y", L"\\\\?\\" + here + L"\\rel\\y"},
      {drive + L"x", L"\\\\?\\" + here + L"\\x"},
      {L"\\x\\y", L"\\\\?\\" + drive + L"\\x\\y"},
      {L"\\\\host\\share\\x", L"\\\\?\\UNC\\host\\share\\x"},
      {L"//host/share/x", L"\\\\?\\UNC\\host\\share\\x"},
      {L"\\\\?\\UNC\\host\\share\\x", L"\\\\?\\UNC\\host\\share\\x"},
      {L"\\\\.\\UNC\\host\\share\\x", L"\\\\?\\UNC\\host\\share\\x"},
      {L"\\\\?\\C:\\x", L"\\\\?\\C:\\x"},
      {L"\\\\.\\C:\\x", L"\\\\?\\C:\\x"},
      {L"//?/C:/x", L"\\\\?\\C:\\x"},
      {L"//./C:/x", L"\\\\?\\C:\\x"},
      {L"C:\\", L"\\\\?\\C:\\"},
      {L"C:\\x\\", L"\\\\?\\C:\\x"},
      {L"C:\\x\\y\\..\\z\\.\\w", L"\\\\?\\C:\\x\\z\\w"},
      {L"C:\\x\\..\\..\\y", L"\\\\?\\C:\\y"},
      // The last name loses the dots and spaces that end it.
      {L"C:\\x\\scripts.", L"\\\\?\\C:\\x\\scripts"},
      {L"C:\\x\\scripts ", L"\\\\?\\C:\\x\\scripts"},
      {L"scripts.", L"\\\\?\\" + here + L"\\scripts"},
      {L"\\\\host\\share\\scripts .", L"\\\\?\\UNC\\host\\share\\scripts"},
      // With the prefix the names are as they stand, but "." and "..".
      {L"\\\\?\\C:\\x\\scripts.", L"\\\\?\\C:\\x\\scripts."},
      {L"\\\\?\\C:\\x\\y\\..\\z/w\\.", L"\\\\?\\C:\\x\\z\\w"},
      {L"\\\\?\\C:\\..", L"\\\\?\\C:\\"},
      {L"\\\\?\\UNC\\host\\share\\..\\..", L"\\\\?\\UNC\\host\\share"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(realDisk().fullPath(c.given).native(), c.full) << fs::path(c.given).string();
    // Made full twice, a path stays as it was made once.
    EXPECT_EQ(realDisk().fullPath(c.full).native(), c.full) << fs::path(c.given).string();
  }
  fs::current_path(before);
}
#endif

// A path below a root is made of names alone: a text that is one is taken
// as it stands and split at its slashes; any other is refused.
TEST(RelPath, OfTakesNamesBelowARootAndRefusesTheRest) {
#ifdef _WIN32
  constexpr bool kWindows = true;
#else
  constexpr bool kWindows = false;
#endif
  struct Case {
    std::string text;
    bool taken;
    const char* parent = "";
    const char* name = "";
    const char* first = "";
    bool nested = false;
  };
  const Case cases[] = {
      {"a", true, "", "a", "a", false},
      {"items/a.scp", true, "items", "a.scp", "items", true},
      {"a/b/c", true, "a/b", "c", "a", true},
      {".hidden", true, "", ".hidden", ".hidden", false},
      {"...", true, "", "...", "...", false},
      {"a./..b/ c ", true, "a./..b", " c ", "a.", true},
      {"caf\xC3\xA9/\xF0\x9F\x94\xA5", true, "caf\xC3\xA9", "\xF0\x9F\x94\xA5", "caf\xC3\xA9",
       true},
      {"auxx.scp", true, "", "auxx.scp", "auxx.scp", false},
      {"x.aux/com0", true, "x.aux", "com0", "x.aux", true},
      {"", false},
      {"/", false},
      {"/a", false},
      {"//a", false},
      {"a/", false},
      {"a//b", false},
      {".", false},
      {"..", false},
      {"./a", false},
      {"a/.", false},
      {"../a", false},
      {"a/../b", false},
      {std::string("a\0b", 3), false},
      {std::string("a/\0", 3), false},
      {"\xFF", false},              // no UTF-8 byte
      {"a/\xC3", false},            // cut short
      {"\xC0\xAF", false},          // '/' in two bytes
      {"\xE0\x80\xAE", false},      // '.' in three bytes
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      // Windows reads these as separators, drives, streams or devices.
      {"a\\b", !kWindows, "", "a\\b", "a\\b", false},
      {"\\a", !kWindows, "", "\\a", "\\a", false},
      {"C:/x", !kWindows, "C:", "x", "C:", true},
      {"a/b:c", !kWindows, "a", "b:c", "a", true},
      {"aux", !kWindows, "", "aux", "aux", false},
      {"AUX.scp", !kWindows, "", "AUX.scp", "AUX.scp", false},
      {"items/con", !kWindows, "items", "con", "items", true},
      {"nul .txt/a", !kWindows, "nul .txt", "a", "nul .txt", true},
      {"lpt\xC2\xB9", !kWindows, "", "lpt\xC2\xB9", "lpt\xC2\xB9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const Result<RelPath> made = RelPath::of(c.text);
    EXPECT_EQ(static_cast<bool>(made), c.taken) << made.problem().words;
    if (!made) {
      EXPECT_EQ(made.problem().error, std::errc::invalid_argument);
      EXPECT_TRUE(made.problem());
      continue;
    }
    if (!c.taken) continue;
    EXPECT_EQ(made->text(), c.text);
    EXPECT_FALSE(made->isRoot());
    EXPECT_EQ(made->parent().text(), c.parent);
    EXPECT_EQ(made->parent().isRoot(), *c.parent == '\0');
    EXPECT_EQ(made->name(), c.name);
    EXPECT_EQ(made->first(), c.first);
    EXPECT_EQ(made->nested(), c.nested);
  }

  const RelPath root;
  EXPECT_TRUE(root.isRoot());
  EXPECT_EQ(root.text(), "");
  EXPECT_TRUE(root.parent().isRoot());
  EXPECT_EQ(root.name(), "");
  EXPECT_EQ(root.first(), "");
  EXPECT_FALSE(root.nested());
  EXPECT_EQ(rel("a/b/c").parent().parent(), rel("a"));
  EXPECT_EQ(rel("a").parent(), root);
  EXPECT_NE(rel("a/b"), rel("a/c"));

  const RelPath suffixed = rel("items/a.scp").withSuffix(".orig");
  EXPECT_EQ(suffixed, rel("items/a.scp.orig"));
  EXPECT_EQ(suffixed.name(), "a.scp.orig");
  EXPECT_EQ(suffixed.parent(), rel("items"));
  EXPECT_EQ(rel("f").withSuffix(".tmp.x").text(), "f.tmp.x");

  const fs::path top = "top";
  EXPECT_EQ(joinedPath(top, root), top);
  EXPECT_EQ(joinedPath(top, rel("items/a.scp")), top / "items" / "a.scp");
}

// The names Windows takes for devices, as the part before a dot, in any
// case; the Windows disk refuses them in a path, elsewhere they are files.
TEST(RealDisk, DeviceNamesAreRefusedOnWindowsAndPlainFilesElsewhere) {
  struct Case {
    const char* name;
    bool device;
  };
  const Case cases[] = {
      {"aux", true},       {"AUX.scp", true},     {"con", true},         {"Prn.txt", true},
      {"nul", true},       {"nul .txt", true},    {"aux.", true},        {"com1", true},
      {"COM9.scp", true},  {"lpt1", true},        {"lpt9.a.b", true},    {"conin$", true},
      {"CONOUT$.x", true}, {"com\xC2\xB9", true}, {"lpt\xC2\xB3", true}, {"com0", false},
      {"lpt10", false},    {"auxx.scp", false},   {"my aux.scp", false}, {"con_menu.scp", false},
      {"x.aux", false},    {"com", false},        {"nu", false},         {"", false},
  };
  ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isDeviceName(pathOfUtf8(c.name)), c.device);
  }
  const std::error_code refused = deviceNameError("aux.scp");
  EXPECT_EQ(refused.message(), "aux.scp is a device name on Windows");
  EXPECT_EQ(refused, std::errc::invalid_argument);
  EXPECT_EQ(deviceNameError("aux.scp"), refused);
  EXPECT_NE(deviceNameError("con"), refused);
  EXPECT_EQ(deviceNameError("con").message(), "con is a device name on Windows");

  // On the disk: a folder "aux" and a file "com1.scp" in it.
  std::vector<Entry> entries;
  std::string bytes;
  std::unique_ptr<File> file;
#ifdef _WIN32
  Status status;
  const std::error_code aux = deviceNameError("aux");
  EXPECT_EQ(gave(realDisk().status(scratch / "aux", {}, true), status), aux);
  EXPECT_EQ(gave(realDisk().list(scratch / "aux", {}), entries), aux);
  EXPECT_EQ(gave(realDisk().read(scratch / "x" / ".." / "aux" / "com1.scp", {}), bytes), aux);
  EXPECT_EQ(gave(realDisk().read(fs::path("aux") / "x.scp", {}), bytes), aux);
  // No path below a root names a device; a root that names one is refused.
  for (const char* name : {"aux", "com1.scp", "NUL", "x/aux/com1.scp"}) {
    EXPECT_EQ(RelPath::of(name).problem().error, std::errc::invalid_argument) << name;
  }
  EXPECT_EQ(realDisk().makeFolder(scratch / "aux", rel("x")), aux);
  EXPECT_EQ(gave(realDisk().createNew(scratch / "x" / ".." / "aux", rel("x.scp")), file), aux);
  EXPECT_EQ(realDisk().rename(scratch / "NUL", rel("a"), rel("b")), deviceNameError("NUL"));
  EXPECT_EQ(realDisk().syncFolder(scratch / "com1.scp", RelPath()), deviceNameError("com1.scp"));
  // Nothing was made: not even through the prefix, as a literal name.
  EXPECT_TRUE(fs::is_empty(scratch.path()));
  // A device that the prefix names is the path's own choice, not refused.
  EXPECT_NE(gave(realDisk().status(L"\\\\.\\nul", {}, true), status), deviceNameError("nul"));
#else
  ASSERT_FALSE(realDisk().makeFolder(scratch.path(), rel("aux")));
  ASSERT_FALSE(gave(realDisk().createNew(scratch.path(), rel("aux/com1.scp")), file));
  ASSERT_FALSE(file->write("[EOF]\n"));
  ASSERT_FALSE(file->close());
  EXPECT_FALSE(gave(realDisk().read(scratch / "aux" / "com1.scp", {}), bytes));
  EXPECT_EQ(bytes, "[EOF]\n");
  EXPECT_FALSE(gave(realDisk().list(scratch / "aux", {}), entries));
  EXPECT_EQ(entries.size(), 1u);
#endif
}

#ifdef _WIN32
// A lock file that cannot be looked at once it is open: the file the call
// made goes, and the reason is told. A left one stays, and so does one that
// another run's reader opened meanwhile: removing a file that another run
// holds would let a third run in beside it.
TEST(RealDisk, AFailedLockRemovesOnlyTheFileItMadeAndNoOneElseHolds) {
  struct Case {
    const char* name;
    LockMode mode;
    bool there;        // a lock file left before the call
    bool otherOpens;   // a reader's lock opens it between the open and the look
    const char* left;  // the bytes of the file at the path after, or nullptr
  };
  const Case cases[] = {
      {"a failure", LockMode::exclusive, false, false, nullptr},
      {"a reader's failure", LockMode::shared, false, false, nullptr},
      {"a failure on a left file", LockMode::exclusive, true, false, "left"},
      {"a reader's failure while another reader holds it", LockMode::shared, false, true, ""},
  };
  const std::error_code ioError = std::make_error_code(std::errc::io_error);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const fs::path path = scratch / "run.lock";
    if (c.there) testing::writeBytes(path, "left");
    const std::wstring full = realDisk().fullPath(path).native();
    std::unique_ptr<Lock> other;
    const auto between = [&] {
      bool wasLeft = false;
      if (c.otherOpens) {
        EXPECT_FALSE(
            gave(realDisk().lock(scratch.path(), rel("run.lock"), c.mode), other, wasLeft));
      }
      return ioError;
    };
    windows::LockedFile locked;
    EXPECT_EQ(windows::lockFileAt(full, c.mode, between, locked), ioError);
    EXPECT_EQ(locked.handle, nullptr);
    other.reset();
    EXPECT_EQ(fs::exists(path), c.left != nullptr);
    if (c.left != nullptr) {
      EXPECT_EQ(testing::readBytes(path), c.left);
    }
  }
}
#endif

#ifndef _WIN32
TEST(RealDisk, LockHeldByAnotherProcessIsRefused) {
  ScratchDir scratch;
  const RelPath path = rel("run.lock");
  int ready[2];
  int finish[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(finish), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(finish[1]);
    std::unique_ptr<Lock> held;
    bool wasLeft = false;
    const char taken =
        gave(realDisk().lock(scratch.path(), path, LockMode::exclusive), held, wasLeft) ? 'n' : 'y';
    char ignored = 0;
    // Waits for the end of `finish`, which comes when the parent closes it.
    const bool told = ::write(ready[1], &taken, 1) == 1 && ::read(finish[0], &ignored, 1) >= 0;
    ::_exit(told ? 0 : 1);
  }
  ::close(finish[0]);
  char taken = 0;
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  ASSERT_EQ(taken, 'y');
  std::unique_ptr<Lock> lock;
  bool wasLeft = false;
  EXPECT_EQ(gave(realDisk().lock(scratch.path(), path, LockMode::exclusive), lock, wasLeft),
            std::errc::device_or_resource_busy);
  ::close(finish[1]);  // the child ends, and its lock with it
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_FALSE(gave(realDisk().lock(scratch.path(), path, LockMode::exclusive), lock, wasLeft));
  EXPECT_TRUE(wasLeft);
}

// /proc gives its files' sizes as 0 and its bytes in as many reads as asked.
TEST(RealDisk, ReadTakesAFileToItsEndWhateverItsStatedSize) {
  const fs::path file = "/proc/self/cmdline";
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  ASSERT_EQ(info.st_size, 0);
  std::ifstream in(file, std::ios::binary);
  const std::string expected{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(expected.size(), 2u);
  std::string read;
  ASSERT_FALSE(gave(realDisk().read(file, {}), read));
  EXPECT_EQ(read, expected);
}

// A lock file, its lock held through a descriptor of the test's own.
class HeldLock {
 public:
  // A flock belongs to the open file and not to the process, so this lock stands in the way of the
  // disk's own even within the same test. LOCK_NB makes a taken lock fail at once and not wait.
  // The checks are non-fatal because a constructor cannot return early from a fatal one.
  HeldLock(const fs::path& file, int how) : fd_(::open(file.c_str(), O_RDWR | O_CREAT, 0666)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, how | LOCK_NB), 0);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  // Closing lets the lock go and leaves the file where it is.
  ~HeldLock() { ::close(fd_); }

 private:
  int fd_;
};

TEST(RealDisk, LockOfALinkIsRefusedAsOne) {
  ScratchDir scratch;
  testing::writeBytes(scratch / "f", "f");
  fs::create_symlink(scratch / "f", scratch / "l");
  fs::create_symlink(scratch / "nowhere", scratch / "dangling");
  for (const char* name : {"l", "dangling"}) {
    for (const LockMode mode : {LockMode::exclusive, LockMode::shared}) {
      std::unique_ptr<Lock> lock;
      bool wasLeft = false;
      EXPECT_EQ(gave(realDisk().lock(scratch.path(), rel(name), mode), lock, wasLeft),
                Error::isLink)
          << name;
    }
  }
  EXPECT_FALSE(fs::exists(scratch / "nowhere"));
}

// What stands in the way between the lock's open and its flock, and a file
// system whose flock or fstat fails. Whatever fails, the file the call made
// goes, unless another run holds a lock on it meanwhile: removing that one
// would let a third run in beside it.
TEST(RealDisk, AFailedLockRemovesOnlyTheFileItMadeAndNoOneElseHolds) {
  using Between = std::function<std::error_code(const fs::path&)>;
  using Flock = std::function<int(const fs::path&, int, int)>;
  using Fstat = std::function<int(const fs::path&, int, struct stat&)>;
  struct Case {
    const char* name;
    bool there;  // a lock file left before the call
    Between between;
    Flock flock;  // for every flock of the call; empty: the system's
    Fstat fstat;  // for every fstat of the call; empty: the system's
    std::error_code expected;
    const char* left;  // the bytes of the file at the path after, or nullptr
  };
  const std::error_code ioError = std::make_error_code(std::errc::io_error);
  const auto failure = [] {
    errno = EIO;
    return -1;
  };
  std::unique_ptr<HeldLock> other;
  const auto otherLocks = [&](const fs::path& path) {
    other = std::make_unique<HeldLock>(path, LOCK_SH);
  };
  int flocks = 0;
  const Between fails = [&](const fs::path&) { return ioError; };
  const Flock neverLocks = [&](const fs::path&, int, int) { return failure(); };
  const Fstat neverTells = [&](const fs::path&, int, struct stat&) { return failure(); };
  const Case cases[] = {
      {"a failure", false, fails, {}, {}, ioError, nullptr},
      {"a failure on a left file", true, fails, {}, {}, ioError, "left"},
      {"a file put in its place",
       false,
       [&](const fs::path& path) {
         fs::rename(path, path.string() + ".moved");
         testing::writeBytes(path, "other");
         return ioError;
       },
       {},
       {},
       ioError,
       "other"},
      {"a lock taken on it",
       false,
       [&](const fs::path& path) {
         otherLocks(path);
         return std::error_code();
       },
       {},
       {},
       std::make_error_code(std::errc::device_or_resource_busy),
       ""},
      {"a flock that fails on the file", false, {}, neverLocks, {}, ioError, nullptr},
      {"a flock that fails on a left file", true, {}, neverLocks, {}, ioError, "left"},
      {"a flock that fails while another run locks it",
       false,
       [&](const fs::path& path) {
         otherLocks(path);
         return std::error_code();
       },
       [&](const fs::path&, int fd, int how) {
         return flocks++ == 0 ? failure() : ::flock(fd, how);
       },
       {},
       ioError,
       ""},
      {"a file that cannot be examined", false, {}, {}, neverTells, ioError, nullptr},
      {"a left file that cannot be examined", true, {}, {}, neverTells, ioError, "left"},
      {"a file that cannot be examined while another run locks it",
       false,
       {},
       {},
       [&](const fs::path& path, int, struct stat&) {
         otherLocks(path);
         return failure();
       },
       ioError,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const fs::path path = scratch / "run.lock";
    if (c.there) testing::writeBytes(path, "left");
    flocks = 0;
    posix::LockSeam seam;
    if (c.between) seam.afterOpen = [&] { return c.between(path); };
    if (c.flock) seam.flock = [&](int fd, int how) { return c.flock(path, fd, how); };
    if (c.fstat) seam.fstat = [&](int fd, struct stat& info) { return c.fstat(path, fd, info); };
    posix::LockedFile locked;
    EXPECT_EQ(posix::lockFileAt(AT_FDCWD, path.c_str(), LockMode::exclusive, seam, locked),
              c.expected);
    EXPECT_EQ(locked.fd, -1);
    EXPECT_EQ(fs::exists(fs::symlink_status(path)), c.left != nullptr);
    if (c.left != nullptr) {
      EXPECT_EQ(testing::readBytes(path), c.left);
    }
    other.reset();
  }
}

// A run that ends removes its lock file while it holds it; another run may
// then make a new one and lock that. A lock taken on the removed file would
// let two runs go on at once.
TEST(RealDisk, LockTakenOnAFileNoLongerThereIsLetGoAndTakenAgain) {
  ScratchDir scratch;
  const fs::path path = scratch / "run.lock";
  std::unique_ptr<Lock> next;
  int opens = 0;
  posix::LockedFile locked;
  posix::LockSeam seam;
  seam.afterOpen = [&]() -> std::error_code {
    if (opens++ > 0) return {};
    bool wasLeft = true;
    EXPECT_EQ(::unlink(path.c_str()), 0);
    EXPECT_FALSE(
        gave(realDisk().lock(scratch.path(), rel("run.lock"), LockMode::exclusive), next, wasLeft));
    EXPECT_FALSE(wasLeft);
    return {};
  };
  const std::error_code error =
      posix::lockFileAt(AT_FDCWD, path.c_str(), LockMode::exclusive, seam, locked);
  EXPECT_EQ(error, std::errc::device_or_resource_busy);
  EXPECT_EQ(locked.fd, -1);
  EXPECT_EQ(opens, 2);
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(next->remove());
}

// Files that may not be written: the test drops root's rights in a child
// (root writes anywhere) and tells what the child's calls gave.
TEST(RealDisk, ASharedLockReadsWhereNoFileMayBeWritten) {
  ScratchDir scratch;
  fs::create_directory(scratch / "ro");
  testing::writeBytes(scratch / "ro/left.lock", "");
  fs::permissions(scratch.path(), fs::perms(0755));
  fs::permissions(scratch / "ro/left.lock", fs::perms(0444));
  fs::permissions(scratch / "ro", fs::perms(0555));
  int told[2];
  ASSERT_EQ(::pipe(told), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    std::string results;
    for (const char* name : {"left.lock", "new.lock"}) {
      for (const LockMode mode : {LockMode::shared, LockMode::exclusive}) {
        std::unique_ptr<Lock> lock;
        bool wasLeft = false;
        const std::error_code error =
            gave(realDisk().lock(scratch / "ro", rel(name), mode), lock, wasLeft);
        results += std::string(name) + (mode == LockMode::shared ? " shared: " : " exclusive: ") +
                   (error     ? error.message()
                    : wasLeft ? "left"
                              : "made") +
                   "\n";
      }
    }
    const bool written =
        ::write(told[1], results.data(), results.size()) == static_cast<ssize_t>(results.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(told[1]);
  std::string results;
  char buffer[256];
  for (ssize_t got; (got = ::read(told[0], buffer, sizeof buffer)) > 0;) {
    results.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(told[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string denied = testing::reasonOf(std::errc::permission_denied);
  EXPECT_EQ(results, "left.lock shared: left\nleft.lock exclusive: " + denied +
                         "\nnew.lock shared: " + denied + "\nnew.lock exclusive: " + denied + "\n");
  EXPECT_FALSE(fs::exists(scratch / "ro/new.lock"));
  fs::permissions(scratch / "ro", fs::perms(0755));  // for the scratch folder's removal
}

TEST(RealDisk, KeepOwnerAndModeCopiesTheMode) {
  ScratchDir scratch;
  testing::writeBytes(scratch / "old", "");
  ASSERT_EQ(::chmod((scratch / "old").c_str(), 0640), 0);
  Status old;
  ASSERT_FALSE(gave(realDisk().status(scratch / "old", {}, false), old));
  // Only what the status tells counts: the file at the path may change.
  ASSERT_EQ(::chmod((scratch / "old").c_str(), 0604), 0);
  std::unique_ptr<File> file;
  ASSERT_FALSE(gave(realDisk().createNew(scratch.path(), rel("new")), file));
  ASSERT_EQ(::chmod((scratch / "new").c_str(), 0600), 0);
  EXPECT_FALSE(file->keepOwnerAndMode(old));
  EXPECT_FALSE(file->close());
  struct stat info {};
  ASSERT_EQ(::stat((scratch / "new").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}
#endif

TEST(MemoryDisk, CrashEndsOpenFilesAndLocksOfThisProcessOnly) {
  MemoryDisk disk;
  disk.addFolder("s");
  std::unique_ptr<File> file;
  std::unique_ptr<Lock> lock;
  bool wasLeft = false;
  ASSERT_FALSE(gave(disk.createNew("s", rel("f")), file));
  ASSERT_FALSE(gave(disk.lock("s", rel("run.lock"), LockMode::exclusive), lock, wasLeft));
  disk.holdLockElsewhere("s/other.lock");
  ASSERT_FALSE(file->write("before"));
  disk.crash();
  EXPECT_TRUE(file->write("after"));
  std::unique_ptr<Lock> again;
  std::unique_ptr<Lock> refused;
  ASSERT_FALSE(gave(disk.lock("s", rel("run.lock"), LockMode::exclusive), again, wasLeft));
  EXPECT_TRUE(wasLeft);
  EXPECT_EQ(gave(disk.lock("s", rel("other.lock"), LockMode::exclusive), refused, wasLeft),
            std::errc::device_or_resource_busy);
  lock.reset();  // the dead process's lock lets nothing go
  EXPECT_EQ(gave(disk.lock("s", rel("run.lock"), LockMode::exclusive), refused, wasLeft),
            std::errc::device_or_resource_busy);
  EXPECT_EQ(disk.snapshot(),
            (std::map<std::string, std::string>{
                {"s", "<dir>"}, {"s/f", "before"}, {"s/other.lock", ""}, {"s/run.lock", ""}}));
}

TEST(MemoryDisk, RefusesWhatIsUnreadableAndShowsEveryKind) {
  MemoryDisk disk;
  disk.addFile("s/f", "bytes");
  disk.addFolder("s/d");
  disk.addLink("s/l", "f");
  disk.addOther("s/p");
  EXPECT_EQ(disk.snapshot(), (std::map<std::string, std::string>{{"s", "<dir>"},
                                                                 {"s/d", "<dir>"},
                                                                 {"s/f", "bytes"},
                                                                 {"s/l", "-> f"},
                                                                 {"s/p", "<other>"}}));
  EXPECT_THROW(disk.addFile("s/f/below", ""), std::invalid_argument);
  disk.setUnreadable("s/d");
  disk.setUnreadable("s/l");
  std::vector<Entry> entries;
  std::string bytes;
  EXPECT_EQ(gave(disk.list("s/d", {}), entries), std::errc::permission_denied);
  EXPECT_EQ(gave(disk.read("s/f", {}), bytes), std::errc::permission_denied);
}

TEST(MemoryDisk, TellsWhatAPowerLossWouldLose) {
  struct Case {
    bool syncFile;
    bool syncFolder;
    std::vector<std::string> violations;
  };
  const Case cases[] = {
      {true, true, {}},
      {true, false, {"renamed in, not synced: s"}},
      {false, true, {"renamed with unsynced writes: s/new -> s/f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.syncFile) + std::to_string(c.syncFolder));
    MemoryDisk disk;
    disk.addFile("s/f", "old");
    std::unique_ptr<File> file;
    ASSERT_FALSE(gave(disk.createNew("s", rel("new")), file));
    ASSERT_FALSE(file->write("new"));
    if (c.syncFile) {
      ASSERT_FALSE(file->sync());
    }
    ASSERT_FALSE(file->close());
    ASSERT_FALSE(disk.rename("s", rel("new"), rel("f")));
    if (c.syncFolder) {
      ASSERT_FALSE(disk.syncFolder("s", RelPath()));
    }
    EXPECT_EQ(disk.violations(), c.violations);
  }
}

TEST(FaultyDisk, FailsTheNthCallOfAKindWithoutDoingIt) {
  MemoryDisk memory;
  FaultyDisk disk(memory);
  disk.failAt(Operation::create, 2, std::make_error_code(std::errc::io_error));
  disk.failAt(Operation::write, 1, std::make_error_code(std::errc::no_space_on_device));
  std::unique_ptr<File> file;
  EXPECT_FALSE(gave(disk.createNew("/", rel("a")), file));
  EXPECT_EQ(file->write("lost"), std::errc::no_space_on_device);
  EXPECT_FALSE(file->write("kept"));
  EXPECT_EQ(gave(disk.createNew("/", rel("b")), file), std::errc::io_error);
  EXPECT_EQ(file, nullptr);
  EXPECT_FALSE(gave(disk.createNew("/", rel("c")), file));
  EXPECT_EQ(memory.snapshot(), (std::map<std::string, std::string>{{"a", "kept"}, {"c", ""}}));
  EXPECT_EQ(disk.calls(Operation::create), 3);
  EXPECT_EQ(disk.calls(Operation::write), 2);
  EXPECT_EQ(disk.calls(Operation::rename), 0);
}

TEST(FaultyDisk, CrashStopsTheCallAndEveryLaterOne) {
  static_assert(!std::is_base_of_v<std::exception, Crash>);
  MemoryDisk memory;
  FaultyDisk disk(memory);
  disk.crashAt(Operation::write, 2);
  std::unique_ptr<File> file;
  ASSERT_FALSE(gave(disk.createNew("/", rel("a")), file));
  ASSERT_FALSE(file->write("first"));
  try {
    try {
      static_cast<void>(file->write("second"));
      ADD_FAILURE() << "no crash";
    } catch (const std::exception&) {
      ADD_FAILURE() << "a crash caught as an ordinary failure";
    }
  } catch (const Crash& crash) {
    EXPECT_EQ(crash.operation, Operation::write);
    EXPECT_EQ(crash.call, 2);
  }
  Status status;
  EXPECT_THROW(static_cast<void>(gave(disk.status("a", {}, false), status)), Crash);
  EXPECT_THROW(static_cast<void>(file->close()), Crash);
  EXPECT_EQ(memory.snapshot(), (std::map<std::string, std::string>{{"a", "first"}}));
  EXPECT_EQ(disk.calls(Operation::status), 1);
}

}  // namespace
}  // namespace tinkery::disk
