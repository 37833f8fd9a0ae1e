// tinkery-add run by root on a scripts folder that another account owns
// (the account the game server runs as; here Debian's nobody): it works as
// that account, so that nothing the folder holds (a planted journal, a link,
// a file of root's) makes it do what that account could not do by hand. And
// on a folder of root's, a link swapped in at any moment never leaves a
// set-uid file of root's behind.
#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "adder/adder.h"
#include "commit/commit.h"
#include "testing/faulty_disk.h"
#include "tests/expected_console.h"
#include "tests/support.h"

namespace tinkery::testing {
namespace {

using Tree = std::map<std::string, std::string>;

const fs::path kAddBinary = TINKERY_ADD_BINARY;
constexpr uid_t kNobody = 65534;  // Debian's nobody, of the group nogroup
constexpr gid_t kNogroup = 65534;
constexpr uid_t kStranger = 4321;  // neither root nor the folder's owner; no account entry
constexpr std::string_view kSecret = "root's alone: never copied\r\n";
constexpr std::string_view kRootsOwn = "root's own\r\n";
const std::vector<std::string> kAddFire = {"--found-in", "r_default_rock=2.0", "tree", "fire"};

bool skipUnlessRootWithNobody() { return ::geteuid() != 0 || ::getpwuid(kNobody) == nullptr; }

// Every entry below `root` as snapshotTree gives it, with its owner, group
// and mode behind: what a run must leave of root's files.
Tree ownedTree(const fs::path& root) {
  Tree tree;
  for (const auto& [name, bytes] : snapshotTree(root)) {
    struct stat info {};
    EXPECT_EQ(::lstat((root / name).c_str(), &info), 0) << name;
    std::ostringstream owned;
    owned << bytes << " [" << info.st_uid << ":" << info.st_gid << " " << std::oct
          << (info.st_mode & 07777) << "]";
    tree[name] = owned.str();
  }
  return tree;
}

void chownAll(const fs::path& root, uid_t user, gid_t group) {
  ASSERT_EQ(::lchown(root.c_str(), user, group), 0);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), user, group), 0) << entry.path();
  }
}

// A symbolic link at `at` to `target`, owned by `owner`.
void linkOf(const fs::path& target, const fs::path& at, uid_t owner) {
  fs::create_symlink(target, at);
  ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0);
}

// A folder that anyone can pass through, with: the set Fire in "fire", a
// folder only root may enter; the fixture tree in "tree", nobody's; and
// "outside", root's, with a file of root's, one only root may read, a
// set-uid program and root's own copies of the table script and of the
// menus folder.
class Scene {
 public:
  Scene() {
    fs::permissions(dir_.path(), fs::perms(0755));
    makeSet(dir_.path(), "fire", kTypicalSmithingAnswers);
    fs::permissions(dir_ / "fire", fs::perms(0700));
    tree_ = copyFixture(dir_.path());
    fs::create_directory(outside());
    writeBytes(outside() / "kept.scp", kRootsOwn);
    writeBytes(outside() / "secret.scp", kSecret);
    fs::permissions(outside() / "secret.scp", fs::perms(0600));
    writeBytes(outside() / "program", "#!/bin/sh\n");
    ::chmod((outside() / "program").c_str(), 04755);
    fs::copy_file(tree_ / "scripts.scp", outside() / "scripts.scp");
    fs::copy_file(tree_ / "crafting/sm_blacksmith.scp", outside() / "sm_blacksmith.scp");
    fs::copy(tree_ / "crafting", outside() / "crafting", fs::copy_options::recursive);
    chownAll(tree_, kNobody, kNogroup);
  }

  const fs::path& dir() const { return dir_.path(); }
  const fs::path& tree() const { return tree_; }
  fs::path outside() const { return dir_ / "outside"; }

  // A journal of a stopped run, as the account can write one.
  void plantJournal(const std::vector<commit::Action>& actions) const {
    writeBytes(tree_ / kJournalName, commit::journalBytes(actions));
    ASSERT_EQ(::lchown((tree_ / kJournalName).c_str(), kNobody, kNogroup), 0);
  }

  RunResult add(const std::vector<std::string>& arguments) const {
    return runProgram(dir_.path(), kAddBinary, arguments);
  }

 private:
  ScratchDir dir_;
  fs::path tree_;
};

// The entries of `tree` that root owns.
Tree rootsEntries(const Tree& tree) {
  Tree roots;
  for (const auto& [name, entry] : tree) {
    if (entry.find(" [0:") != std::string::npos) roots[name] = entry;
  }
  return roots;
}

TEST(WorkingAsTheOwner, EveryFileARunMakesIsTheOwnersAndTheSetsAreReadBeforeItsAccountIsTaken) {
  if (skipUnlessRootWithNobody()) GTEST_SKIP() << "needs root, and the account nobody";
  const Scene scene;
  const RunResult added = scene.add(kAddFire);
  ASSERT_EQ(added.exitStatus, 0) << added.err;
  EXPECT_EQ(added.err, "");
  ASSERT_TRUE(fs::exists(scene.tree() / "tinkery/tinkery_metal_fire.scp"));
  ASSERT_TRUE(fs::exists(scene.tree() / "scripts.scp.orig"));
  // "fire" is root's alone (mode 700): it was read while the run was root's.
  for (const auto& [name, entry] : ownedTree(scene.tree())) {
    EXPECT_NE(entry.find(" [65534:65534 "), std::string::npos) << name << ": " << entry;
  }
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--list", "tree"},
        std::vector<std::string>{"--dry-run", "--found-in", "r_default_rock=2.0", "tree", "fire"},
        std::vector<std::string>{"--remove", "tree", "Fire"}}) {
    SCOPED_TRACE(arguments.front());
    const RunResult run = scene.add(arguments);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    for (const auto& [name, entry] : ownedTree(scene.tree())) {
      EXPECT_NE(entry.find(" [65534:65534 "), std::string::npos) << name << ": " << entry;
    }
  }
  EXPECT_FALSE(fs::exists(scene.tree() / "tinkery"));
  EXPECT_FALSE(fs::exists(scene.tree() / kLockName));
}

// Traced as it runs: the account is taken before any call names a path
// below the folder; only the folder itself is opened first, to learn its
// owner.
TEST(WorkingAsTheOwner, TheAccountIsTakenBeforeTheFirstCallOnAPathInTheFolder) {
  if (skipUnlessRootWithNobody()) GTEST_SKIP() << "needs root, and the account nobody";
  const fs::path strace = "/usr/bin/strace";
  if (!fs::exists(strace) || runProgram("/", strace, {"-o", "/dev/null", "true"}).exitStatus != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  const Scene scene;
  const fs::path trace = scene.dir() / "trace";
  // LeakSanitizer cannot work under a tracer: the sanitized build's leak
  // check is left out of this one run.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string options =
      std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
  std::vector<std::string> arguments = {"-f",
                                        "-e",
                                        "trace=%file,setuid,setgid,setgroups",
                                        "-o",
                                        trace.string(),
                                        "/usr/bin/env",
                                        options,
                                        kAddBinary.string()};
  arguments.insert(arguments.end(), kAddFire.begin(), kAddFire.end());
  const RunResult run = runProgram(scene.dir(), strace, arguments);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  std::istringstream lines(readBytes(trace));
  std::string treeByPath = "\"";  // the folder named by its whole path
  treeByPath += scene.tree().string();
  bool taken = false;
  int beforeTaken = 0;  // calls on the folder or below it before the account is taken
  int afterTaken = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("setuid(65534)") != std::string::npos && line.ends_with("= 0")) taken = true;
    const bool inTree =
        line.find("\"tree") != std::string::npos || line.find(treeByPath) != std::string::npos;
    if (!inTree || line.find("execve(") != std::string::npos) continue;
    if (taken) {
      ++afterTaken;
      continue;
    }
    ++beforeTaken;
    // The folder itself, opened to learn whose it is.
    EXPECT_NE(line.find("openat(AT_FDCWD, \"tree\", O_RDONLY"), std::string::npos) << line;
  }
  EXPECT_TRUE(taken);
  EXPECT_EQ(beforeTaken, 1);
  EXPECT_GT(afterTaken, 20);
}

// Each form that the owner of the folder can plant: the run, working as
// that account, leaves every file of root's, in the tree and outside it, as
// it was, and copies no byte it could not read.
TEST(WorkingAsTheOwner, NoFormThatTheOwnerPlantsChangesAFileOfRoots) {
  if (skipUnlessRootWithNobody()) GTEST_SKIP() << "needs root, and the account nobody";
  using Kind = commit::Action::Kind;
  const commit::Expected kept = commit::Expected::of(std::string(kRootsOwn));
  struct Case {
    const char* what;
    std::function<void(const Scene&)> plant;
    std::string said;  // a piece of what the run tells
  };
  const Case cases[] = {
      {"a journal that removes a file of root's outside, through the owner's link",
       [&](const Scene& scene) {
         linkOf(scene.outside() / "kept.scp", scene.tree() / "regions/y.scp.orig", kNobody);
         scene.plantJournal({{Kind::remove, "regions/y.scp.orig", true, kept}});
       },
       reasonOf(std::errc::permission_denied)},
      {"a journal that removes a file of root's outside, through another account's link on the "
       "way",
       [&](const Scene& scene) {
         writeBytes(scene.outside() / "crafting/y.scp.orig", kRootsOwn);
         linkOf(scene.outside() / "crafting", scene.tree() / "far", kStranger);
         scene.plantJournal({{Kind::remove, "far/y.scp.orig", true, kept}});
       },
       "it is a symbolic link of 4321's"},
      {"a journal that drops a temporary of root's outside, through the owner's link",
       [&](const Scene& scene) {
         writeBytes(scene.outside() / "kept.scp.tinkery-add-new", "root's new\r\n");
         linkOf(scene.outside() / "kept.scp", scene.tree() / "regions/k.scp", kNobody);
         scene.plantJournal({{Kind::dropNew, "regions/k.scp", true, {}}});
       },
       reasonOf(std::errc::permission_denied)},
      {"a journal that puts a temporary of root's onto root's file, through the owner's link",
       [&](const Scene& scene) {
         writeBytes(scene.outside() / "kept.scp.tinkery-add-new", "root's new\r\n");
         linkOf(scene.outside() / "kept.scp", scene.tree() / "regions/k.scp", kNobody);
         scene.plantJournal({{Kind::putNew, "regions/k.scp", true, kept}});
       },
       reasonOf(std::errc::permission_denied)},
      {"a journal that removes a file in tinkery/ that the tool never writes",
       [&](const Scene& scene) {
         fs::create_directory(scene.tree() / "tinkery");
         writeBytes(scene.tree() / "tinkery/notes.txt", kRootsOwn);
         scene.plantJournal({{Kind::remove, "tinkery/notes.txt", false, kept}});
       },
       "removes a file that is not the tool's own (tinkery/notes.txt)"},
      {"a journal that removes a folder in tinkery/ that the tool never makes",
       [&](const Scene& scene) {
         fs::create_directories(scene.tree() / "tinkery/old");
         scene.plantJournal({{Kind::removeFolder, "tinkery/old", false, {}}});
       },
       "removes a folder other than the tool's own (tinkery/old)"},
      {"another account's link at the table script, to root's copy",
       [&](const Scene& scene) {
         fs::remove(scene.tree() / "scripts.scp");
         linkOf(scene.outside() / "scripts.scp", scene.tree() / "scripts.scp", kStranger);
       },
       "it is a symbolic link of 4321's, and only links of nobody's own or root's are followed"},
      {"another account's link at a menu file, to root's copy",
       [&](const Scene& scene) {
         fs::remove(scene.tree() / "crafting/sm_blacksmith.scp");
         linkOf(scene.outside() / "sm_blacksmith.scp", scene.tree() / "crafting/sm_blacksmith.scp",
                kStranger);
       },
       "it is a symbolic link of 4321's"},
      {"another account's link at the menus folder, to root's copy",
       [&](const Scene& scene) {
         fs::remove_all(scene.tree() / "crafting");
         linkOf(scene.outside() / "crafting", scene.tree() / "crafting", kStranger);
       },
       "it is a symbolic link of 4321's"},
      {"another account's link on the way to the files of list lines, to a folder of root's",
       [&](const Scene& scene) {
         fs::remove_all(scene.tree() / "items");
         fs::create_directory(scene.outside() / "items");
         linkOf(scene.outside() / "items", scene.tree() / "items", kStranger);
       },
       "cannot read items/items_misc.scp: it is a symbolic link of 4321's, and only links of "
       "nobody's own or root's are followed"},
      {"the owner's link at a menu file, to a file only root may read",
       [&](const Scene& scene) {
         fs::remove(scene.tree() / "crafting/sm_blacksmith.scp");
         linkOf(scene.outside() / "secret.scp", scene.tree() / "crafting/sm_blacksmith.scp",
                kNobody);
       },
       reasonOf(std::errc::permission_denied)},
      {"the owner's link at the table script, to root's copy",
       [&](const Scene& scene) {
         fs::remove(scene.tree() / "scripts.scp");
         linkOf(scene.outside() / "scripts.scp", scene.tree() / "scripts.scp", kNobody);
       },
       "cannot replace scripts.scp: "},
      {"a file of root's in the tree",
       [&](const Scene& scene) {
         ASSERT_EQ(::chown((scene.tree() / "regions/regiontypes.scp").c_str(), 0, 0), 0);
       },
       "cannot replace regions/regiontypes.scp: it belongs to root, not to nobody, the account "
       "tinkery-add works as"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Scene scene;
    c.plant(scene);
    const Tree outside = ownedTree(scene.outside());
    const Tree roots = rootsEntries(ownedTree(scene.tree()));
    const RunResult run = scene.add(kAddFire);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(ownedTree(scene.outside()), outside);
    const Tree after = ownedTree(scene.tree());
    EXPECT_EQ(rootsEntries(after), roots);
    for (const auto& [name, entry] : after) {
      EXPECT_EQ(entry.find(kSecret), std::string::npos) << name;
    }
  }
}

// Root does not change a folder of root's that another account can write:
// that account could change the tree under it. A group of root's own is
// root's.
TEST(WorkingAsTheOwner, AFolderOfRootsThatAnotherAccountCanWriteIsRefused) {
  if (skipUnlessRootWithNobody()) GTEST_SKIP() << "needs root, and the account nobody";
  const Scene scene;
  chownAll(scene.tree(), 0, 0);
  const std::string group =
      ::getgrgid(kNogroup) != nullptr ? ::getgrgid(kNogroup)->gr_name : std::to_string(kNogroup);
  struct Case {
    mode_t mode;
    gid_t group;
    std::string refusal;  // "" when the folder is root's alone
  };
  const Case cases[] = {
      {0775, kNogroup,
       "tinkery-add: tree can be written by the group " + group +
           ", so root does not change it; run tinkery-add as an account of that group\n"},
      {0757, 0,
       "tinkery-add: tree can be written by every account, so root does not change it; make it "
       "the own folder of the account that works on it, and run tinkery-add as that account\n"},
      {01777, 0,
       "tinkery-add: tree can be written by every account, so root does not change it; make it "
       "the own folder of the account that works on it, and run tinkery-add as that account\n"},
      {0775, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << c.mode << " group " << std::dec << c.group);
    ASSERT_EQ(::chown(scene.tree().c_str(), 0, c.group), 0);
    ASSERT_EQ(::chmod(scene.tree().c_str(), c.mode), 0);
    const Tree before = ownedTree(scene.tree());
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--list", "tree"},
          std::vector<std::string>{"--dry-run", "--found-in", "r_default_rock=2.0", "tree", "fire"},
          kAddFire}) {
      SCOPED_TRACE(arguments.front());
      const RunResult run = scene.add(arguments);
      if (!c.refusal.empty()) {
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  c.refusal +
                      (arguments.front() == "--list" ? "" : "tinkery-add: nothing was changed\n"));
        EXPECT_EQ(ownedTree(scene.tree()), before);
      } else {
        EXPECT_EQ(run.exitStatus, 0) << run.err;
      }
    }
  }
}

// On a folder of root's, run in this process as root: at any call of the
// run, a menu file of another account's is swapped for a link to a set-uid
// program of root's, and swapped back at the next call or never. No file
// of the tree ends set-uid, root's, or that program itself.
TEST(WorkingAsTheOwner, ALinkSwappedInAtAnyCallNeverLeavesASetUidFileOfRoots) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as administrators run it";
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  writeBytes(dir / "program", "#!/bin/sh\n");
  ASSERT_EQ(::chmod((dir / "program").c_str(), 04755), 0);
  struct stat program {};
  ASSERT_EQ(::stat((dir / "program").c_str(), &program), 0);
  const std::vector<std::string> arguments = {"--found-in", "r_default_rock=2.0",
                                              (dir / "tree").string(), (dir / "fire").string()};
  const auto freshTree = [&] {
    fs::remove_all(dir / "tree");
    copyFixture(dir.path());
    const fs::path menus = dir / "tree/crafting/sm_blacksmith.scp";
    ASSERT_EQ(::chown(menus.c_str(), kStranger, kStranger), 0);
  };
  const auto run = [&](disk::Disk& disk) {
    std::ostringstream out;
    std::ostringstream err;
    return adder::runAdd(arguments, out, err, disk);
  };
  freshTree();
  disk::FaultyDisk counted(disk::realDisk());
  ASSERT_EQ(run(counted), 0);
  const int calls = counted.allCalls();
  const fs::path menus = dir / "tree/crafting/sm_blacksmith.scp";
  const fs::path aside = dir / "aside.scp";
  const auto swapIn = [&] {
    if (::rename(menus.c_str(), aside.c_str()) != 0) return;
    EXPECT_EQ(::symlink((dir / "program").c_str(), menus.c_str()), 0);
  };
  const auto swapBack = [&] {
    struct stat info {};
    if (::lstat(menus.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
        ::unlink(menus.c_str()) == 0) {
      ::rename(aside.c_str(), menus.c_str());
    }
  };
  for (int call = 1; call <= calls; ++call) {
    for (const bool back : {true, false}) {
      SCOPED_TRACE(::testing::Message()
                   << "swapped at call " << call << (back ? ", and back" : ""));
      freshTree();
      fs::remove(aside);
      disk::FaultyDisk faulty(disk::realDisk());
      faulty.beforeCall(call, swapIn);
      if (back) faulty.beforeCall(call + 1, swapBack);
      run(faulty);
      struct stat now {};
      ASSERT_EQ(::stat((dir / "program").c_str(), &now), 0);
      EXPECT_EQ(now.st_mode & 07777, 04755u);
      EXPECT_EQ(now.st_nlink, 1u);
      EXPECT_EQ(readBytes(dir / "program"), "#!/bin/sh\n");
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir / "tree")) {
        struct stat info {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
        if (!S_ISREG(info.st_mode)) continue;
        EXPECT_EQ(info.st_mode & (S_ISUID | S_ISGID), 0u) << entry.path();
        EXPECT_NE(info.st_ino, program.st_ino) << entry.path();
        if (entry.path().filename().string().starts_with("sm_blacksmith.scp")) {
          EXPECT_EQ(info.st_uid, kStranger) << entry.path();
        }
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// A listed folder renamed away by another program just before the run
// looks at a temporary it is about to rename: the run finds that the path no
// longer reaches the file it wrote, renames nothing more, undoes what it
// did and says so. Moved once its files are renamed, it takes them along,
// and the run goes on with the rest.
TEST(WorkingAsTheOwner, AFolderRenamedAwayBeforeARenameIsFoundAndTheRunUndone) {
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  const std::vector<std::string> arguments = {"--found-in", "r_default_rock=2.0",
                                              (dir / "tree").string(), (dir / "fire").string()};
  const auto run = [&](disk::Disk& disk, std::string& told) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = adder::runAdd(arguments, out, err, disk);
    told = err.str();
    return status;
  };
  const auto outsideCrafting = [](Tree tree) {
    std::erase_if(tree, [](const auto& entry) { return entry.first.starts_with("crafting"); });
    return tree;
  };
  copyFixture(dir.path());
  const Tree before = outsideCrafting(snapshotTree(dir / "tree"));
  std::vector<disk::Operation> history;
  {
    disk::FaultyDisk counted(disk::realDisk());
    std::string told;
    ASSERT_EQ(run(counted, told), 0) << told;
    history = counted.history();
  }
  const Tree after = outsideCrafting(snapshotTree(dir / "tree"));
  int undone = 0;
  int renames = 0;
  for (std::size_t call = 1; call < history.size(); ++call) {
    if (history[call] != disk::Operation::rename || ++renames <= 2) continue;  // the journals'
    SCOPED_TRACE(::testing::Message() << "moved before call " << call);
    fs::remove_all(dir / "tree");
    fs::remove_all(dir / "moved");
    copyFixture(dir.path());
    disk::FaultyDisk faulty(disk::realDisk());
    // The call before the rename: the look at its temporary.
    faulty.beforeCall(static_cast<int>(call),
                      [&] { fs::rename(dir / "tree/crafting", dir / "moved"); });
    std::string told;
    if (run(faulty, told) == 0) {
      expectSameEntries(after, outsideCrafting(snapshotTree(dir / "tree")));
      continue;
    }
    ++undone;
    EXPECT_NE(told.find("is no longer the file this run wrote there"), std::string::npos) << told;
    EXPECT_TRUE(told.ends_with("tinkery-add: nothing was changed\n")) << told;
    expectSameEntries(before, outsideCrafting(snapshotTree(dir / "tree")));
  }
  EXPECT_GE(undone, 2);  // crafting/sm_blacksmith.scp and its .orig copy
}

}  // namespace
}  // namespace tinkery::testing
#endif
