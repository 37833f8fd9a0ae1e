// tinkery-add in process, on a copy of the fixture tree in memory: a fault
// or a crash at every call that a run of three sets makes, and a removal.
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "adder/adder.h"
#include "commit/commit.h"
#include "testing/faulty_disk.h"
#include "testing/memory_disk.h"
#include "tests/expected_console.h"
#include "tests/support.h"

namespace tinkery::testing {
namespace {

using disk::FaultyDisk;
using disk::MemoryDisk;
using disk::nameOf;
using disk::Operation;
using Tree = std::map<std::string, std::string>;

const std::vector<std::string> kArguments = {"--found-in", "metal:r_default_rock=2.0",
                                             "--found-in", "wood:r_default_tree=1.0",
                                             "/w/tree",    "/w/fire",
                                             "/w/frost",   "/w/lightning"};

// Every entry of `tree` (as snapshotTree gives it), planted in `memory`
// under `to`.
void plant(MemoryDisk& memory, const Tree& tree, const fs::path& to) {
  for (const auto& [name, bytes] : tree) {
    if (bytes == "<dir>") {
      memory.addFolder(to / fs::path(name));
    } else {
      memory.addFile(to / fs::path(name), bytes);
    }
  }
}

// A run that the fault and crash tables try, and the tree it starts from.
struct TriedRun {
  const char* what;
  bool onAdded;  // on the tree with the three sets on it
  std::vector<std::string> arguments;
};

// The fixture tree and the three sets, as the built tinkery writes them.
class AddFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixture_ = snapshotTree(TINKERY_ADD_FIXTURE);
    ScratchDir dir;
    for (const auto& [name, answers] : {std::pair{"fire", kTypicalSmithingAnswers},
                                        std::pair{"frost", kFrostWithoutWeaponsAnswers},
                                        std::pair{"lightning", kTypicalBowcraftAnswers}}) {
      makeSet(dir.path(), name, answers);
      if (HasFatalFailure()) return;
      sets_[name] = snapshotTree(dir / name);
    }
  }

  void plantAll(MemoryDisk& memory) const {
    plant(memory, fixture_, "/w/tree");
    for (const auto& [name, files] : sets_) plant(memory, files, fs::path("/w") / name);
  }

  static RunResult run(disk::Disk& disk, const std::vector<std::string>& arguments = kArguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = adder::runAdd(arguments, out, err, disk);
    return {status, out.str(), err.str()};
  }

  // The fixture tree with the three sets on it.
  void plantAdded(MemoryDisk& memory) const {
    plantAll(memory);
    ASSERT_EQ(run(memory).exitStatus, 0);
  }

  void plantFor(const TriedRun& tried, MemoryDisk& memory) const {
    if (tried.onAdded) {
      plantAdded(memory);
    } else {
      plantAll(memory);
    }
  }

  // The fixture tree and the sets, with a run of the three stopped on it.
  void plantStopped(MemoryDisk& memory) const;

  // A plain re-run of `tried` after a stop or a fault leaves the tree of
  // one whole run, `after`.
  static void expectAPlainRerunSettles(MemoryDisk& memory, const TriedRun& tried,
                                       const Tree& after) {
    const RunResult rerun = run(memory, tried.arguments);
    if (rerun.exitStatus != 0) {
      // A removal whose renames the re-run finished finds no set left.
      EXPECT_TRUE(tried.onAdded) << rerun.err;
      EXPECT_NE(rerun.err.find("tinkery-add: no set fire on the server"), std::string::npos)
          << rerun.err;
    }
    expectSameEntries(after, memory.snapshot());
  }

  static Tree fixture_;
  static std::map<std::string, Tree> sets_;
};

Tree AddFaults::fixture_;
std::map<std::string, Tree> AddFaults::sets_;

// The runs tried: the addition of the three sets, and two removals from the tree it leaves (one set
// of three, whose weapons link stays for Frost and whose block of the tool's menu file goes; then
// all three, and the tool's folder).
const TriedRun kTriedRuns[] = {
    {"adding three sets", false, kArguments},
    {"removing one of three", true, {"--remove", "/w/tree", "fire"}},
    {"removing all three", true, {"--remove", "/w/tree", "fire", "frost", "lightning"}},
};

TEST_F(AddFaults, AFaultAtAnyCallOfARunLeavesTheTreeAsItWas) {
  const std::string reason = std::make_error_code(std::errc::io_error).message();
  for (const TriedRun& tried : kTriedRuns) {
    SCOPED_TRACE(tried.what);
    MemoryDisk clean;
    plantFor(tried, clean);
    const Tree before = clean.snapshot();
    FaultyDisk counted(clean);
    const RunResult good = run(counted, tried.arguments);
    ASSERT_EQ(good.exitStatus, 0) << good.err;
    const Tree after = clean.snapshot();
    ASSERT_NE(after, before);
    EXPECT_TRUE(clean.violations().empty()) << clean.violations().front();
    int calls = 0;
    for (Operation operation : disk::kEveryOperation) {
      for (int call = 1; call <= counted.calls(operation); ++call, ++calls) {
        SCOPED_TRACE(::testing::Message() << nameOf(operation) << " call " << call);
        MemoryDisk memory;
        plantFor(tried, memory);
        FaultyDisk faulty(memory);
        faulty.failAt(operation, call, std::make_error_code(std::errc::io_error));
        const RunResult failed = run(faulty, tried.arguments);
        if (failed.exitStatus == 0 && operation == Operation::list) {
          // The walk of the whole tree for names that the server would
          // load twice passes over a folder it cannot list: the server
          // cannot load from one either.
          EXPECT_EQ(failed.out, good.out);
          expectSameEntries(after, memory.snapshot());
          continue;
        }
        EXPECT_EQ(failed.exitStatus, 1);
        EXPECT_NE(failed.err.find(reason), std::string::npos) << failed.err;
        const bool lockLeft = failed.err.find("cannot remove the lock file") != std::string::npos;
        if (lockLeft || failed.err.ends_with("; every file is in place\n")) {
          // The calls after the last change: the run's work is done, and
          // what is left of its own (its journal, the old names of the
          // files) goes with the next plain run.
          EXPECT_EQ(failed.out, good.out);
          expectAPlainRerunSettles(memory, tried, after);
          continue;
        }
        EXPECT_TRUE(failed.err.ends_with("tinkery-add: nothing was changed\n")) << failed.err;
        EXPECT_EQ(failed.out, "");
        expectSameEntries(before, memory.snapshot());
      }
    }
    EXPECT_GT(calls, 100);
  }
}

// A stop at any call, the machine crashed or its power lost: what --list
// tells before the next run is what that run's carrying out of the journal
// leaves, and one plain re-run gives the tree of one whole run.
TEST_F(AddFaults, ARunStoppedAtAnyCallIsFinishedOrUndoneByAPlainRerun) {
  for (const TriedRun& tried : kTriedRuns) {
    SCOPED_TRACE(tried.what);
    MemoryDisk clean;
    plantFor(tried, clean);
    FaultyDisk counted(clean);
    ASSERT_EQ(run(counted, tried.arguments).exitStatus, 0);
    const Tree after = clean.snapshot();
    for (const bool powerLost : {false, true}) {
      for (Operation operation : disk::kEveryOperation) {
        for (int call = 1; call <= counted.calls(operation); ++call) {
          SCOPED_TRACE(::testing::Message() << nameOf(operation) << " call " << call
                                            << (powerLost ? ", power lost" : ", crashed"));
          MemoryDisk memory;
          plantFor(tried, memory);
          {
            FaultyDisk faulty(memory);
            faulty.crashAt(operation, call);
            EXPECT_THROW(run(faulty, tried.arguments), disk::Crash);
          }
          if (powerLost) {
            memory.powerLoss();
          } else {
            memory.crash();
          }
          const RunResult listed = run(memory, {"--list", "--long", "/w/tree"});
          {
            // The same listing once the journal is carried out, and nothing more.
            commit::Opened<commit::Session> opened = commit::Session::open(memory, "/w/tree");
            ASSERT_TRUE(opened.result) << opened.result.problem().words;
            EXPECT_EQ(opened.result->close().words, "");
          }
          EXPECT_EQ(run(memory, {"--list", "--long", "/w/tree"}).out, listed.out);
          expectAPlainRerunSettles(memory, tried, after);
        }
      }
    }
  }
}

// A run of the three sets stopped at its fifth rename: after its two
// journals and two of its files, before the rest.
void AddFaults::plantStopped(MemoryDisk& memory) const {
  plantAll(memory);
  {
    FaultyDisk faulty(memory);
    faulty.crashAt(Operation::rename, 5);
    EXPECT_THROW(run(faulty), disk::Crash);
  }
  memory.crash();
}

const std::string kStoppedNote =
    "tinkery-add: a run before this one was stopped; the next run that writes carries out its "
    "journal, " +
    disk::utf8Of(fs::absolute("/w/tree") / "tinkery-add.journal") +
    ", and this run reads the tree as that would leave it\n";

// A dry run after a stop plans on the tree as the stopped run's journal
// leaves it: what the next real run does once it has finished that one.
TEST_F(AddFaults, ADryRunAfterAStoppedRunPlansWhatTheNextRunDoes) {
  {
    // The stop falls between the forward journal and the last file's rename.
    MemoryDisk clean;
    plantAll(clean);
    FaultyDisk counted(clean);
    ASSERT_EQ(run(counted).exitStatus, 0);
    ASSERT_GT(counted.calls(Operation::rename), 5);
  }
  const std::vector<std::string> removal = {"--remove", "/w/tree", "fire"};
  for (const std::vector<std::string>* arguments : {&kArguments, &removal}) {
    SCOPED_TRACE(arguments->front());
    std::vector<std::string> dryRun = {"--dry-run"};
    dryRun.insert(dryRun.end(), arguments->begin(), arguments->end());
    MemoryDisk memory;
    plantStopped(memory);
    const RunResult dry = run(memory, dryRun);
    EXPECT_EQ(dry.exitStatus, 0);
    EXPECT_EQ(dry.err, kStoppedNote);
    // The journal finishes the addition: the same plan as on the tree that
    // a run never stopped leaves.
    MemoryDisk added;
    plantAdded(added);
    EXPECT_EQ(dry.out, run(added, dryRun).out);
    // And the next run does what a run on that tree does.
    const RunResult next = run(memory, *arguments);
    ASSERT_EQ(next.exitStatus, 0) << next.err;
    EXPECT_EQ(next.out, run(added, *arguments).out);
  }
}

TEST_F(AddFaults, AListAfterAStoppedRunListsTheSetsAsTheNextRunLeavesThem) {
  MemoryDisk memory;
  plantStopped(memory);
  const std::vector<std::string> list = {"--list", "/w/tree"};
  const RunResult listed = run(memory, list);
  EXPECT_EQ(listed.exitStatus, 0);
  EXPECT_EQ(listed.err, kStoppedNote);
  ASSERT_EQ(run(memory).exitStatus, 0);
  const RunResult finished = run(memory, list);
  ASSERT_EQ(finished.err, "");
  EXPECT_EQ(listed.out, finished.out);
}

// A tree of more files than the scan shares out among threads on the real
// disk: a fake disk serves one thread, so a fault sweep numbers its calls
// alike from run to run (and the thread preset finds no race on its
// counters).
TEST_F(AddFaults, AScanOfManyFilesOnAFakeDiskNumbersItsCallsAlikeInEveryRun) {
  std::vector<int> calls;
  std::vector<std::string> outputs;
  for (int attempt = 0; attempt < 3; ++attempt) {
    MemoryDisk memory;
    plantAll(memory);
    for (int i = 0; i < 100; ++i) {
      memory.addFile("/w/tree/crafting/extra_" + std::to_string(i) + ".scp",
                     "[ITEMDEF i_extra_" + std::to_string(i) + "]\r\nTYPE=t_normal\r\n");
    }
    FaultyDisk counted(memory);
    std::vector<std::string> arguments = kArguments;
    arguments.insert(arguments.begin(), "--dry-run");
    const RunResult dry = run(counted, arguments);
    ASSERT_EQ(dry.exitStatus, 0) << dry.err;
    EXPECT_EQ(counted.readers(), 1u);
    calls.push_back(counted.calls(Operation::read));
    outputs.push_back(dry.out);
  }
  EXPECT_GT(calls.front(), 100);
  EXPECT_EQ(calls, std::vector<int>(3, calls.front()));
  EXPECT_EQ(outputs, std::vector<std::string>(3, outputs.front()));
}

TEST_F(AddFaults, ASecondRunIsRefusedWhileAnotherHoldsTheLock) {
  MemoryDisk memory;
  plantAll(memory);
  const Tree before = memory.snapshot();
  memory.holdLockElsewhere("/w/tree/tinkery-add.lock");
  const RunResult refused = run(memory);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err, "tinkery-add: another tinkery-add is working on " + shownPath("/w/tree") +
                             "\ntinkery-add: nothing was changed\n");
  Tree expected = before;
  expected["w/tree/tinkery-add.lock"] = "";
  expectSameEntries(expected, memory.snapshot());
}

TEST_F(AddFaults, ReadersRefuseWhatTheyCannotReadAndNeverGuess) {
  struct Case {
    const char* what;
    void (*plant)(MemoryDisk&);
    std::string message;
  };
  const Case cases[] = {
      {"a listed folder that cannot be listed",
       [](MemoryDisk& memory) { memory.setUnreadable("/w/tree/crafting"); },
       "tinkery-add: cannot list crafting/: " +
           std::make_error_code(std::errc::permission_denied).message() + "\n"},
      {"a set file that is no regular file",
       [](MemoryDisk& memory) { memory.addOther("/w/fire/item_ores.scp"); },
       "tinkery-add: cannot read " + shownPath("/w/fire/item_ores.scp") + ": " +
           disk::make_error_code(disk::Error::notRegularFile).message() + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk memory;
    plantAll(memory);
    c.plant(memory);
    const Tree before = memory.snapshot();
    const RunResult refused = run(memory);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.err, c.message + "tinkery-add: nothing was changed\n");
    expectSameEntries(before, memory.snapshot());
  }
}

#ifdef _WIN32
// Another program holds a file open, sharing reading and writing but not
// its removal: the run finds it before it renames anything.
TEST_F(AddFaults, AFileThatAnotherProgramHoldsIsFoundBeforeAnyRename) {
  ScratchDir dir;
  copyFixture(dir.path());
  fs::create_directory(dir / "fire");
  for (const auto& [file, bytes] : sets_.at("fire")) writeBytes(dir / "fire" / file, bytes);
  const Tree before = snapshotTree(dir / "tree");
  const fs::path held = dir / "tree/crafting/sm_blacksmith.scp";
  const HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  const RunResult refused =
      run(disk::realDisk(), {(dir / "tree").string(), (dir / "fire").string()});
  CloseHandle(handle);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.err.find("tinkery-add: cannot replace crafting/sm_blacksmith.scp: "),
            std::string::npos)
      << refused.err;
  EXPECT_TRUE(refused.err.ends_with("tinkery-add: nothing was changed\n")) << refused.err;
  expectSameEntries(before, snapshotTree(dir / "tree"));
}

// Another program opens the table script, sharing only its reading, as an
// editor may, just before any call of an add: the run is done, or it is
// refused and leaves the tree as it was, without its lock, its journal or a
// temporary; it never tells of files that differ when none does.
TEST_F(AddFaults, AHoldOnTheTableScriptFromAnyCallLeavesNothingOfTheRunsOwn) {
  ScratchDir dir;
  copyFixture(dir.path());
  fs::create_directory(dir / "fire");
  for (const auto& [file, bytes] : sets_.at("fire")) writeBytes(dir / "fire" / file, bytes);
  const std::vector<std::string> arguments = {(dir / "tree").string(), (dir / "fire").string()};
  const fs::path table = dir / "tree/scripts.scp";
  const Tree before = snapshotTree(dir / "tree");
  int calls = 0;
  Tree after;
  {
    FaultyDisk counted(disk::realDisk());
    ASSERT_EQ(run(counted, arguments).exitStatus, 0);
    calls = counted.allCalls();
    after = snapshotTree(dir / "tree");
  }
  int refused = 0;
  for (int call = 1; call <= calls; ++call) {
    SCOPED_TRACE(::testing::Message() << "held from call " << call);
    fs::remove_all(dir / "tree");
    copyFixture(dir.path());
    FaultyDisk faulty(disk::realDisk());
    HANDLE handle = INVALID_HANDLE_VALUE;
    faulty.beforeCall(call, [&] {
      handle = CreateFileW(table.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    });
    const RunResult result = run(faulty, arguments);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CloseHandle(handle);
    EXPECT_EQ(result.err.find("differ from before"), std::string::npos) << result.err;
    if (result.exitStatus == 0) {
      expectSameEntries(after, snapshotTree(dir / "tree"));
      continue;
    }
    ++refused;
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(result.err.ends_with("tinkery-add: nothing was changed\n")) << result.err;
    expectSameEntries(before, snapshotTree(dir / "tree"));
  }
  EXPECT_GT(refused, 0);
}

// A file of the last set that another program holds open, sharing its
// removal, is removed but stays listed until it is closed: the run says that
// its folder stays for that reason.
TEST_F(AddFaults, AFolderKeptByAHeldFileIsToldAtTheRemovalOfTheLastSet) {
  ScratchDir dir;
  copyFixture(dir.path());
  fs::create_directory(dir / "fire");
  for (const auto& [file, bytes] : sets_.at("fire")) writeBytes(dir / "fire" / file, bytes);
  const std::string tree = (dir / "tree").string();
  ASSERT_EQ(run(disk::realDisk(), {tree, (dir / "fire").string()}).exitStatus, 0);
  const fs::path held = dir / "tree/tinkery/tinkery_metal_fire.scp";
  const HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  const RunResult removed = run(disk::realDisk(), {"--remove", tree, "Fire"});
  CloseHandle(handle);
  EXPECT_EQ(removed.exitStatus, 0) << removed.err;
  EXPECT_EQ(removed.err,
            "tinkery-add: the folder tinkery/ stays, empty once tinkery/tinkery_metal_fire.scp is "
            "closed: another program still holds it; remove the folder then\n");
  EXPECT_FALSE(fs::exists(held));
}
#endif

}  // namespace
}  // namespace tinkery::testing
