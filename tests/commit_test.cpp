// Putting files in place: all or nothing through a fault or a crash at any
// call, one run at a time, on a tree in memory; and a stopped run on the
// real disk finished from another folder.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include "commit/commit.h"
#include "testing/faulty_disk.h"
#include "testing/memory_disk.h"
#include "tests/support.h"

using tinkery::testing::expectSameEntries;
using tinkery::testing::gave;
using tinkery::testing::rel;
using tinkery::testing::shownPath;

namespace tinkery::commit {
namespace {

using disk::FaultyDisk;
using disk::MemoryDisk;
using disk::Operation;
using Tree = std::map<std::string, std::string>;

// Runs commit sessions on a disk held in memory and checks that the scripts tree ends either as it
// was before or as a clean run leaves it. The tests plant a small tree, open a Session, apply
// replacements and compare snapshots; a FaultyDisk wrapped round the memory counts the calls,
// fails one, or throws a Crash at one. The counts of a clean run drive the loops over faults and
// stops. Recovery happens in Session::open, so a stopped run is settled by opening again. The
// journal tests at the end need no disk.
const fs::path kScripts = "/srv/scripts";

// A run as the tool makes one. The addition keeps a listed file as .orig
// and changes it, makes the tool's own folder with a set's file in it, and
// changes the table script; the removal takes the set's files away, puts
// the files back and removes the tool's folder, emptied.
struct Scenario {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // from the scripts folder
  std::vector<Replacement> replacements;
  std::vector<disk::RelPath> emptied;
};

constexpr std::string_view kTable = "[RESOURCES]\nitems/\n";
constexpr std::string_view kTableWithSets = "[RESOURCES]\ntinkery/\nitems/\n";
constexpr std::string_view kListed = "[ITEMDEF i_a]\r\n";
constexpr std::string_view kListedWithSets = "[ITEMDEF i_a]\r\n[ITEMDEF i_b]\r\n";

const Scenario kAddition = {
    "an addition",
    {{"scripts.scp", std::string(kTable)}, {"items/a.scp", std::string(kListed)}},
    {
        {rel("items/a.scp.orig"), std::nullopt, kListed, rel("items/a.scp")},
        {rel("items/a.scp"), kListed, kListedWithSets},
        {rel("tinkery/tinkery_fire.scp"), std::nullopt, "fire\r\n"},
        {rel("scripts.scp"), kTable, kTableWithSets},
    },
    {}};

const Scenario kRemoval = {"a removal",
                           {{"scripts.scp", std::string(kTableWithSets)},
                            {"items/a.scp", std::string(kListedWithSets)},
                            {"tinkery/tinkery_fire.scp", "fire\r\n"},
                            {"tinkery/tinkery_menus.scp", "menus\r\n"}},
                           {
                               {rel("items/a.scp"), kListedWithSets, kListed},
                               {rel("tinkery/tinkery_fire.scp"), "fire\r\n", std::nullopt},
                               {rel("tinkery/tinkery_menus.scp"), "menus\r\n", std::nullopt},
                               {rel("scripts.scp"), kTableWithSets, kTable},
                           },
                           {rel("tinkery")}};

const Scenario* const kScenarios[] = {&kAddition, &kRemoval};

void plantTree(MemoryDisk& memory, const Scenario& scenario = kAddition) {
  for (const auto& [name, bytes] : scenario.files) memory.addFile(kScripts / name, bytes);
}

std::vector<Replacement> replacements() { return kAddition.replacements; }

Tree treeBefore(const Scenario& scenario = kAddition) {
  MemoryDisk memory;
  plantTree(memory, scenario);
  return memory.snapshot();
}

Tree treeAfter(const Scenario& scenario = kAddition) {
  MemoryDisk memory;
  for (const Replacement& replacement : scenario.replacements) {
    if (replacement.after) memory.addFile(kScripts / replacement.path.text(), *replacement.after);
  }
  // What the run does not change stays.
  for (const auto& file : scenario.files) {
    disk::Status status;
    if (!gave(memory.status(kScripts / file.first, {}, false), status) &&
        status.kind == disk::Kind::missing &&
        std::none_of(scenario.replacements.begin(), scenario.replacements.end(),
                     [&](const Replacement& each) { return each.path.text() == file.first; })) {
      memory.addFile(kScripts / file.first, file.second);
    }
  }
  return memory.snapshot();
}

// Every line that opening told: its notes and, when it was refused, why.
template <typename T>
std::vector<std::string> toldBy(const Opened<T>& opened) {
  std::vector<std::string> lines = opened.notes;
  if (!opened.result) lines.push_back(opened.result.problem().words);
  return lines;
}

// One whole run on `on`: open, apply, close. Gives the outcome, and the
// close's message in `closed`.
Outcome runOn(disk::Disk& on, std::vector<std::string>& problems, std::string& closed,
              const Scenario& scenario = kAddition, const fs::path& scripts = kScripts) {
  Opened<Session> opened = Session::open(on, scripts);
  if (!opened.result) {
    problems = toldBy(opened);
    return {};
  }
  Outcome outcome = opened.result->apply(scenario.replacements, scenario.emptied);
  closed = opened.result->close().words;
  return outcome;
}

// How many calls of each kind a clean run makes.
std::map<Operation, int> callsOfACleanRun(const Scenario& scenario) {
  MemoryDisk memory;
  plantTree(memory, scenario);
  FaultyDisk counted(memory);
  std::vector<std::string> problems;
  std::string closed;
  const Outcome outcome = runOn(counted, problems, closed, scenario);
  EXPECT_TRUE(outcome.state == Outcome::State::done && problems.empty() && closed.empty());
  EXPECT_EQ(memory.snapshot(), treeAfter(scenario));
  EXPECT_TRUE(memory.violations().empty()) << memory.violations().front();
  std::map<Operation, int> calls;
  for (Operation operation : disk::kEveryOperation) calls[operation] = counted.calls(operation);
  return calls;
}

// The calls a clean run makes, in order.
std::vector<Operation> historyOfACleanRun(const Scenario& scenario = kAddition) {
  MemoryDisk memory;
  plantTree(memory, scenario);
  FaultyDisk counted(memory);
  std::vector<std::string> problems;
  std::string closed;
  EXPECT_TRUE(runOn(counted, problems, closed, scenario).state == Outcome::State::done);
  return counted.history();
}

// The number of each rename among the calls of `history`, from 1.
std::vector<int> renamesIn(const std::vector<Operation>& history) {
  std::vector<int> renames;
  for (std::size_t call = 0; call < history.size(); ++call) {
    if (history[call] == Operation::rename) renames.push_back(static_cast<int>(call) + 1);
  }
  return renames;
}

// `tryAt(scenario, operation, call)` for every call of every kind that a
// clean run of each scenario makes, each under a trace that names it.
template <typename TryAt>
void forEveryCallOfACleanRun(TryAt tryAt) {
  for (const Scenario* scenario : kScenarios) {
    SCOPED_TRACE(scenario->name);
    for (const auto& [operation, count] : callsOfACleanRun(*scenario)) {
      for (int call = 1; call <= count; ++call) {
        SCOPED_TRACE(::testing::Message() << disk::nameOf(operation) << " call " << call);
        tryAt(*scenario, operation, call);
      }
    }
  }
}

TEST(Commit, ACleanRunPutsEveryFileInPlaceAndLeavesNothingOfItsOwn) {
  for (const Scenario* scenario : kScenarios) {
    SCOPED_TRACE(scenario->name);
    const std::map<Operation, int> calls = callsOfACleanRun(*scenario);
    EXPECT_GT(calls.at(Operation::rename), 3);  // the files and the journals
    EXPECT_GT(calls.at(Operation::sync), 3);
  }
}

// The .orig copy is a second name of the file it keeps, where the file
// system allows one, and a copy of its bytes where it does not: the same
// tree either way.
TEST(Commit, AnOrigCopyIsTheKeptFileItselfWhereHardLinksCanBeMade) {
  for (const bool links : {true, false}) {
    SCOPED_TRACE(links ? "hard links" : "no hard links");
    MemoryDisk memory;
    plantTree(memory);
    if (!links) memory.refuseHardLinks();
    disk::Status kept;
    ASSERT_FALSE(gave(memory.status(kScripts / "items/a.scp", {}, false), kept));
    std::vector<std::string> problems;
    std::string closed;
    ASSERT_TRUE(runOn(memory, problems, closed).state == Outcome::State::done);
    EXPECT_EQ(memory.snapshot(), treeAfter());
    disk::Status copy;
    ASSERT_FALSE(gave(memory.status(kScripts / "items/a.scp.orig", {}, false), copy));
    EXPECT_EQ(copy.identity == kept.identity, links);
  }
}

// Each reason a file system gives for a hard link it does not make (the
// POSIX ones of a disk without links or of another volume, and on Windows
// those of CreateHardLinkW on FAT and exFAT, as its disk tells them) makes
// a copy instead, at each link of a run, on a tree in memory and on the
// real disk: the run is done, with one file more written, and leaves the
// tree of a clean run.
TEST(Commit, WhereTheFileSystemMakesNoHardLinkEachSecondNameIsACopy) {
  struct Reason {
    const char* name;
    std::error_code error;
  };
  const Reason reasons[] = {
      {"EPERM", std::make_error_code(std::errc::operation_not_permitted)},
      {"EXDEV", std::make_error_code(std::errc::cross_device_link)},
      {"ENOTSUP", std::make_error_code(std::errc::not_supported)},
#ifdef _WIN32
      {"ERROR_NOT_SUPPORTED", disk::windowsError(ERROR_NOT_SUPPORTED)},
      {"ERROR_INVALID_FUNCTION", disk::windowsError(ERROR_INVALID_FUNCTION)},
#endif
  };
  // The tree in memory, or the scenario's files in a fresh folder.
  struct Tried {
    std::unique_ptr<MemoryDisk> memory;
    std::unique_ptr<testing::ScratchDir> scratch;
    disk::Disk& disk() const { return memory ? *memory : disk::realDisk(); }
    fs::path scripts() const { return memory ? kScripts : *scratch / "scripts"; }
    Tree tree() const {
      if (memory) return memory->snapshot();
      Tree below;
      for (auto& [name, bytes] : testing::snapshotTree(scripts())) {
        below["srv/scripts/" + name] = bytes;
      }
      return below;
    }
  };
  const auto planted = [](bool inMemory, const Scenario& scenario) {
    Tried tried;
    if (inMemory) {
      tried.memory = std::make_unique<MemoryDisk>();
      plantTree(*tried.memory, scenario);
      return tried;
    }
    tried.scratch = std::make_unique<testing::ScratchDir>();
    for (const auto& [name, bytes] : scenario.files) {
      fs::create_directories((tried.scripts() / name).parent_path());
      testing::writeBytes(tried.scripts() / name, bytes);
    }
    return tried;
  };
  // The entries below the scripts folder, named as a memory disk names them.
  const auto within = [](Tree tree) {
    std::erase_if(tree, [](const auto& entry) { return !entry.first.starts_with("srv/scripts/"); });
    return tree;
  };
  for (const bool inMemory : {true, false}) {
    SCOPED_TRACE(inMemory ? "in memory" : "on the real disk");
    for (const Scenario* scenario : kScenarios) {
      SCOPED_TRACE(scenario->name);
      const Tried clean = planted(inMemory, *scenario);
      FaultyDisk counted(clean.disk());
      std::vector<std::string> problems;
      std::string closed;
      ASSERT_TRUE(runOn(counted, problems, closed, *scenario, clean.scripts()).state ==
                  Outcome::State::done);
      ASSERT_EQ(within(clean.tree()), within(treeAfter(*scenario)));
      // Where a second name could be kept from going (Windows), each is a
      // copy from the start.
      if (!clean.disk().linksAlwaysRemovable()) {
        EXPECT_EQ(counted.calls(Operation::link), 0);
        continue;
      }
      ASSERT_GT(counted.calls(Operation::link), 0);
      for (const Reason& reason : reasons) {
        for (int call = 1; call <= counted.calls(Operation::link); ++call) {
          SCOPED_TRACE(::testing::Message() << reason.name << " at link call " << call);
          const Tried tried = planted(inMemory, *scenario);
          FaultyDisk faulty(tried.disk());
          faulty.failAt(Operation::link, call, reason.error);
          problems.clear();
          const Outcome outcome = runOn(faulty, problems, closed, *scenario, tried.scripts());
          EXPECT_TRUE(outcome.state == Outcome::State::done && outcome.messages.empty());
          EXPECT_EQ(problems, std::vector<std::string>{});
          EXPECT_EQ(closed, "");
          EXPECT_EQ(faulty.calls(Operation::create), counted.calls(Operation::create) + 1);
          EXPECT_EQ(within(tried.tree()), within(treeAfter(*scenario)));
        }
      }
    }
  }
}

// A menu folder that is a link of the administrator's own is followed: the
// file, its .orig copy and its temporaries are where the link leads, and
// the link stays a link.
TEST(Commit, AFileInALinkedFolderIsChangedWhereTheLinkLeads) {
  MemoryDisk memory;
  memory.addFile(kScripts / "scripts.scp", kTable);
  memory.addFile("/srv/shared/items/a.scp", kListed);
  memory.addLink(kScripts / "items", "/srv/shared/items");
  std::vector<std::string> problems;
  std::string closed;
  const Outcome outcome = runOn(memory, problems, closed);
  ASSERT_TRUE(outcome.state == Outcome::State::done)
      << (outcome.messages.empty() ? "" : outcome.messages.front());
  EXPECT_EQ(memory.snapshot(), (Tree{{"srv", "<dir>"},
                                     {"srv/scripts", "<dir>"},
                                     {"srv/scripts/items", "-> /srv/shared/items"},
                                     {"srv/scripts/scripts.scp", std::string(kTableWithSets)},
                                     {"srv/scripts/tinkery", "<dir>"},
                                     {"srv/scripts/tinkery/tinkery_fire.scp", "fire\r\n"},
                                     {"srv/shared", "<dir>"},
                                     {"srv/shared/items", "<dir>"},
                                     {"srv/shared/items/a.scp", std::string(kListedWithSets)},
                                     {"srv/shared/items/a.scp.orig", std::string(kListed)}}));
}

// How the machine went down after a run was cut short.
enum class Stop { crash, powerLoss };

void stop(MemoryDisk& memory, Stop how) {
  if (how == Stop::crash) {
    memory.crash();
  } else {
    memory.powerLoss();
  }
}

// The tree below `folder` as `disk` lists and reads it, named as a memory
// disk's snapshot names it, without the tool's own files (its lock, its
// journals and temporaries).
Tree treeThrough(disk::Disk& disk, const fs::path& folder) {
  Tree tree;
  std::vector<fs::path> pending{folder};
  while (!pending.empty()) {
    const fs::path at = pending.back();
    pending.pop_back();
    std::vector<disk::Entry> entries;
    EXPECT_FALSE(gave(disk.list(at, {}), entries)) << at;
    for (const disk::Entry& entry : entries) {
      const std::string name = disk::utf8Of(entry.name);
      if (name.starts_with("tinkery-add.") || name.ends_with(kNewSuffix) ||
          name.ends_with(kOldSuffix)) {
        continue;
      }
      const fs::path path = at / entry.name;
      const std::string key = path.relative_path().generic_string();
      if (entry.kind == disk::Kind::folder) {
        tree[key] = "<dir>";
        pending.push_back(path);
      } else if (entry.kind == disk::Kind::file) {
        EXPECT_FALSE(gave(disk.read(path, {}), tree[key])) << path;
      }
    }
  }
  return tree;
}

// What a reader reads of the tree as a stopped run left it: through the
// view of its journal, or as it stands.
Tree treeAsAReaderSeesIt(MemoryDisk& memory) {
  Opened<Reading> opened = Session::openToRead(memory, kScripts);
  EXPECT_TRUE(opened.result) << opened.result.problem().words;
  if (!opened.result) return {};
  Reading* reading = &*opened.result;
  disk::Disk& tree = reading->view ? static_cast<disk::Disk&>(*reading->view) : memory;
  Tree seen = treeThrough(tree, kScripts);
  reading->close();
  return seen;
}

// One plain run after whatever went before: it finds the tree as it was
// before or after (and, when given, as a reader saw it before), does what
// is left, as a re-run plans it, and leaves the tree of one clean run with
// nothing of the tool's own.
void expectAPlainRunSettles(MemoryDisk& memory, const Scenario& scenario,
                            const Tree* seen = nullptr) {
  Opened<Session> opened = Session::open(memory, kScripts);
  ASSERT_TRUE(opened.result) << opened.result.problem().words;
  Session& session = *opened.result;
  if (seen != nullptr) {
    EXPECT_EQ(treeThrough(memory, kScripts), *seen);
  }
  Tree now = memory.snapshot();
  now.erase("srv/scripts/tinkery-add.lock");
  if (now == treeBefore(scenario)) {
    EXPECT_TRUE(session.apply(scenario.replacements, scenario.emptied).state ==
                Outcome::State::done);
  } else {
    expectSameEntries(treeAfter(scenario), now);
  }
  EXPECT_EQ(session.close().words, "");
  EXPECT_EQ(memory.snapshot(), treeAfter(scenario));
}

TEST(Commit, AFaultAtAnyCallLeavesTheTreeAsItWas) {
  forEveryCallOfACleanRun([](const Scenario& scenario, Operation operation, int call) {
    MemoryDisk memory;
    plantTree(memory, scenario);
    FaultyDisk faulty(memory);
    faulty.failAt(operation, call, std::make_error_code(std::errc::io_error));
    std::vector<std::string> problems;
    std::string closed;
    const Outcome outcome = runOn(faulty, problems, closed, scenario);
    const std::string io = std::make_error_code(std::errc::io_error).message();
    if (outcome.state == Outcome::State::done) {
      // Every file is in place and lasts: a fault in tidying up what is the
      // tool's own is told, nothing is undone, and one plain run removes
      // what is left. Else only the lock file's removal failed.
      for (const std::string& message : outcome.messages) {
        EXPECT_TRUE(message.ends_with(": " + io + "; every file is in place")) << message;
      }
      if (outcome.messages.empty()) {
        EXPECT_EQ(operation, Operation::remove);
        EXPECT_EQ(closed, "cannot remove the lock file " +
                              disk::utf8Of(fs::absolute(kScripts) / kLockName) + ": " + io);
      }
      expectAPlainRunSettles(memory, scenario);
      return;
    }
    if (problems.empty()) {
      EXPECT_EQ(outcome.state, Outcome::State::unchanged);
    }
    EXPECT_FALSE(problems.empty() && outcome.messages.empty());
    EXPECT_EQ(memory.snapshot(), treeBefore(scenario));
  });
}

TEST(Commit, ARunStoppedAtAnyCallIsFinishedOrUndoneByTheNext) {
  for (const Stop how : {Stop::crash, Stop::powerLoss}) {
    SCOPED_TRACE(how == Stop::crash ? "crashed" : "power lost");
    forEveryCallOfACleanRun([how](const Scenario& scenario, Operation operation, int call) {
      MemoryDisk memory;
      plantTree(memory, scenario);
      {
        FaultyDisk faulty(memory);
        faulty.crashAt(operation, call);
        std::vector<std::string> problems;
        std::string closed;
        EXPECT_THROW(runOn(faulty, problems, closed, scenario), disk::Crash);
      }
      stop(memory, how);
      // A reader before that run reads what carrying out the journal gives.
      const Tree seen = treeAsAReaderSeesIt(memory);
      expectAPlainRunSettles(memory, scenario, &seen);
    });
  }
}

// A fault, and then, while the run undoes what it did, a second fault or a
// stop at any later call: one plain run still gives one tree or the other.
TEST(Commit, ASecondFaultOrStopDuringTheUndoIsSettledByOnePlainRun) {
  for (const Scenario* scenario : kScenarios) {
    SCOPED_TRACE(scenario->name);
    int clean = 0;
    {
      MemoryDisk memory;
      plantTree(memory, *scenario);
      FaultyDisk counted(memory);
      std::vector<std::string> problems;
      std::string closed;
      ASSERT_TRUE(runOn(counted, problems, closed, *scenario).state == Outcome::State::done);
      clean = counted.allCalls();
    }
    const std::error_code io = std::make_error_code(std::errc::io_error);
    int undone = 0;
    for (int first = 1; first <= clean; ++first) {
      int calls = 0;
      {
        MemoryDisk memory;
        plantTree(memory, *scenario);
        FaultyDisk faulty(memory);
        faulty.failAtCall(first, io);
        std::vector<std::string> problems;
        std::string closed;
        if (runOn(faulty, problems, closed, *scenario).state == Outcome::State::done) continue;
        calls = faulty.allCalls();
      }
      ++undone;
      for (int second = first + 1; second <= calls; ++second) {
        for (const int kind : {0, 1, 2}) {  // a fault, a crash, a power loss
          SCOPED_TRACE(::testing::Message() << "a fault at call " << first << ", then "
                                            << (kind == 0 ? "a fault" : "a stop") << " at "
                                            << second << (kind == 2 ? ", power lost" : ""));
          MemoryDisk memory;
          plantTree(memory, *scenario);
          {
            FaultyDisk faulty(memory);
            faulty.failAtCall(first, io);
            if (kind == 0) {
              faulty.failAtCall(second, io);
            } else {
              faulty.crashAtCall(second);
            }
            std::vector<std::string> problems;
            std::string closed;
            if (kind == 0) {
              runOn(faulty, problems, closed, *scenario);
            } else {
              EXPECT_THROW(runOn(faulty, problems, closed, *scenario), disk::Crash);
            }
          }
          stop(memory, kind == 2 ? Stop::powerLoss : Stop::crash);
          const Tree seen = treeAsAReaderSeesIt(memory);
          expectAPlainRunSettles(memory, *scenario, &seen);
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
    EXPECT_GT(undone, 10);
  }
}

// From the first change on, a disk that has filled up refuses every write:
// a rename that fails then, at any file, is still undone whole, since the
// undo only renames and removes what the run wrote before.
TEST(Commit, AFullDiskCannotStopAnUndo) {
  for (const Scenario* scenario : kScenarios) {
    SCOPED_TRACE(scenario->name);
    // The third rename is the first change: the two before put the way
    // back, then the way forward, in force.
    const std::vector<int> renames = renamesIn(historyOfACleanRun(*scenario));
    ASSERT_GT(renames.size(), 3u);
    const std::error_code full = std::make_error_code(std::errc::no_space_on_device);
    for (std::size_t failing = 2; failing < renames.size(); ++failing) {
      SCOPED_TRACE(::testing::Message() << "rename " << failing + 1 << " fails");
      MemoryDisk memory;
      plantTree(memory, *scenario);
      FaultyDisk faulty(memory);
      for (const Operation writes : {Operation::create, Operation::write, Operation::link,
                                     Operation::makeFolder, Operation::keepOwner}) {
        faulty.failEveryFrom(renames[2], writes, full);
      }
      faulty.failAtCall(renames[failing], std::make_error_code(std::errc::io_error));
      std::vector<std::string> problems;
      std::string closed;
      const Outcome outcome = runOn(faulty, problems, closed, *scenario);
      EXPECT_EQ(outcome.state, Outcome::State::unchanged);
      EXPECT_EQ(outcome.messages.size(), 1u);
      EXPECT_EQ(closed, "");
      EXPECT_EQ(memory.snapshot(), treeBefore(*scenario));
    }
  }
}

// Another program puts a file of its own at the name of a temporary, with
// the very bytes the run wrote there, just before the run looks at it to
// rename it: that file is never renamed into place, nothing more is, and
// the run undoes what it did.
TEST(Commit, ATemporarySwappedForAnotherFileIsNeverRenamedIntoPlace) {
  for (const Scenario* scenario : kScenarios) {
    SCOPED_TRACE(scenario->name);
    const std::vector<Operation> history = historyOfACleanRun(*scenario);
    int renames = 0;
    int refused = 0;
    for (std::size_t call = 1; call < history.size(); ++call) {
      if (history[call] != Operation::rename || ++renames <= 2) continue;  // the journals'
      SCOPED_TRACE(::testing::Message() << "swapped before call " << call);
      MemoryDisk memory;
      plantTree(memory, *scenario);
      FaultyDisk faulty(memory);
      // The call before the rename: the look at its temporary.
      faulty.beforeCall(static_cast<int>(call), [&memory] {
        for (const auto& [name, bytes] : memory.snapshot()) {
          if (!name.ends_with(kNewSuffix)) continue;
          const fs::path path = "/" + name;
          ASSERT_FALSE(memory.remove(path.parent_path(), rel(disk::utf8Of(path.filename()))));
          memory.addFile(path, bytes);
        }
      });
      std::vector<std::string> problems;
      std::string closed;
      const Outcome outcome = runOn(faulty, problems, closed, *scenario);
      EXPECT_EQ(outcome.state, Outcome::State::unchanged);
      ASSERT_FALSE(outcome.messages.empty());
      EXPECT_NE(outcome.messages.front().find(
                    ".tinkery-add-new is no longer the file this run wrote there (moved, or "
                    "changed by another program); nothing more is put in place"),
                std::string::npos)
          << outcome.messages.front();
      EXPECT_EQ(memory.snapshot(), treeBefore(*scenario));
      ++refused;
    }
    EXPECT_GE(refused, 2);
  }
}

// A run that cannot take away all it made, though no file differs from
// before it: it says so, and what the next run does, never that "none"
// differs; the next run then brings the tree to what it says.
TEST(Commit, AnUndoThatLeavesOnlyTheToolsOwnFilesSaysNoFileDiffers) {
  const std::vector<int> renames = renamesIn(historyOfACleanRun());
  ASSERT_GT(renames.size(), 3u);
  const std::error_code broken = std::make_error_code(std::errc::io_error);
  struct Case {
    const char* what;
    bool journalStays;  // the way forward stays in force: its put back fails
    std::string told;
    Tree settled;
  };
  const Case cases[] = {
      {"the first file's rename fails, and every removal after it", false,
       "every file holds what it held before the run; the next run of tinkery-add removes what "
       "this one left",
       treeBefore()},
      {"the first file's rename fails, and the journal's put back", true,
       "every file holds what it held before the run; the next run of tinkery-add puts the "
       "changes in place",
       treeAfter()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk memory;
    plantTree(memory);
    FaultyDisk faulty(memory);
    // The third rename is the first change; the undo's first call after it
    // is the put back of the way back.
    faulty.failAtCall(renames[2], broken);
    if (c.journalStays) {
      faulty.failAtCall(renames[2] + 1, broken);
    } else {
      faulty.failEveryFrom(renames[2], Operation::remove, broken);
    }
    std::vector<std::string> problems;
    std::string closed;
    const Outcome outcome = runOn(faulty, problems, closed);
    EXPECT_EQ(outcome.state, Outcome::State::differs);
    ASSERT_FALSE(outcome.messages.empty());
    EXPECT_EQ(outcome.messages.back(), c.told);
    for (const std::string& message : outcome.messages) {
      EXPECT_EQ(message.find("differ from before"), std::string::npos) << message;
    }
    Opened<Session> next = Session::open(memory, kScripts);
    ASSERT_TRUE(next.result);
    EXPECT_EQ(next.result->close().words, "");
    EXPECT_EQ(memory.snapshot(), c.settled);
  }
}

TEST(Commit, ASecondRunIsRefusedWhileTheFirstHoldsTheLock) {
  MemoryDisk memory;
  plantTree(memory);
  Opened<Session> first = Session::open(memory, kScripts);
  ASSERT_TRUE(first.result);
  const Opened<Session> second = Session::open(memory, kScripts);
  EXPECT_FALSE(second.result);
  EXPECT_EQ(toldBy(second), std::vector<std::string>{"another tinkery-add is working on " +
                                                     shownPath("/srv/scripts")});
  EXPECT_TRUE(first.notes.empty() && second.notes.empty());
}

TEST(Commit, RefusalsBeforeAnythingIsMade) {
  struct Case {
    const char* what;
    void (*plant)(MemoryDisk&);
    std::vector<Replacement> (*replacements)();
    std::string message;
  };
  const Case cases[] = {
      {"a file changed since it was read",
       [](MemoryDisk& memory) { memory.addFile(kScripts / "items/a.scp", "edited\r\n"); },
       replacements,
       "items/a.scp changed while tinkery-add was working; run it again to plan from the new "
       "bytes"},
      {"a file changed since it was read to new bytes of the same size",
       [](MemoryDisk& memory) { memory.addFile(kScripts / "items/a.scp", "[ITEMDEF i_z]\r\n"); },
       replacements,
       "items/a.scp changed while tinkery-add was working; run it again to plan from the new "
       "bytes"},
      {"a link planted at a temporary's name",
       [](MemoryDisk& memory) {
         memory.addLink(kScripts / "items/a.scp.tinkery-add-new", "/elsewhere/victim");
       },
       replacements,
       "cannot write items/a.scp (through a.scp.tinkery-add-new): " +
           testing::reasonOf(std::errc::file_exists)},
      {"two paths to one file",
       [](MemoryDisk& memory) { memory.addLink(kScripts / "items/b.scp", "a.scp"); },
       [] {
         return std::vector<Replacement>{{rel("items/a.scp"), "[ITEMDEF i_a]\r\n", "a\r\n"},
                                         {rel("items/b.scp"), "[ITEMDEF i_a]\r\n", "b\r\n"}};
       },
       "items/a.scp and items/b.scp are one file, reached by two paths; tinkery-add changes a "
       "file once"},
      {"a copy of the old bytes already there",
       [](MemoryDisk& memory) { memory.addFile(kScripts / "scripts.scp.tinkery-add-old", ""); },
       replacements,
       "cannot write scripts.scp (through scripts.scp.tinkery-add-old): " +
           testing::reasonOf(std::errc::file_exists) +
           "; no journal "
           "names scripts.scp.tinkery-add-old, so it is left from a run that was stopped, or not the "
           "tool's: if it is not a file of yours, remove it and run tinkery-add again"},
      {"the tool's own folder reached through a link",
       [](MemoryDisk& memory) { memory.addLink(kScripts / "tinkery", "/elsewhere"); }, replacements,
       "cannot write tinkery/tinkery_fire.scp: tinkery is a symbolic link, and the tool's own "
       "files are never written through one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk memory;
    plantTree(memory);
    Opened<Session> opened = Session::open(memory, kScripts);
    ASSERT_TRUE(opened.result);
    Session& session = *opened.result;
    c.plant(memory);
    Tree planted = memory.snapshot();
    planted.erase("srv/scripts/tinkery-add.lock");
    const Outcome outcome = session.apply(c.replacements());
    EXPECT_EQ(outcome.state, Outcome::State::unchanged);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(session.close().words, "");
    EXPECT_EQ(memory.snapshot(), planted);
  }
}

// A run of `scenario` that the process's death stops at that rename.
void stopAtRename(MemoryDisk& memory, int rename, const Scenario& scenario = kAddition,
                  const fs::path& scripts = kScripts) {
  FaultyDisk faulty(memory);
  faulty.crashAt(Operation::rename, rename);
  Opened<Session> opened = Session::open(faulty, scripts);
  ASSERT_TRUE(opened.result) << opened.result.problem().words;
  EXPECT_THROW(opened.result->apply(scenario.replacements, scenario.emptied), disk::Crash);
}

// What a run stopped at its fourth rename leaves: the two journals, then
// items/a.scp.orig put in place, and the rest still to rename.
void stopAtTheFourthRename(MemoryDisk& memory, const fs::path& scripts = kScripts) {
  stopAtRename(memory, 4, kAddition, scripts);
}

// The words of each step that fails: the way forward names a file as the
// plan does, from the scripts folder; an undo and a stopped run's journal
// name the full path of the place they act on.
TEST(Commit, AFailedStepIsToldInTheWordsOfItsKind) {
  const std::string io = std::make_error_code(std::errc::io_error).message();
  const auto at = [](std::string_view path) {
    return disk::shownOf(fs::absolute(kScripts) / path);
  };
  struct Case {
    const char* what;
    const Scenario* scenario;
    bool stoppedFirst;  // stopped at its fourth rename; the next run's calls fail
    std::vector<std::pair<Operation, int>> faults;
    std::string told;  // one of the lines
  };
  const Case cases[] = {
      {"a rename of the way forward",
       &kAddition,
       false,
       {{Operation::rename, 4}},
       "cannot replace items/a.scp: " + io},
      {"a removal of the way forward",
       &kRemoval,
       false,
       {{Operation::remove, 1}},
       "cannot remove tinkery/tinkery_fire.scp: " + io},
      {"an old name's removal once every file is in place",
       &kAddition,
       false,
       {{Operation::remove, 1}},
       "cannot remove " + at("items/a.scp.tinkery-add-old") + ": " + io +
           "; every file is in place"},
      {"a folder's removal once every file is in place",
       &kRemoval,
       false,
       {{Operation::removeFolder, 1}},
       "cannot remove the folder " + at("tinkery") + ": " + io + "; every file is in place"},
      {"a put back of the undo",
       &kAddition,
       false,
       {{Operation::rename, 5}, {Operation::rename, 7}},
       "cannot put " + at("items/a.scp") + " in place: " + io},
      {"a removal of the undo",
       &kAddition,
       false,
       {{Operation::rename, 4}, {Operation::remove, 1}},
       "cannot remove " + at("items/a.scp.orig") + ": " + io},
      {"a put of a stopped run's journal",
       &kAddition,
       true,
       {{Operation::rename, 1}},
       "cannot put " + at("items/a.scp") + " in place: " + io},
      {"a look of a stopped run's journal",
       &kAddition,
       true,
       {{Operation::status, 4}},
       "cannot look at " + at("items/a.scp.orig") + ": " + io},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk memory;
    plantTree(memory, *c.scenario);
    if (c.stoppedFirst) {
      stopAtTheFourthRename(memory);
      memory.crash();
    }
    FaultyDisk faulty(memory);
    for (const auto& [operation, call] : c.faults) {
      faulty.failAt(operation, call, std::make_error_code(std::errc::io_error));
    }
    std::vector<std::string> problems;
    std::string closed;
    const Outcome outcome = runOn(faulty, problems, closed, *c.scenario);
    const std::vector<std::string>& told = c.stoppedFirst ? problems : outcome.messages;
    EXPECT_NE(std::find(told.begin(), told.end(), c.told), told.end())
        << ::testing::PrintToString(told);
  }
}

// The entries of `tree` below `folder`, named from it.
Tree below(const Tree& tree, const std::string& folder) {
  Tree found;
  for (const auto& [name, bytes] : tree) {
    // The added slash keeps out the folder itself and neighbours whose names merely start the
    // same. "srv/scripts" has 11 characters, so the cut is at 12 and "srv/scripts/items/a.scp"
    // becomes "items/a.scp".
    if (name.starts_with(folder + "/")) found[name.substr(folder.size() + 1)] = bytes;
  }
  return found;
}

TEST(Commit, AStoppedRunIsFinishedWhereItsFolderNowStandsAndACopyNeverTouchesTheOriginal) {
  for (const bool copied : {false, true}) {
    SCOPED_TRACE(copied ? "copied" : "moved");
    MemoryDisk memory;
    plantTree(memory);
    stopAtTheFourthRename(memory);
    memory.crash();
    const Tree stopped = memory.snapshot();
    const fs::path elsewhere = "/srv/elsewhere";
    if (copied) {
      for (const auto& [name, bytes] : below(stopped, "srv/scripts")) {
        if (bytes == "<dir>") {
          memory.addFolder(elsewhere / name);
        } else {
          memory.addFile(elsewhere / name, bytes);
        }
      }
    } else {
      ASSERT_FALSE(memory.rename("/srv", rel("scripts"), rel("elsewhere")));
    }
    Opened<Session> opened = Session::open(memory, elsewhere);
    ASSERT_TRUE(opened.result) << opened.result.problem().words;
    EXPECT_EQ(opened.result->close().words, "");
    EXPECT_EQ(below(memory.snapshot(), "srv/elsewhere"), below(treeAfter(), "srv/scripts"));
    EXPECT_EQ(below(memory.snapshot(), "srv/scripts"),
              copied ? below(stopped, "srv/scripts") : Tree{});
  }
}

// What a session told as it opened and carried out a stopped run's journal,
// closed at once.
std::vector<std::string> notesOfARecovery(MemoryDisk& memory) {
  Opened<Session> opened = Session::open(memory, kScripts);
  EXPECT_TRUE(opened.result) << opened.result.problem().words;
  if (opened.result) {
    EXPECT_EQ(opened.result->close().words, "");
  }
  return opened.notes;
}

// A file edited by hand between the stop and the next run keeps the edit,
// even one of the same size; the rest of the journal is carried out.
TEST(Commit, AFileChangedAfterAStopIsLeftAsItWasFound) {
  MemoryDisk memory;
  plantTree(memory);
  stopAtTheFourthRename(memory);
  memory.crash();
  const std::string edited = "[RESOURCES]\nitemz/\n";
  memory.addFile(kScripts / "scripts.scp", edited);
  EXPECT_EQ(notesOfARecovery(memory),
            (std::vector<std::string>{
                "a run before this one was stopped; its journal is carried out now: 2 "
                "file(s) put in place, 0 removed",
                "scripts.scp was changed after that run stopped, so it is left as it was "
                "found; this run reads it as it now stands"}));
  Tree expected = treeAfter();
  expected["srv/scripts/scripts.scp"] = edited;
  EXPECT_EQ(memory.snapshot(), expected);
}

// A file that a removal's journal takes away, edited by hand between the
// stop and the next run: it stays as it was found, and so does its folder.
TEST(Commit, AFileOfARemovalStepEditedAfterAStopIsLeftAsItWasFound) {
  MemoryDisk memory;
  plantTree(memory, kRemoval);
  stopAtRename(memory, 3, kRemoval);  // the two journals, then items/a.scp
  memory.crash();
  const std::string edited = "fire, edited\r\n";
  memory.addFile(kScripts / "tinkery/tinkery_fire.scp", edited);
  EXPECT_EQ(notesOfARecovery(memory),
            (std::vector<std::string>{
                "a run before this one was stopped; its journal is carried out now: 2 "
                "file(s) put in place, 1 removed",
                "tinkery/tinkery_fire.scp was changed after that run stopped, so it is "
                "left as it was found; this run reads it as it now stands"}));
  Tree expected = treeAfter(kRemoval);
  expected["srv/scripts/tinkery"] = "<dir>";
  expected["srv/scripts/tinkery/tinkery_fire.scp"] = edited;
  EXPECT_EQ(memory.snapshot(), expected);
}

// Two readers at once: neither refuses the other, a writer is refused
// while either reads, and neither leaves a hold on the tree.
TEST(Commit, TwoReadersAtOnceNeitherRefusesTheOther) {
  MemoryDisk memory;
  plantTree(memory);
  Opened<Reading> first = Session::openToRead(memory, kScripts);
  Opened<Reading> second = Session::openToRead(memory, kScripts);
  ASSERT_TRUE(first.result && second.result);
  EXPECT_TRUE(first.result->lock && second.result->lock);
  EXPECT_TRUE(toldBy(first).empty() && toldBy(second).empty());
  // A writer waits for neither: it is refused while they read.
  EXPECT_FALSE(Session::open(memory, kScripts).result);
  first.result->close();
  EXPECT_FALSE(Session::open(memory, kScripts).result);
  second.result->close();
  const Opened<Session> writer = Session::open(memory, kScripts);
  EXPECT_TRUE(writer.result) << writer.result.problem().words;
}

// A journal planted in the scripts folder does nothing that is not the
// tool's own work: it is refused with its reason and left in place.
TEST(Commit, AJournalThatIsNotTheToolsOwnIsRefusedAndNothingIsDone) {
  using Kind = Action::Kind;
  const std::string victim = "root's own\n";
  const Expected victimBytes = Expected::of(victim);
  struct Case {
    const char* what;
    std::vector<Action> actions;
    void (*plant)(MemoryDisk&);
    std::string reason;
  };
  const Case cases[] = {
      {"an absolute path",
       {{Kind::dropNew, "items/a.scp", false, {}}, {Kind::putNew, "/etc/x", false, victimBytes}},
       nullptr,
       "its step 2 names a path outside the scripts folder (/etc/x)"},
      {"a path out of the folder",
       {{Kind::putNew, "items/../../../etc/x", false, victimBytes}},
       nullptr,
       "its step 1 names a path outside the scripts folder (items/../../../etc/x)"},
      {"a path through a link inside the tree",
       {{Kind::putNew, "linked/x", false, victimBytes}},
       [](MemoryDisk& memory) { memory.addLink(kScripts / "linked", "/etc"); },
       "its step 1 names a path through a link (linked/x)"},
      {"a removal of a file not the tool's",
       {{Kind::remove, "items/a.scp", false, {}}},
       nullptr,
       "its step 1 removes a file that is not the tool's own (items/a.scp)"},
      {"a temporary that is a link",
       {{Kind::putNew, "items/a.scp", false, Expected::of(std::string("[ITEMDEF i_a]\r\n"))}},
       [](MemoryDisk& memory) {
         memory.addLink(kScripts / "items/a.scp.tinkery-add-new", "/etc/x");
       },
       "its step 1 names a temporary that is no regular file (items/a.scp.tinkery-add-new)"},
      {"a journal that is a link",
       {},
       [](MemoryDisk& memory) { memory.addLink(kScripts / "tinkery-add.journal", "/etc/journal"); },
       "it is a symbolic link"},
      {"a journal that is a folder",
       {},
       [](MemoryDisk& memory) { memory.addFolder(kScripts / "tinkery-add.journal"); },
       "it is no regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk memory;
    plantTree(memory);
    memory.addFile("/etc/x", victim);
    memory.addFile("/etc/x.tinkery-add-new", "the editor's\n");
    memory.addFile("/etc/journal", journalBytes(c.actions));
    if (c.plant != nullptr) c.plant(memory);
    disk::Status status;
    ASSERT_FALSE(gave(memory.status(kScripts / kJournalName, {}, false), status));
    if (status.kind == disk::Kind::missing) {
      memory.addFile(kScripts / kJournalName, journalBytes(c.actions));
    }
    const Tree before = memory.snapshot();
    const Opened<Session> opened = Session::open(memory, kScripts);
    EXPECT_FALSE(opened.result);
    EXPECT_EQ(toldBy(opened), std::vector<std::string>{
                                  disk::utf8Of(fs::absolute(kScripts) / kJournalName) +
                                  " is not one this tool wrote: " + c.reason +
                                  "; nothing was changed; remove it by hand once you know where it "
                                  "came from"});
    EXPECT_EQ(memory.snapshot(), before);
  }
}

// A run that ends by an exception never closes its session: the lock goes
// with it all the same, file and all.
TEST(Commit, ASessionEndedWithoutClosingLetsTheLockGo) {
  MemoryDisk memory;
  plantTree(memory);
  EXPECT_TRUE(Session::open(memory, kScripts).result);  // and gone at once
  EXPECT_EQ(memory.snapshot(), treeBefore());
  const Opened<Session> opened = Session::open(memory, kScripts);
  EXPECT_TRUE(opened.result);
  EXPECT_TRUE(opened.notes.empty());
}

TEST(Commit, ALockFileThatIsALinkIsRefusedAsOne) {
  MemoryDisk memory;
  plantTree(memory);
  memory.addLink(kScripts / kLockName, "/elsewhere/lock");
  const Tree before = memory.snapshot();
  const Opened<Session> opened = Session::open(memory, kScripts);
  EXPECT_FALSE(opened.result);
  EXPECT_EQ(toldBy(opened), std::vector<std::string>{
                                "cannot lock " + disk::utf8Of(fs::absolute(kScripts) / kLockName) +
                                ": Is a symbolic link"});
  EXPECT_EQ(memory.snapshot(), before);
}

// A run given its scripts folder as a relative path is stopped between its
// two renames; the next run is started in another folder, and finishes it.
TEST(Commit, AStoppedRunIsFinishedFromAnotherFolder) {
  testing::ScratchDir dir;
  fs::create_directory(dir / "scripts");
  testing::writeBytes(dir / "scripts/a.scp", "old a\r\n");
  testing::writeBytes(dir / "scripts/b.scp", "old b\r\n");
  struct Back {
    fs::path folder = fs::current_path();
    ~Back() { fs::current_path(folder); }
  } back;
  fs::current_path(dir.path());
  const std::vector<Replacement> both = {
      {rel("a.scp"), "old a\r\n", "new a\r\n"},
      {rel("b.scp"), "old b\r\n", "new b\r\n"},
  };
  {
    FaultyDisk faulty(disk::realDisk());
    faulty.crashAt(Operation::rename, 4);  // two journals, then a.scp
    Opened<Session> opened = Session::open(faulty, "scripts");
    ASSERT_TRUE(opened.result) << opened.result.problem().words;
    EXPECT_THROW(opened.result->apply(both), disk::Crash);
  }
  ASSERT_EQ(testing::readBytes("scripts/a.scp"), "new a\r\n");
  ASSERT_EQ(testing::readBytes("scripts/b.scp"), "old b\r\n");
  fs::current_path(dir / "scripts");
  Opened<Session> opened = Session::open(disk::realDisk(), dir / "scripts");
  ASSERT_TRUE(opened.result) << opened.result.problem().words;
  EXPECT_EQ(opened.result->close().words, "");
  EXPECT_EQ(opened.notes,
            std::vector<std::string>{"a run before this one was stopped; its journal is "
                                     "carried out now: 1 file(s) put in place, 0 removed"});
  EXPECT_EQ(testing::readBytes(dir / "scripts/b.scp"), "new b\r\n");
  EXPECT_EQ(testing::snapshot(dir / "scripts").size(), 2u) << "a.scp and b.scp alone";
}

TEST(Journal, ReadsBackAnyNameAndRefusesOneThatIsCut) {
  const Expected bytes = Expected::of(std::string("[ITEMDEF i_a]\r\n"));
  const std::vector<Action> actions = {
      {Action::Kind::putNew, "a b.scp", false, bytes},
      {Action::Kind::putOld, "linked/x.scp", true, Expected::of(std::nullopt)},
      {Action::Kind::dropNew, "a b.scp", false, {}},
      {Action::Kind::dropOld, "caf\xC3\xA9/a b.scp", false, {}},
      {Action::Kind::remove, "tinkery/tinkery_line\nend.scp", false, bytes},
      {Action::Kind::removeFolder, "tinkery", false, {}},
  };
  const std::string text = journalBytes(actions);
  EXPECT_EQ(parseJournal(text), actions);
  EXPECT_EQ(notOwnJournal(actions).words, "");
  for (std::size_t cut = 0; cut < text.size(); ++cut) {
    EXPECT_FALSE(parseJournal(std::string_view(text).substr(0, cut))) << cut;
  }
  EXPECT_FALSE(parseJournal("tinkery-add journal 2\nmove here 1:a any\nend\n"));
  EXPECT_FALSE(parseJournal("tinkery-add journal 2\nremove here 9:a any\nend\n"));
  EXPECT_FALSE(parseJournal("tinkery-add journal 2\nremove there 1:a any\nend\n"));
  EXPECT_FALSE(parseJournal("tinkery-add journal 2\nremove here 1:a 3.12\nend\n"));
  // A name that is no UTF-8 reads back as its bytes; it is no path of the
  // scripts folder, so no journal of the tool's own.
  const std::string_view odd =
      "tinkery-add journal 2\nremove here 13:tinkery/\xe9.scp 1.0123456789abcdef\nend\n";
  ASSERT_TRUE(parseJournal(odd));
  EXPECT_EQ(parseJournal(odd)->front().path, "tinkery/\xe9.scp");
  EXPECT_EQ(notOwnJournal(*parseJournal(odd)).words,
            "its step 1 names a path outside the scripts folder (tinkery/\xe9.scp)");
}

// The steps a journal may hold are those the tool writes, on paths inside
// the scripts folder.
TEST(Journal, ANameOrShapeNotOfTheToolsOwnIsRefusedWithItsStep) {
  using Kind = Action::Kind;
  // Flat, so that g++ 12 at -O2 sees each string made.
  struct Case {
    Kind kind;
    const char* path;
    bool throughLink;
    Expected expected;
    std::string reason;
  };
  const Case cases[] = {
      {Kind::putNew, "/etc/x", false, {}, "names a path outside the scripts folder (/etc/x)"},
      {Kind::putNew,
       "items/../../x",
       false,
       {},
       "names a path outside the scripts folder (items/../../x)"},
      {Kind::dropNew, "./a.scp", false, {}, "names a path outside the scripts folder (./a.scp)"},
      {Kind::remove,
       "items/a.scp",
       false,
       {},
       "removes a file that is not the tool's own (items/a.scp)"},
      {Kind::remove, "tinkery", false, {}, "removes a file that is not the tool's own (tinkery)"},
      {Kind::remove,
       "items/a.scp.orig",
       true,
       {},
       "removes a file without knowing its bytes (items/a.scp.orig)"},
      {Kind::remove,
       "tinkery/tinkery_fire.scp",
       false,
       {},
       "removes a file without knowing its bytes (tinkery/tinkery_fire.scp)"},
      // In its own folder the tool writes its own names, one folder deep.
      {Kind::remove, "tinkery/notes.txt", false, Expected::of(std::string("notes")),
       "removes a file that is not the tool's own (tinkery/notes.txt)"},
      {Kind::remove, "tinkery/old/tinkery_fire.scp", false, Expected::of(std::string("f")),
       "removes a file that is not the tool's own (tinkery/old/tinkery_fire.scp)"},
      {Kind::removeFolder,
       "items",
       false,
       {},
       "removes a folder other than the tool's own (items)"},
      {Kind::removeFolder,
       "tinkery/old",
       false,
       {},
       "removes a folder other than the tool's own (tinkery/old)"},
      {Kind::putNew,
       "tinkery/a.scp",
       true,
       {},
       "reaches the tool's own folder through a link (tinkery/a.scp)"},
      {Kind::putNew,
       "a.scp.tinkery-add-old",
       false,
       {},
       "names a temporary as a file of its own (a.scp.tinkery-add-old)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::vector<Action> actions = {{Kind::dropNew, "tinkery/a.scp", false, {}},
                                         {c.kind, c.path, c.throughLink, c.expected}};
    EXPECT_EQ(notOwnJournal(actions).words, "its step 2 " + c.reason);
  }
}

// Windows finds the tool's folder in any case, and so does a journal there:
// TINKERY is the tool's own folder, whose own names alone are removed.
// Elsewhere names are exact, and TINKERY is a folder like any other.
TEST(Journal, TheToolsFolderInAnotherCaseIsItsOwnOnWindowsAlone) {
  using Kind = Action::Kind;
  struct Case {
    Kind kind;
    const char* path;
    bool throughLink;
    Expected expected;
    std::string onWindows;  // why the step is refused; "" for none
    std::string elsewhere;
  };
  const Expected bytes = Expected::of(std::string("f"));
  const Case cases[] = {
      {Kind::remove, "TINKERY/tinkery_fire.scp", false, bytes, "",
       "removes a file that is not the tool's own (TINKERY/tinkery_fire.scp)"},
      {Kind::removeFolder,
       "Tinkery",
       false,
       {},
       "",
       "removes a folder other than the tool's own (Tinkery)"},
      {Kind::remove, "TINKERY/notes.scp.orig", false, bytes,
       "removes a file that is not the tool's own (TINKERY/notes.scp.orig)", ""},
      {Kind::remove, "TINKERY/TINKERY_FIRE.SCP", false, bytes,
       "removes a file that is not the tool's own (TINKERY/TINKERY_FIRE.SCP)",
       "removes a file that is not the tool's own (TINKERY/TINKERY_FIRE.SCP)"},
      {Kind::putNew,
       "TinKery/a.scp",
       true,
       {},
       "reaches the tool's own folder through a link (TinKery/a.scp)",
       ""},
      {Kind::removeFolder,
       "TINKERY/old",
       false,
       {},
       "removes a folder other than the tool's own (TINKERY/old)",
       "removes a folder other than the tool's own (TINKERY/old)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
#ifdef _WIN32
    const std::string& reason = c.onWindows;
#else
    const std::string& reason = c.elsewhere;
#endif
    const std::vector<Action> actions = {{c.kind, c.path, c.throughLink, c.expected}};
    EXPECT_EQ(notOwnJournal(actions).words, reason.empty() ? "" : "its step 1 " + reason);
  }
}

// A removal of the last set where the tool's folder is spelled TINKERY:
// on Windows its own file and the folder go, elsewhere neither is the
// tool's.
TEST(Commit, TheToolsFolderInAnotherCaseIsRemovedOnWindowsAlone) {
  const Scenario removal = {
      "a removal",
      {{"scripts.scp", std::string(kTableWithSets)}, {"TINKERY/tinkery_fire.scp", "fire\r\n"}},
      {
          {rel("TINKERY/tinkery_fire.scp"), "fire\r\n", std::nullopt},
          {rel("scripts.scp"), kTableWithSets, kTable},
      },
      {rel("TINKERY")}};
  MemoryDisk memory;
  plantTree(memory, removal);
  std::vector<std::string> problems;
  std::string closed;
  const Outcome outcome = runOn(memory, problems, closed, removal);
  EXPECT_EQ(problems, std::vector<std::string>{});
  EXPECT_EQ(closed, "");
#ifdef _WIN32
  EXPECT_EQ(outcome.state, Outcome::State::done);
  EXPECT_EQ(outcome.messages, std::vector<std::string>{});
  EXPECT_EQ(memory.snapshot(), treeAfter(removal));
#else
  EXPECT_EQ(outcome.state, Outcome::State::unchanged);
  EXPECT_EQ(outcome.messages,
            std::vector<std::string>{"cannot remove TINKERY/tinkery_fire.scp: the tool makes and "
                                     "removes only its own files and .orig copies"});
  EXPECT_EQ(memory.snapshot(), treeBefore(removal));
#endif
}

}  // namespace
}  // namespace tinkery::commit
