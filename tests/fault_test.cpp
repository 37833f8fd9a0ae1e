// The built binary in folders where a file cannot be written or read, and
// with a standard output or input that fails or is missing: the message names the file or stream,
// the exit status is 1, every other file of the run is complete and exact, and nothing else is
// created or touched.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include "tests/expected_console.h"
#include "tests/support.h"

namespace tinkery::testing {
namespace {

// Plants a fault in a new scratch folder or on a standard stream, runs the built program there,
// and compares the exit status, console, messages and resulting folder as each case requires.
// sets() gives the two dialogues with their golden folders, fixtures() gives ways for a path to
// fail, and place() plants one and returns the text that stands for it in a folder listing. A test
// usually copies the golden map, overwrites the entries of the planted names and hands the map to
// expectFolder. Planting has to come before the run, and cases built on symlinks or device files
// depend on kHasSymlinkFixtures.
enum class Fixture { directory, fullDevice, danglingLink };

// The reason becomes the tail of the expected message, after the file name and colon, so it must
// be the wording for the error that this fixture causes.
struct FixtureKind {
  Fixture fixture;
  std::string_view name;
  std::string reason;
};

// The directory kind is there on every platform, so loops over this list run at least once even
// where symlinks are missing.
std::vector<FixtureKind> fixtures() {
  std::vector<FixtureKind> kinds = {
      {Fixture::directory, "a directory of that name", std::string(kDirectoryReason)}};
  if (kHasSymlinkFixtures) {
    // Opening /dev/full succeeds and the error comes with the written data, so this kind covers
    // failures after the open; the other two fail at the open.
    kinds.push_back(
        {Fixture::fullDevice, "a symlink to /dev/full", reasonOf(std::errc::no_space_on_device)});
    kinds.push_back({Fixture::danglingLink, "a dangling symlink into a missing folder",
                     reasonOf(std::errc::no_such_file_or_directory)});
  }
  return kinds;
}

// Puts the fixture at `name` and returns what the folder shows for it.
std::string place(Fixture fixture, const ScratchDir& dir, const std::string& name) {
  switch (fixture) {
    case Fixture::directory:
      fs::create_directory(dir / name);
      return "<dir>";
    case Fixture::fullDevice:
      fs::create_symlink("/dev/full", dir / name);
      return "-> /dev/full";
    case Fixture::danglingLink:
      // The folder "missing" is never made, so creating a file through the link fails too. A
      // dangling link into an existing folder would simply have its target created.
      fs::create_symlink(dir / "missing" / name, dir / name);
      return "-> " + (dir / "missing" / name).string();
  }
  // No enumerator gets here; the return covers values outside the enumeration, which the compiler
  // must allow for.
  return "";
}

// The two views point at string literals and so stay valid in copies; the console is assembled at
// run time and has to be owned.
struct SetRun {
  std::string_view golden;
  std::string_view answers;
  std::string console;
  std::vector<std::string> scriptFiles;
  std::vector<std::string> eventsFiles;
};

// Builds a new vector on each call. A test that keeps references to its elements must first store
// the vector, as the tests with a local `runs` do.
std::vector<SetRun> sets() {
  return {
      {"metal_fire",
       kTypicalSmithingAnswers,
       smithingConsole(true),
       {"item_weapons.scp", "item_armors.scp", "item_ores.scp", "item_ingots.scp",
        "item_skillmenu.scp"},
       {"events-weapons.ini", "events-armors.ini"}},
      {"wood_lightning",
       kTypicalBowcraftAnswers,
       bowcraftConsole(),
       {"item_weapons.scp", "item_skillmenu.scp", "item_ores.scp"},
       {"events-weapons.ini"}},
  };
}

// Fits failing runs alone, since status 1 is fixed. The message is compared with the whole error
// stream, so a repeated or additional line fails the test. EXPECT rather than ASSERT lets the
// folder be compared even after an earlier mismatch.
void expectRun(const ScratchDir& dir, const SetRun& set,
               const std::map<std::string, std::string>& expected, const std::string& message) {
  const RunResult run = runBinary(dir.path(), set.answers);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out, set.console);
  EXPECT_EQ(run.err, message);
  expectFolder(dir.path(), expected);
}

// With symlinks this makes 24 runs: five metal and three wood files, with three fixtures each. The
// full console is expected every time, so a failed file must not cut the dialogue short.
TEST(Faults, AScriptFileThatCannotBeWrittenIsToldAndTheOthersAreComplete) {
  for (const SetRun& set : sets()) {
    for (const std::string& file : set.scriptFiles) {
      for (const FixtureKind& kind : fixtures()) {
        SCOPED_TRACE(std::string(set.golden) + ": " + file + " is " + std::string(kind.name));
        ScratchDir dir;
        auto expected = golden(set.golden);
        // The fixture replaces the golden entry, so the run must also leave the directory or link
        // itself in place.
        expected[file] = place(kind.fixture, dir, file);
        expectRun(dir, set, expected,
                  "tinkery: cannot write " + file + ": " + std::string(kind.reason) + "\n");
      }
    }
  }
}

TEST(Faults, AnEventsFileThatCannotBeReadIsToldOncePerScriptFile) {
  struct Unreadable {
    Fixture fixture;
    std::string_view name;
    std::string_view told;  // what the message says could not be done
    std::string reason;
  };
  // /dev/full is no case here: reading it yields endless zero bytes instead of an error.
  std::vector<Unreadable> kinds = {
      {Fixture::directory, "a directory of that name", "read", std::string(kDirectoryReason)}};
  if (kHasSymlinkFixtures) {
    // Opening it finds nothing, so it is created, which the missing folder stops.
    kinds.push_back({Fixture::danglingLink, "a dangling symlink into a missing folder", "create",
                     reasonOf(std::errc::no_such_file_or_directory)});
  }
  for (const SetRun& set : sets()) {
    for (const std::string& events : set.eventsFiles) {
      for (const Unreadable& kind : kinds) {
        SCOPED_TRACE(std::string(set.golden) + ": " + events + " is " + std::string(kind.name));
        ScratchDir dir;
        auto expected = golden(set.golden);
        expected[events] = place(kind.fixture, dir, events);
        // The armor file includes its events at 21 places, yet one message is expected, and the
        // script files must equal the golden ones, with nothing put where the events would stand.
        expectRun(dir, set, expected,
                  "tinkery: cannot " + std::string(kind.told) + " " + events + ": " +
                      std::string(kind.reason) + "\n");
      }
    }
  }
}

// Linked by name or by a second name for the same data, the events file is
// the script file that is being written: copying it would read what it has
// just appended, until the disk is full.
TEST(Faults, AnEventsFileThatIsItsOwnScriptFileIsNotCopiedButTold) {
  // Case holds references into this vector, so it must outlive the cases and not change size.
  const std::vector<SetRun> runs = sets();
  enum class Link { symbolic, hard };
  struct Case {
    const SetRun& set;
    std::string scriptFile;
    std::string eventsFile;
    Link link;
  };
  std::vector<Case> cases = {{runs[0], "item_armors.scp", "events-armors.ini", Link::hard},
                             {runs[1], "item_weapons.scp", "events-weapons.ini", Link::hard}};
  if (kHasSymlinkFixtures) {
    cases.push_back({runs[0], "item_armors.scp", "events-armors.ini", Link::symbolic});
    cases.push_back({runs[0], "item_weapons.scp", "events-weapons.ini", Link::symbolic});
    cases.push_back({runs[1], "item_weapons.scp", "events-weapons.ini", Link::symbolic});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.set.golden) + ": " + c.eventsFile +
                 (c.link == Link::hard ? " is a hard link to " : " is a symlink to ") +
                 c.scriptFile);
    ScratchDir dir;
    auto expected = golden(c.set.golden);
    if (c.link == Link::hard) {
      // A hard link needs an existing file, so the script file is made first. Its old text must
      // vanish under both names, which requires writing into the same file: putting a new file in
      // its place would leave the old text under the events name.
      writeBytes(dir / c.scriptFile, "an earlier set\r\n");
      fs::create_hard_link(dir / c.scriptFile, dir / c.eventsFile);
      expected[c.eventsFile] = expected[c.scriptFile];  // one file, two names
    } else {
      // The target is relative to the scratch folder and does not exist yet; the link leads
      // somewhere only once the run has created the script file.
      fs::create_symlink(c.scriptFile, dir / c.eventsFile);
      expected[c.eventsFile] = "-> " + c.scriptFile;
    }
    BinaryStreams streams;
    // A file copied into itself grows as fast as it is read, so the run gets a time limit instead
    // of filling the disk.
    streams.limit = std::chrono::seconds(15);
    const RunResult run = runBinary(dir.path(), c.set.answers, streams);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, c.set.console);
    EXPECT_EQ(run.err, "tinkery: cannot read " + c.eventsFile + ": input file is output file\n");
    expectFolder(dir.path(), expected);
  }
}

TEST(EventsFiles, AnotherScriptFileOfTheSetThatIsFinishedIsCopiedLikeAnyContent) {
  if (!kHasSymlinkFixtures) GTEST_SKIP() << "no symlinks here";
  ScratchDir dir;
  fs::create_symlink("item_weapons.scp", dir / "events-armors.ini");  // written before the armor
  const RunResult run = runBinary(dir.path(), kTypicalSmithingAnswers);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  auto expected = golden("metal_fire");
  const std::string weapons = expected.at("item_weapons.scp");
  // Each armor block takes the weapons file where its events stand: after
  // the space line that follows HITPOINTS.
  const std::string events = "HITPOINTS=120\r\n \r\n";
  std::string armors;
  const std::string& plain = expected.at("item_armors.scp");
  std::size_t at = 0;
  // Each pass copies the text up to and including the marker, then inserts the weapons file; the
  // rest after the last marker is added below the loop.
  for (std::size_t next; (next = plain.find(events, at)) != std::string::npos;
       at = next + events.size()) {
    armors += plain.substr(at, next + events.size() - at) + weapons;
  }
  armors += plain.substr(at);
  // The plain armor file has 422 lines and the weapons file 401, so 21 insertions give 422 + 8421
  // = 8843 lines. This catches a marker that no longer matches, which would leave the expected
  // text without any insertion.
  EXPECT_EQ(std::count(armors.begin(), armors.end(), '\n') - 422, 21 * 401);
  // `plain` refers to this same map entry, so the assignment must follow its last use.
  expected["item_armors.scp"] = armors;
  expected["events-armors.ini"] = "-> item_weapons.scp";
  expectFolder(dir.path(), expected);
}

// Started without a standard descriptor, the tool must not hand its number
// to a script file, where a message or a prompt would then land.
TEST(ClosedStandardDescriptors, AreNeverHandedToAScriptFile) {
  for (const SetRun& set : sets()) {
    {
      SCOPED_TRACE(std::string(set.golden) + ", standard error closed and an events file told");
      ScratchDir dir;
      auto expected = golden(set.golden);
      // The unreadable events file gives the tool something to say. On POSIX an open takes the
      // lowest free descriptor, so with 2 closed a script file could receive that message, and the
      // folder comparison would show it.
      expected[set.eventsFiles.back()] = place(Fixture::directory, dir, set.eventsFiles.back());
      BinaryStreams streams;
      streams.closed = 2;
      const RunResult run = runBinary(dir.path(), set.answers, streams);
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.out, set.console);
      expectFolder(dir.path(), expected);
    }
    {
      SCOPED_TRACE(std::string(set.golden) + ", standard output closed: it takes everything");
      ScratchDir dir;
      BinaryStreams streams;
      streams.closed = 1;
      const RunResult run = runBinary(dir.path(), set.answers, streams);
      // Closed output counts as no loss, hence status 0, unlike the failing outputs tested below.
      EXPECT_EQ(run.exitStatus, 0);
      EXPECT_EQ(run.err, "");
      expectFolder(dir.path(), golden(set.golden));
    }
  }
  SCOPED_TRACE("standard input closed: it is empty");
  ScratchDir dir;
  BinaryStreams streams;
  streams.closed = 0;
  // The answers are passed although nothing can deliver them: the console must show an invalid
  // menu choice, and the folder must stay empty.
  const RunResult run = runBinary(dir.path(), kTypicalSmithingAnswers, streams);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, std::string(kMenu) + "Not a valid Menu ID.\n");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(snapshot(dir.path()).empty());
}

using Output = BinaryStreams::Output;

TEST(LostStandardOutput, EverySetIsStillWrittenWholeAndTheLossIsToldOnce) {
  struct Loss {
    Output output;
    std::string_view name;
    std::string reason;
  };
  // Writing to a pipe without a reader raises SIGPIPE on POSIX, which by default ends the process.
  // Status 1 with a complete set means that the tool has to outlive it.
  std::vector<Loss> losses = {
      {Output::closedPipe, "a pipe without a reader", reasonOf(std::errc::broken_pipe)}};
  if (kHasSymlinkFixtures) {
    losses.push_back({Output::fullDevice, "/dev/full", reasonOf(std::errc::no_space_on_device)});
  }
  for (const SetRun& set : sets()) {
    for (const Loss& loss : losses) {
      SCOPED_TRACE(std::string(set.golden) + ", standard output " + std::string(loss.name));
      ScratchDir dir;
      BinaryStreams streams;
      streams.output = loss.output;
      const RunResult run = runBinary(dir.path(), set.answers, streams);
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.err, "tinkery: cannot write standard output: " + loss.reason + "\n");
      expectFolder(dir.path(), golden(set.golden));
    }
  }
}

TEST(UnreadableStandardInput, IsToldAndWritesNothing) {
  if (!kHasSymlinkFixtures) GTEST_SKIP() << "a directory cannot be standard input here";
  ScratchDir dir;
  // A second folder serves as input, so the one the tool runs in stays empty for the last check.
  ScratchDir folderAsInput;
  BinaryStreams streams;
  streams.input = folderAsInput.path();
  const RunResult run = runBinary(dir.path(), "", streams);
  // The console is the same as for empty input, but the status is 1: a failed read must not pass
  // for an ordinary end of input.
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out, std::string(kMenu) + "Not a valid Menu ID.\n");
  EXPECT_EQ(run.err, "tinkery: cannot read standard input: Is a directory\n");
  EXPECT_TRUE(snapshot(dir.path()).empty());
}

TEST(FailedScriptFile, StopsCopyingAnEventsFileThatNeverEnds) {
  if (!kHasSymlinkFixtures) GTEST_SKIP() << "no /dev/full or /dev/zero here";
  const std::vector<SetRun> runs = sets();
  struct Case {
    const SetRun& set;
    std::string scriptFile;
    std::string eventsFile;
  };
  const Case cases[] = {
      {runs[0], "item_armors.scp", "events-armors.ini"},
      {runs[0], "item_weapons.scp", "events-weapons.ini"},
      {runs[1], "item_weapons.scp", "events-weapons.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.set.golden) + ": " + c.scriptFile);
    ScratchDir dir;
    auto expected = golden(c.set.golden);
    expected[c.scriptFile] = place(Fixture::fullDevice, dir, c.scriptFile);
    // Zero bytes bring neither an end of file nor the 0x1A that ends an events file, so the copy
    // can stop only because its output has failed.
    fs::create_symlink("/dev/zero", dir / c.eventsFile);  // an events file that never ends
    expected[c.eventsFile] = "-> /dev/zero";
    BinaryStreams streams;
    streams.limit = std::chrono::seconds(20);
    const RunResult run = runBinary(dir.path(), c.set.answers, streams);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "tinkery: cannot write " + c.scriptFile + ": " +
                           reasonOf(std::errc::no_space_on_device) + "\n");
    expectFolder(dir.path(), expected);
  }
}

// Told before the menu, so that no answer is typed in vain; the dialogue
// goes on as ever. Root may write any folder of a disk that takes writes,
// so a run of the tests as root runs the tool as nobody in a folder of
// root's.
TEST(UnwritableFolder, IsToldBeforeTheMenuAndTheDialogueGoesOn) {
#ifdef _WIN32
  GTEST_SKIP() << "no folder can be kept from the tests' own account here";
#else
  constexpr uid_t kNobody = 65534;
  // Permission bits do not hold root back, so root needs another account and a program to switch
  // to it. For other users the first test is false and neither lookup is made.
  if (::geteuid() == 0 && (::getpwuid(kNobody) == nullptr || !fs::exists("/usr/bin/setpriv"))) {
    GTEST_SKIP() << "as root, needs the account nobody and setpriv";
  }
  ScratchDir dir;
  // Called on the spot, so both ways of running end in one constant result and share the checks
  // below.
  const auto run = [&dir] {
    if (::geteuid() == 0) {
      return runProgram(dir.path(), "/usr/bin/setpriv",
                        {"--reuid=65534", "--regid=65534", "--clear-groups", TINKERY_BINARY});
    }
    // The owner's write permission is gone just for the run and is restored before the folder is
    // inspected and cleaned up.
    fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::remove);
    RunResult result = runBinary(dir.path(), "");
    fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::add);
    return result;
  }();
  // The warning alone does not make the run fail; neither does the invalid menu choice that the
  // empty input leads to.
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, std::string(kMenu) + "Not a valid Menu ID.\n");
  EXPECT_EQ(run.err,
            "tinkery: warning: this folder cannot be written (" +
                reasonOf(std::errc::permission_denied) +
                "): the files of a set cannot be made in it; start tinkery in a folder you can "
                "write\n");
  EXPECT_TRUE(snapshot(dir.path()).empty());
#endif
}

}  // namespace
}  // namespace tinkery::testing
