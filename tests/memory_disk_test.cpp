// The memory disk's own models: what a power loss leaves, shared locks, a
// folder that is not writable, what a rename refuses, and confinement
// below a root. What every disk keeps, the memory one among them, is the
// DiskContract suite's.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "disk/disk.h"
#include "testing/memory_disk.h"
#include "tests/support.h"

namespace tinkery::disk {
namespace {

using testing::gave;
using testing::rel;
using Tree = std::map<std::string, std::string>;

// A new file at `path` (from its folder as the root) with `synced` written
// and synced, then `unsynced` written after it.
void write(MemoryDisk& disk, const fs::path& path, const std::string& synced,
           const std::string& unsynced = "") {
  // The parent folder is the root of the call and the file name the path below it, so "s/f" is
  // made as f in s. The folder is not synced here: a case that wants the new name to outlast a
  // power loss has to do that itself.
  std::unique_ptr<File> file;
  ASSERT_FALSE(gave(disk.createNew(path.parent_path(), rel(path.filename().string())), file))
      << path;
  ASSERT_FALSE(file->write(synced));
  // With nothing to sync the file is left without any sync at all, which the case of s/never
  // needs.
  if (!synced.empty()) {
    ASSERT_FALSE(file->sync());
  }
  // Closing does not sync, so these bytes are still lost with the power.
  ASSERT_FALSE(file->write(unsynced));
  ASSERT_FALSE(file->close());
}

// A failed ASSERT returns from this function only; the test that called it records the failure and
// goes on.
void ok(std::error_code error) { ASSERT_FALSE(error) << error.message(); }

// The tree every case starts from, all of it planted and so durable.
const Tree kPlanted = {
    {"s", "<dir>"}, {"s/d", "<dir>"}, {"s/d/inner", "inner"}, {"s/e", "<dir>"}, {"s/old", "old"}};

// Each case starts from a fresh disk with kPlanted on it, runs its calls and cuts the power. The
// tree expected then is kPlanted with the changes of the case laid over it, so an empty list means
// that nothing the case did has lasted. The rule behind the cases: a file's sync covers its bytes,
// and a folder's sync covers the names in it, but not the names inside its subfolders.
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
         // The name f belongs to s, so it is the sync of s that keeps it; the sync inside write
         // covered only the bytes.
         ok(disk.syncFolder("/", rel("s")));
       },
       {{"s/f", "f"}}},
      {"a folder synced as its own root (the empty path) keeps its entries",
       [](MemoryDisk& disk) {
         write(disk, "s/f", "f");
         // The empty path stands for the root of the call, here s itself.
         ok(disk.syncFolder("s", RelPath()));
       },
       {{"s/f", "f"}}},
      {"what was written after the last sync is gone",
       [](MemoryDisk& disk) {
         write(disk, "s/f", "kept", " lost");
         // The sync of s keeps this name, but its bytes were never synced, so an empty file is
         // left.
         write(disk, "s/never", "", "lost");
         ok(disk.syncFolder("/", rel("s")));
       },
       {{"s/f", "kept"}, {"s/never", ""}}},
      {"a rename over a file, not synced, gives the old file back",
       [](MemoryDisk& disk) {
         write(disk, "s/new", "new");
         // Both names live in s, which is not synced: old gets its bytes back, and new is gone as
         // well, since its own making was not covered either.
         ok(disk.rename("s", rel("new"), rel("old")));
       },
       {}},
      {"a removal not synced is undone",
       [](MemoryDisk& disk) {
         ok(disk.remove("s", rel("old")));
         ok(disk.remove("s/d", rel("inner")));
         // The folder can go only after inner has left it. Neither s nor s/d is synced, so all
         // three removals are undone.
         ok(disk.removeFolder("s", rel("d")));
       },
       {}},
      {"a made folder goes with what is in it while its folder is not synced",
       [](MemoryDisk& disk) {
         ok(disk.makeFolder("s", rel("new")));
         write(disk, "s/new/f", "f");
         // This covers f inside new, but the name new is in s, and without that name nothing leads
         // to f.
         ok(disk.syncFolder("s", rel("new")));
       },
       {}},
      {"a made folder stays empty while it is not synced itself",
       [](MemoryDisk& disk) {
         ok(disk.makeFolder("s", rel("new")));
         write(disk, "s/new/f", "f");
         // The reverse of the case before: the name new is kept, while f, a name inside new, is
         // not covered.
         ok(disk.syncFolder("/", rel("s")));
       },
       {{"s/new", "<dir>"}}},
      {"a rename between folders follows each side's sync: in both",
       [](MemoryDisk& disk) {
         ok(disk.rename("s", rel("d/inner"), rel("e/inner")));
         // Only the arrival in e is durable. The departure from d is not, so inner comes back
         // there and stands in both folders.
         ok(disk.syncFolder("s", rel("e")));
       },
       {{"s/e/inner", "inner"}}},
      {"a rename between folders follows each side's sync: in neither",
       [](MemoryDisk& disk) {
         ok(disk.rename("s", rel("d/inner"), rel("e/inner")));
         // Now only the departure from d is durable, so after the loss no folder holds inner.
         ok(disk.syncFolder("s", rel("d")));
       },
       {{"s/d/inner", std::nullopt}}},
      {"a renamed folder takes its synced entries with it",
       [](MemoryDisk& disk) {
         ok(disk.rename("s", rel("d"), rel("g")));
         // Syncing the parent is enough: inner was already durable inside the folder, and g is the
         // same folder under a new name.
         ok(disk.syncFolder("/", rel("s")));
       },
       {{"s/d", std::nullopt},
        {"s/d/inner", std::nullopt},
        {"s/g", "<dir>"},
        {"s/g/inner", "inner"}}},
      {"a folder synced into a second place stands in one, and is gone once removed there",
       [](MemoryDisk& disk) {
         ok(disk.rename("s", rel("d"), rel("e/d")));
         // The durable state now names the folder twice, as s/d, which was never synced away, and
         // as s/e/d.
         ok(disk.syncFolder("s", rel("e")));
         disk.powerLoss();
         // The loss settles it at the old place: s/d is back with inner in it, and s/e is empty.
         EXPECT_EQ(disk.snapshot(), kPlanted);
         ok(disk.remove("s/d", rel("inner")));
         ok(disk.syncFolder("s", rel("d")));
         ok(disk.removeFolder("s", rel("d")));
         // After this sync the folder must be gone for good; the name once synced in s/e may not
         // bring it back at the next loss.
         ok(disk.syncFolder("/", rel("s")));
       },
       {{"s/d", std::nullopt}, {"s/d/inner", std::nullopt}}},
      {"everything synced stays",
       [](MemoryDisk& disk) {
         ok(disk.makeFolder("s", rel("new")));
         ok(disk.syncFolder("/", rel("s")));
         write(disk, "s/new/f", "f");
         write(disk, "s/new/g", "g");
         // Replaces the planted inner, so s/d/inner holds "g" afterwards. The move touches two
         // folders, and each needs its own sync below.
         ok(disk.rename("s", rel("new/g"), rel("d/inner")));
         ok(disk.remove("s", rel("old")));
         ok(disk.syncFolder("s", rel("new")));
         ok(disk.syncFolder("s", rel("d")));
         // The name new was already covered by the first sync of s; this one makes the removal of
         // old last.
         ok(disk.syncFolder("/", rel("s")));
       },
       {{"s/new", "<dir>"}, {"s/new/f", "f"}, {"s/d/inner", "g"}, {"s/old", std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    // The map is sorted, so a folder is planted before what is in it: "s" comes before "s/d", and
    // that before "s/d/inner".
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

// A power loss ends what this process holds, even though the objects for it still exist here. The
// open file takes no more writes, and mine.lock can be locked again while `mine` is still alive. A
// lock held elsewhere is not touched: even a shared request for it is refused as busy.
TEST(MemoryDiskPowerLoss, EndsTheProcessButNotTheOtherOnesLock) {
  MemoryDisk disk;
  disk.addFile("s/mine.lock", "");
  disk.holdLockElsewhere("s/other.lock");
  std::unique_ptr<Lock> mine;
  std::unique_ptr<File> file;
  bool wasLeft = false;
  ok(gave(disk.lock("s", rel("mine.lock"), LockMode::exclusive), mine, wasLeft));
  ok(gave(disk.createNew("s", rel("f")), file));
  disk.powerLoss();
  EXPECT_EQ(file->write("late"), std::errc::bad_file_descriptor);
  std::unique_ptr<Lock> again;
  EXPECT_FALSE(gave(disk.lock("s", rel("mine.lock"), LockMode::exclusive), again, wasLeft));
  EXPECT_EQ(gave(disk.lock("s", rel("other.lock"), LockMode::shared), again, wasLeft),
            std::errc::device_or_resource_busy);
}

TEST(MemoryDiskLock, ASharedLockLetsGoWithoutRemovingTheFile) {
  MemoryDisk disk;
  disk.addFolder("s");
  std::unique_ptr<Lock> first;
  std::unique_ptr<Lock> second;
  std::unique_ptr<Lock> writer;
  // Starts as true so that the check after the first lock proves that the call set it to false.
  bool wasLeft = true;
  ok(gave(disk.lock("s", rel("run.lock"), LockMode::shared), first, wasLeft));
  EXPECT_FALSE(wasLeft);
  // wasLeft is true this time because the first lock made the file.
  ok(gave(disk.lock("s", rel("run.lock"), LockMode::shared), second, wasLeft));
  EXPECT_TRUE(wasLeft);
  // Reports success but leaves the file, since the second reader still holds it. The first lock is
  // let go all the same, or the exclusive lock at the end would be refused.
  EXPECT_FALSE(first->remove());
  EXPECT_EQ(disk.snapshot(), (Tree{{"s", "<dir>"}, {"s/run.lock", ""}}));
  EXPECT_EQ(gave(disk.lock("s", rel("run.lock"), LockMode::exclusive), writer, wasLeft),
            std::errc::device_or_resource_busy);
  // Letting go by destroying the lock leaves its file behind, so the writer finds it and wasLeft
  // is true.
  second.reset();
  ok(gave(disk.lock("s", rel("run.lock"), LockMode::exclusive), writer, wasLeft));
  EXPECT_TRUE(wasLeft);
}

// Every call that makes or takes an entry of the folder is refused.
TEST(MemoryDiskUnwritable, RefusesEveryChangeOfTheFolderAndLeavesItAsItWas) {
  struct Case {
    const char* what;
    std::error_code (*call)(MemoryDisk&);
  };
  // A rename changes the folder it takes from and the one it puts into, so both directions are
  // tried. The names to be taken exist and ro/d is empty, which leaves the folder's state as the
  // one reason to refuse.
  const Case cases[] = {
      {"createNew",
       [](MemoryDisk& disk) {
         std::unique_ptr<File> file;
         return gave(disk.createNew("ro", rel("new")), file);
       }},
      {"rename in", [](MemoryDisk& disk) { return disk.rename("/", rel("rw/f"), rel("ro/f")); }},
      {"rename out", [](MemoryDisk& disk) { return disk.rename("/", rel("ro/f"), rel("rw/f")); }},
      {"remove", [](MemoryDisk& disk) { return disk.remove("ro", rel("f")); }},
      {"makeFolder", [](MemoryDisk& disk) { return disk.makeFolder("ro", rel("new")); }},
      {"removeFolder", [](MemoryDisk& disk) { return disk.removeFolder("ro", rel("d")); }},
      {"a shared lock on a missing file",
       [](MemoryDisk& disk) {
         std::unique_ptr<Lock> lock;
         bool wasLeft = false;
         return gave(disk.lock("ro", rel("run.lock"), LockMode::shared), lock, wasLeft);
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
    EXPECT_EQ(disk.snapshot(), before);
  }
}

TEST(MemoryDiskUnwritable, WhatIsInTheFolderIsStillLockedAndSynced) {
  MemoryDisk disk;
  disk.addFile("ro/run.lock", "");
  disk.setUnwritable("ro");
  std::unique_ptr<Lock> lock;
  bool wasLeft = false;
  // Works because run.lock is already there: locking it adds no name to the folder, unlike a lock
  // on a missing file.
  ok(gave(disk.lock("ro", rel("run.lock"), LockMode::shared), lock, wasLeft));
  EXPECT_TRUE(wasLeft);
  EXPECT_FALSE(disk.syncFolder("/", rel("ro")));
  // The one reader would remove the lock file, but the folder keeps it.
  EXPECT_EQ(lock->remove(), std::errc::permission_denied);
  EXPECT_EQ(disk.snapshot(), (Tree{{"ro", "<dir>"}, {"ro/run.lock", ""}}));
}

// What rename(2) refuses, the memory disk refuses, and leaves the tree as
// it was; a rename from one name of a file to another does nothing, and a
// folder takes the place of an empty one.
TEST(MemoryDiskRename, RefusesWhatRenameRefusesAndTakesOnlyAnEmptyFoldersPlace) {
  const auto plant = [](MemoryDisk& disk) {
    disk.addFolder("s/d");
    disk.addFile("s/d/inner", "inner");
    disk.addFile("s/f", "f");
    disk.addFolder("s/empty");
    disk.addFile("s/full/kept", "kept");
    // Gives f a second name, g, for the rename between two names of one file.
    ok(disk.link("s", rel("f"), "s", rel("g")));
  };
  struct Case {
    const char* from;
    const char* to;
    std::errc error;
  };
  const Case cases[] = {
      {"d", "f", std::errc::not_a_directory},        {"f", "d", std::errc::is_a_directory},
      {"f", "empty", std::errc::is_a_directory},     {"d", "full", std::errc::directory_not_empty},
      {"d", "d/below", std::errc::invalid_argument},
  };
  // The refusals cover a folder onto a file, a file onto a folder, empty or not, a folder onto one
  // that is not empty, and a folder into itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    MemoryDisk disk;
    plant(disk);
    const Tree before = disk.snapshot();
    EXPECT_EQ(disk.rename("s", rel(c.from), rel(c.to)), c.error);
    EXPECT_EQ(disk.snapshot(), before);
  }
  MemoryDisk disk;
  plant(disk);
  const Tree before = disk.snapshot();
  // Succeeds, yet both names stay, because f and g are the same file.
  ok(disk.rename("s", rel("f"), rel("g")));
  EXPECT_EQ(disk.snapshot(), before);
  // The folder empty is replaced and inner is found under its name, while s/d is gone.
  ok(disk.rename("s", rel("d"), rel("empty")));
  Tree after = before;
  after.erase("s/d");
  after.erase("s/d/inner");
  after["s/empty/inner"] = "inner";
  EXPECT_EQ(disk.snapshot(), after);
}

// The tree below the root: `real` a folder, and `link` a link to it.
void plantConfined(MemoryDisk& disk) {
  disk.addFile("/w/tree/real/f", "f");
  disk.addFile("/w/tree/real/x", "x");
  disk.addFolder("/w/tree/real/d");
  disk.addLink("/w/tree/link", "real");
  disk.addLink("/w/tree/real/deep", "d");
  // Lies outside /w/tree and leads to the folder that holds it.
  disk.addLink("/above", "w");
}

// Confinement belongs to the root given with each call: links in the root itself are followed, but
// a link on the way below it is refused. So /w/tree/link works as a root, while link/inside below
// /w/tree does not. Reading takes the whole path as its root and therefore passes through the
// link.
TEST(MemoryDiskConfine, HoldsBelowEachCallsOwnRootAndLeavesReadingAlone) {
  MemoryDisk disk;
  plantConfined(disk);
  // The target counts from the link's own folder, so this leads to /w/tree/real.
  disk.addLink("/w/out", "tree/real");
  std::unique_ptr<File> file;
  // Another root, reached through its link, is not confined by this one.
  EXPECT_FALSE(gave(disk.createNew("/w/out", rel("outside")), file));
  EXPECT_EQ(gave(disk.createNew("/w/tree", rel("link/inside")), file), Error::isLink);
  std::string bytes;
  EXPECT_FALSE(gave(disk.read("/w/tree/link/f", {}), bytes));
  EXPECT_EQ(bytes, "f");
  // The last name is never followed: a link there is what is removed.
  EXPECT_FALSE(disk.remove("/w/tree", rel("real/deep")));
  // With the link in the root, the same folder is reached.
  EXPECT_FALSE(gave(disk.createNew("/w/tree/link", rel("inside")), file));
  // A root opens as a folder: a missing one, or a file, makes nothing.
  EXPECT_EQ(disk.makeFolder("/w/nope", {}), std::errc::no_such_file_or_directory);
  // The empty path names the root itself, which is a file here, so the call fails before anything
  // is made.
  EXPECT_EQ(gave(disk.createNew("/w/tree/real/f", {}), file), std::errc::not_a_directory);
  EXPECT_EQ(gave(disk.createNew("/w/tree/real/f", rel("g")), file), std::errc::not_a_directory);
  // Both new files landed in real, whichever link led there. The link deep is gone while its
  // target d stays, and the refused calls left no entry.
  EXPECT_EQ(disk.snapshot(), (Tree{{"above", "-> w"},
                                   {"w", "<dir>"},
                                   {"w/out", "-> tree/real"},
                                   {"w/tree", "<dir>"},
                                   {"w/tree/link", "-> real"},
                                   {"w/tree/real", "<dir>"},
                                   {"w/tree/real/d", "<dir>"},
                                   {"w/tree/real/f", "f"},
                                   {"w/tree/real/inside", ""},
                                   {"w/tree/real/outside", ""},
                                   {"w/tree/real/x", "x"}}));
}

}  // namespace
}  // namespace tinkery::disk
