// The memory disk's own models: what a power loss leaves, shared locks, a
// folder that is not writable, and confinement below a root.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "disk/disk.h"
#include "testing/memory_disk.h"

namespace tinkery::disk {
namespace {

using Tree = std::map<std::string, std::string>;

// A new file at `path` with `synced` written and synced, then `unsynced`
// written after it.
void write(MemoryDisk& disk, const fs::path& path, const std::string& synced,
           const std::string& unsynced = "") {
  // The folder is never synced here, so the new name does not outlast a power loss until the
  // caller syncs the folder that holds it.
  std::unique_ptr<File> file;
  ASSERT_FALSE(disk.createNew(path, file)) << path;
  ASSERT_FALSE(file->write(synced));
  // With nothing to sync, sync() is skipped altogether. A file written with "" and "lost"
  // therefore keeps no bytes, even when its folder is synced later.
  if (!synced.empty()) {
    ASSERT_FALSE(file->sync());
  }
  // Closing does not count as a sync: after "kept" and " lost", a power loss leaves just "kept".
  ASSERT_FALSE(file->write(unsynced));
  ASSERT_FALSE(file->close());
}

// A failed ASSERT returns from this helper only, so the calling case goes on to its next step with
// the failure recorded.
void ok(std::error_code error) { ASSERT_FALSE(error) << error.message(); }

// The tree every case starts from, all of it planted and so durable.
const Tree kPlanted = {
    {"s", "<dir>"}, {"s/d", "<dir>"}, {"s/d/inner", "inner"}, {"s/e", "<dir>"}, {"s/old", "old"}};

// Each case runs on a fresh disk, then the power is lost. The tree expected is kPlanted with the
// case's changes laid over it, so an empty list of changes means that the loss undid everything
// the case did.
TEST(MemoryDiskPowerLoss, KeepsWhatTheLastSyncOfEachFolderAndFileCovered) {
  struct Case {
    const char* what;
    void (*run)(MemoryDisk&);
    // What differs from kPlanted after the loss; nothing: the entry is gone.
    std::map<std::string, std::optional<std::string>> changes;
  };
  const Case cases[] = {
      {"a synced file in a folder not synced is gone",
       [](MemoryDisk& disk) { write(disk, "s/f", "f"); },
       {}},
      {"a synced file in a synced folder stays",
       [](MemoryDisk& disk) {
         write(disk, "s/f", "f");
         // "/s" and "s" are the same folder to the disk, so this sync covers the file written as
         // "s/f".
         ok(disk.syncFolder("/s"));
       },
       {{"s/f", "f"}}},
      {"what was written after the last sync is gone",
       [](MemoryDisk& disk) {
         write(disk, "s/f", "kept", " lost");
         write(disk, "s/never", "", "lost");
         ok(disk.syncFolder("s"));
       },
       {{"s/f", "kept"}, {"s/never", ""}}},
      {"a rename over a file, not synced, gives the old file back",
       [](MemoryDisk& disk) {
         write(disk, "s/new", "new");
         // Both names fall back together: s/old has its old bytes again, and s/new is gone
         // although its bytes were synced, because its name never was.
         ok(disk.rename("s/new", "s/old"));
       },
       {}},
      {"a removal not synced is undone",
       [](MemoryDisk& disk) {
         ok(disk.remove("s/old"));
         ok(disk.remove("s/d/inner"));
         ok(disk.removeFolder("s/d"));
       },
       {}},
      {"a made folder goes with what is in it while its folder is not synced",
       [](MemoryDisk& disk) {
         ok(disk.makeFolder("s/new"));
         write(disk, "s/new/f", "f");
         // This makes the name f durable inside s/new, but s was not synced, so after the loss no
         // path leads to s/new or to anything in it.
         ok(disk.syncFolder("s/new"));
       },
       {}},
      {"a made folder stays empty while it is not synced itself",
       [](MemoryDisk& disk) {
         ok(disk.makeFolder("s/new"));
         write(disk, "s/new/f", "f");
         // The reverse of the case before: s now holds the name s/new, but the list of names
         // inside s/new was never synced, so f is lost though its bytes were synced.
         ok(disk.syncFolder("s"));
       },
       {{"s/new", "<dir>"}}},
      {"a rename between folders follows each side's sync: in both",
       [](MemoryDisk& disk) {
         ok(disk.rename("s/d/inner", "s/e/inner"));
         // Only the arrival is durable. The departure from s/d is not, so the loss leaves the file
         // under both names.
         ok(disk.syncFolder("s/e"));
       },
       {{"s/e/inner", "inner"}}},
      {"a rename between folders follows each side's sync: in neither",
       [](MemoryDisk& disk) {
         ok(disk.rename("s/d/inner", "s/e/inner"));
         // Only the departure is durable. The arrival in s/e is not, so the file is left under no
         // name at all.
         ok(disk.syncFolder("s/d"));
       },
       {{"s/d/inner", std::nullopt}}},
      {"a renamed folder takes its synced entries with it",
       [](MemoryDisk& disk) {
         ok(disk.rename("s/d", "s/g"));
         // One sync of s is enough, as inner was already durable inside the folder when it was
         // planted and the rename did not touch that.
         ok(disk.syncFolder("s"));
       },
       {{"s/d", std::nullopt},
        {"s/d/inner", std::nullopt},
        {"s/g", "<dir>"},
        {"s/g/inner", "inner"}}},
      {"a folder synced into a second place stands in one, and is gone once removed there",
       [](MemoryDisk& disk) {
         ok(disk.rename("s/d", "s/e/d"));
         // As with the file renamed between folders, the arrival is durable and the departure is
         // not, but a folder may not stand in two places. The check after the loss shows that it
         // stays at s/d.
         ok(disk.syncFolder("s/e"));
         disk.powerLoss();
         EXPECT_EQ(disk.snapshot(), kPlanted);
         // The removals are synced level by level, inner in s/d and then s/d in s. The loss that
         // follows must not bring the folder back at s/e/d, where it was once synced.
         ok(disk.remove("s/d/inner"));
         ok(disk.syncFolder("s/d"));
         ok(disk.removeFolder("s/d"));
         ok(disk.syncFolder("s"));
       },
       {{"s/d", std::nullopt}, {"s/d/inner", std::nullopt}}},
      {"everything synced stays",
       [](MemoryDisk& disk) {
         ok(disk.makeFolder("s/new"));
         ok(disk.syncFolder("s"));
         write(disk, "s/new/f", "f");
         write(disk, "s/new/g", "g");
         // This rename replaces a file in another folder, so it takes two syncs: s/new for the
         // name that left and s/d for the one that arrived. Afterwards s/d/inner holds "g" and
         // s/new/g is gone.
         ok(disk.rename("s/new/g", "s/d/inner"));
         ok(disk.remove("s/old"));
         ok(disk.syncFolder("s/new"));
         ok(disk.syncFolder("s/d"));
         ok(disk.syncFolder("s"));
       },
       {{"s/new", "<dir>"}, {"s/new/f", "f"}, {"s/d/inner", "g"}, {"s/old", std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    // The map is sorted by key, so a folder is planted before what it holds: "s", then "s/d", then
    // "s/d/inner".
    for (const auto& [key, shown] : kPlanted) {
      if (shown == "<dir>") {
        disk.addFolder(key);
      } else {
        disk.addFile(key, shown);
      }
    }
    c.run(disk);
    disk.powerLoss();
    Tree after = kPlanted;
    for (const auto& [key, change] : c.changes) {
      if (change) {
        after[key] = *change;
      } else {
        after.erase(key);
      }
    }
    EXPECT_EQ(disk.snapshot(), after);
    EXPECT_TRUE(disk.violations().empty());
    // What is left is durable as it stands.
    disk.powerLoss();
    EXPECT_EQ(disk.snapshot(), after);
  }
}

TEST(MemoryDiskPowerLoss, EndsTheProcessButNotTheOtherOnesLock) {
  MemoryDisk disk;
  disk.addFile("s/mine.lock", "");
  disk.holdLockElsewhere("s/other.lock");
  std::unique_ptr<Lock> mine;
  std::unique_ptr<File> file;
  bool wasLeft = false;
  ok(disk.lock("s/mine.lock", LockMode::exclusive, mine, wasLeft));
  ok(disk.createNew("s/f", file));
  disk.powerLoss();
  // A file opened before the loss belongs to the process that ended, so its handle no longer
  // works.
  EXPECT_EQ(file->write("late"), std::errc::bad_file_descriptor);
  std::unique_ptr<Lock> again;
  // The first lock's handle is still alive here, so it is the loss that let go of the lock and not
  // the handle's end.
  EXPECT_FALSE(disk.lock("s/mine.lock", LockMode::exclusive, again, wasLeft));
  // Even a shared lock is refused: the other process still holds its own, which is exclusive when
  // no mode is given.
  EXPECT_EQ(disk.lock("s/other.lock", LockMode::shared, again, wasLeft),
            std::errc::device_or_resource_busy);
}

TEST(MemoryDiskLock, SharedLocksGoTogetherAndAnExclusiveOneAlone) {
  const auto busy = std::make_error_code(std::errc::device_or_resource_busy);
  constexpr LockMode shared = LockMode::shared;
  constexpr LockMode exclusive = LockMode::exclusive;
  struct Case {
    std::vector<LockMode> here;
    bool elsewhere;
    // Read only when elsewhere is true; in the other rows it is just a filler.
    LockMode elsewhereMode;
    LockMode asked;
    std::error_code expected;
  };
  // An empty error code means the lock is granted. Locks held here through other handles count
  // just as those of another process do: one shared holder on either side is enough to refuse an
  // exclusive lock.
  const Case cases[] = {
      {{shared, shared}, false, shared, shared, {}},
      {{}, true, shared, shared, {}},
      {{}, false, shared, exclusive, {}},
      {{shared}, false, shared, exclusive, busy},
      {{exclusive}, false, shared, shared, busy},
      {{}, true, exclusive, shared, busy},
      {{}, true, shared, exclusive, busy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.here.size() << " held here, elsewhere " << c.elsewhere
                                      << ", asked " << static_cast<int>(c.asked));
    MemoryDisk disk;
    disk.addFolder("s");
    if (c.elsewhere) disk.holdLockElsewhere("s/run.lock", c.elsewhereMode);
    std::vector<std::unique_ptr<Lock>> held;
    bool wasLeft = false;
    for (LockMode mode : c.here) {
      // emplace_back() adds an empty pointer and returns a reference to it, which lock() fills
      // before the vector can grow again. The vector keeps the locks held until the last one has
      // been asked for.
      ok(disk.lock("s/run.lock", mode, held.emplace_back(), wasLeft));
    }
    std::unique_ptr<Lock> asked;
    EXPECT_EQ(disk.lock("s/run.lock", c.asked, asked, wasLeft), c.expected);
    EXPECT_EQ(asked == nullptr, bool(c.expected));
  }
}

TEST(MemoryDiskLock, ASharedLockLetsGoWithoutRemovingTheFile) {
  MemoryDisk disk;
  disk.addFolder("s");
  std::unique_ptr<Lock> first;
  std::unique_ptr<Lock> second;
  std::unique_ptr<Lock> writer;
  // Starts as true, so the check after the first lock proves that lock() set it to false: the file
  // was not there before.
  bool wasLeft = true;
  ok(disk.lock("s/run.lock", LockMode::shared, first, wasLeft));
  EXPECT_FALSE(wasLeft);
  ok(disk.lock("s/run.lock", LockMode::shared, second, wasLeft));
  EXPECT_TRUE(wasLeft);
  // Giving up the first lock succeeds, but the second is still held, so the file has to stay and
  // an exclusive lock is still refused.
  EXPECT_FALSE(first->remove());
  EXPECT_EQ(disk.snapshot(), (Tree{{"s", "<dir>"}, {"s/run.lock", ""}}));
  EXPECT_EQ(disk.lock("s/run.lock", LockMode::exclusive, writer, wasLeft),
            std::errc::device_or_resource_busy);
  // Dropping the handle frees the lock and leaves the file, so the exclusive lock is granted and
  // still reports a file that was left.
  second.reset();
  ok(disk.lock("s/run.lock", LockMode::exclusive, writer, wasLeft));
  EXPECT_TRUE(wasLeft);
}

// Every call that makes or takes an entry of the folder is refused.
TEST(MemoryDiskUnwritable, RefusesEveryChangeOfTheFolderAndLeavesItAsItWas) {
  struct Case {
    const char* what;
    std::error_code (*call)(MemoryDisk&);
  };
  const Case cases[] = {
      {"createNew",
       [](MemoryDisk& disk) {
         std::unique_ptr<File> file;
         return disk.createNew("ro/new", file);
       }},
      {"rename in", [](MemoryDisk& disk) { return disk.rename("rw/f", "ro/f"); }},
      {"rename out", [](MemoryDisk& disk) { return disk.rename("ro/f", "rw/f"); }},
      {"remove", [](MemoryDisk& disk) { return disk.remove("ro/f"); }},
      {"makeFolder", [](MemoryDisk& disk) { return disk.makeFolder("ro/new"); }},
      {"removeFolder", [](MemoryDisk& disk) { return disk.removeFolder("ro/d"); }},
      {"a shared lock on a missing file",
       [](MemoryDisk& disk) {
         std::unique_ptr<Lock> lock;
         bool wasLeft = false;
         // The lock file is missing, so taking the lock would have to make an entry in the folder,
         // and that is what is refused. The next test locks a file that is already there.
         return disk.lock("ro/run.lock", LockMode::shared, lock, wasLeft);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    disk.addFile("ro/f", "ro");
    disk.addFolder("ro/d");
    disk.addFile("rw/f", "rw");
    disk.setUnwritable("ro");
    const Tree before = disk.snapshot();
    EXPECT_EQ(c.call(disk), std::errc::permission_denied);
    // The whole tree is compared, so a refused rename must also leave rw/f as it was, on the
    // writable side.
    EXPECT_EQ(disk.snapshot(), before);
  }
}

TEST(MemoryDiskUnwritable, WhatIsInTheFolderIsStillLockedAndSynced) {
  MemoryDisk disk;
  disk.addFile("ro/run.lock", "");
  disk.setUnwritable("ro");
  std::unique_ptr<Lock> lock;
  bool wasLeft = false;
  // The file exists, so the lock adds no entry and the unwritable folder does not stand in its
  // way.
  ok(disk.lock("ro/run.lock", LockMode::shared, lock, wasLeft));
  EXPECT_TRUE(wasLeft);
  EXPECT_FALSE(disk.syncFolder("ro"));
  // The one reader would remove the lock file, but the folder keeps it.
  EXPECT_EQ(lock->remove(), std::errc::permission_denied);
  EXPECT_EQ(disk.snapshot(), (Tree{{"ro", "<dir>"}, {"ro/run.lock", ""}}));
}

// The tree below the root: `real` a folder, and `link` a link to it.
void plantConfined(MemoryDisk& disk) {
  // The calls under test find what they need below `real`: f to move or remove, x to rename from
  // there, and d to remove or sync. `deep` leads to d, and /above leads to /w, so /above/tree is
  // the same folder as /w/tree.
  disk.addFile("/w/tree/real/f", "f");
  disk.addFile("/w/tree/real/x", "x");
  disk.addFolder("/w/tree/real/d");
  disk.addLink("/w/tree/link", "real");
  disk.addLink("/w/tree/real/deep", "d");
  disk.addLink("/above", "w");
}

TEST(MemoryDiskConfine, RefusesALinkOnTheWayBelowTheRootAndDoesNothing) {
  struct Case {
    const char* what;
    // `via` is the folder the call goes through, so that one call can be tried along each way
    // listed below.
    std::error_code (*call)(MemoryDisk&, const fs::path& via);
  };
  const Case cases[] = {
      {"createNew",
       [](MemoryDisk& disk, const fs::path& via) {
         std::unique_ptr<File> file;
         return disk.createNew(via / "new", file);
       }},
      {"rename from", [](MemoryDisk& disk,
                         const fs::path& via) { return disk.rename(via / "f", "/w/tree/real/g"); }},
      {"rename to", [](MemoryDisk& disk,
                       const fs::path& via) { return disk.rename("/w/tree/real/x", via / "y"); }},
      {"remove", [](MemoryDisk& disk, const fs::path& via) { return disk.remove(via / "f"); }},
      {"makeFolder",
       [](MemoryDisk& disk, const fs::path& via) { return disk.makeFolder(via / "new"); }},
      {"removeFolder",
       [](MemoryDisk& disk, const fs::path& via) { return disk.removeFolder(via / "d"); }},
      {"syncFolder",
       [](MemoryDisk& disk, const fs::path& via) { return disk.syncFolder(via / "d"); }},
      {"lock",
       [](MemoryDisk& disk, const fs::path& via) {
         std::unique_ptr<Lock> lock;
         bool wasLeft = false;
         return disk.lock(via / "run.lock", LockMode::exclusive, lock, wasLeft);
       }},
  };
  struct Way {
    fs::path root;
    fs::path via;
    // True when a link lies below the root on the way to the last name. Links in the root's own
    // path do not count.
    bool refused;
  };
  const Way ways[] = {
      {"/w/tree/", "/w/tree/link", true},
      {"/w/tree", "w/tree/link", true},           // the same key, spelled without the root
      {"/w/tree", "/w/tree/real/../link", true},  // ".." is walked as given
      {"/w/tree", "/w/tree/real/deep/..", true},
      {"/above/tree", "/above/tree/link", true},  // the root is reached through its links
      {"/w/tree", "/w/tree/real", false},
      {"/above/tree", "/above/tree/real", false},
      {"/w/tree/link", "/w/tree/link", false},  // the root itself may be a link
  };
  // Each of the eight calls is tried along each of the eight ways, on a new disk each time, since
  // the calls that are let through change the tree.
  for (const Way& way : ways) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.what << " through " << way.via);
      MemoryDisk disk;
      plantConfined(disk);
      disk.confine(way.root);
      const Tree before = disk.snapshot();
      const std::error_code error = c.call(disk, way.via);
      if (way.refused) {
        EXPECT_EQ(error, Error::isLink);
        EXPECT_EQ(disk.snapshot(), before);
      } else {
        // The ways that are not refused lead to the same folder, so success here shows that the
        // refusals come from the link and not from a missing file.
        EXPECT_FALSE(error) << error.message();
      }
    }
  }
}

TEST(MemoryDiskConfine, LeavesPathsOutsideTheRootAndIsLifted) {
  MemoryDisk disk;
  plantConfined(disk);
  // This link stands outside the root but leads into it. Going by the path as given, the disk lets
  // a file be made through it, though the file lands in /w/tree/real.
  disk.addLink("/w/out", "tree/real");
  disk.confine("/w/tree");
  std::unique_ptr<File> file;
  EXPECT_FALSE(disk.createNew("/w/out/outside", file));
  EXPECT_EQ(disk.createNew("/w/tree/link/inside", file), Error::isLink);
  std::string bytes;
  // Reading is not confined: the link that stopped createNew() is followed here.
  EXPECT_FALSE(disk.read("/w/tree/link/f", bytes));
  EXPECT_EQ(bytes, "f");
  // The last name is never followed: a link there is what is removed.
  EXPECT_FALSE(disk.remove("/w/tree/real/deep"));
  // An empty root lifts the confinement, so the very call refused above now succeeds.
  disk.confine({});
  EXPECT_FALSE(disk.createNew("/w/tree/link/inside", file));
}

}  // namespace
}  // namespace tinkery::disk
