// The system's reasons in both tools, in the words of the platform they run
// on (the C library's on POSIX, the system's own on Windows), each still
// comparing equal to its std::errc; and a standard output whose reader has
// gone, told as a broken pipe.
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "dialogue/diagnostics.h"
#include "disk/disk.h"
#include "tests/expected_console.h"
#include "tests/support.h"

namespace tinkery::testing {
namespace {

const fs::path kAddBinary = TINKERY_ADD_BINARY;

#ifdef _WIN32
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

// A failed stdio call's errno, with the error the system left on Windows.
TEST(SystemReasons, AreTheSystemsWordsWhereTheyTellWhatErrnoTells) {
  struct Case {
    const char* name;
    int errorNumber;
    unsigned long lastError;  // what the failed call left, on Windows
    std::errc expected;
    std::string words;
    bool windowsOnly = false;
  };
  const Case cases[] = {
      {"a missing folder (ERROR_PATH_NOT_FOUND)", ENOENT, 3, std::errc::no_such_file_or_directory,
       reasonOf(std::errc::no_such_file_or_directory)},
      {"a pipe without a reader (ERROR_BROKEN_PIPE)", EPIPE, 109, std::errc::broken_pipe,
       reasonOf(std::errc::broken_pipe)},
      {"a pipe being closed, told as EINVAL (ERROR_NO_DATA)", EINVAL, 232, std::errc::broken_pipe,
       reasonOf(std::errc::broken_pipe), true},
      {"a pipe with no process at its end, told as EINVAL (ERROR_PIPE_NOT_CONNECTED)", EINVAL, 233,
       std::errc::broken_pipe, reasonOf(std::errc::broken_pipe), true},
      {"a pipe without a reader, told as EPIPE (ERROR_PIPE_NOT_CONNECTED)", EPIPE, 233,
       std::errc::broken_pipe, reasonOf(std::errc::broken_pipe)},
      // The system's error is another one than errno's: it is not told.
      {"a folder opened as a file (ERROR_ACCESS_DENIED)", EISDIR, 5, std::errc::is_a_directory,
       std::string(kDirectoryReason)},
      {"an invalid argument, the last error a missing file's", EINVAL, 2,
       std::errc::invalid_argument, std::make_error_code(std::errc::invalid_argument).message()},
      {"no errno at all", 0, 0, std::errc::io_error,
       std::make_error_code(std::errc::io_error).message()},
  };
  for (const Case& c : cases) {
    if (c.windowsOnly && !kOnWindows) continue;
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    SetLastError(c.lastError);
#endif
    const std::error_code error = dialogue::systemError(c.errorNumber);
    EXPECT_EQ(error, c.expected);
    EXPECT_EQ(error.message(), c.words);
  }
}

// The real disk's errors: the system's words, and the std::errc that the
// callers compare them with.
TEST(SystemReasons, OfTheRealDiskCompareWithTheirErrc) {
  ScratchDir scratch;
  writeBytes(scratch / "held", "held");
  struct Case {
    const char* name;
    std::error_code (*call)(const fs::path& scratch);
    std::errc expected;
    bool windowsOnly = false;
  };
  const Case cases[] = {
      {"a file in a missing folder, read",
       [](const fs::path& at) {
         std::string bytes;
         return gave(disk::realDisk().read(at / "missing" / "f", {}), bytes);
       },
       std::errc::no_such_file_or_directory},
      {"a missing folder, listed",
       [](const fs::path& at) {
         std::vector<disk::Entry> entries;
         return gave(disk::realDisk().list(at / "missing", {}), entries);
       },
       std::errc::no_such_file_or_directory},
      {"a file held by another program, read",
       [](const fs::path& at) {
         std::string bytes;
         return gave(disk::realDisk().read(at / "held", {}), bytes);
       },
       std::errc::device_or_resource_busy, true},
  };
#ifdef _WIN32
  // Held as an editor may hold it: shared with no one.
  const HANDLE held = CreateFileW((scratch / "held").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
#endif
  for (const Case& c : cases) {
    if (c.windowsOnly && !kOnWindows) continue;
    SCOPED_TRACE(c.name);
    const std::error_code error = c.call(scratch.path());
    EXPECT_EQ(error, c.expected) << error.message();
    EXPECT_EQ(error.message(), reasonOf(c.expected));
  }
#ifdef _WIN32
  CloseHandle(held);
#endif
}

// tinkery-add tells each reason in the platform's words: of a folder that
// is missing, which a status finds, and of a file another program holds.
TEST(SystemReasons, OfTinkeryAddAreThePlatformsWords) {
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  const fs::path tree = copyFixture(dir.path());
  const std::string missing = reasonOf(std::errc::no_such_file_or_directory);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {"a missing set folder",
       {"tree", "nosuch"},
       "tinkery-add: cannot read set folder nosuch: " + missing +
           "\ntinkery-add: nothing was changed\n"},
      {"a missing scripts folder",
       {"nosuch", "fire"},
       "tinkery-add: cannot read scripts folder nosuch: " + missing +
           "\ntinkery-add: nothing was changed\n"},
      {"a missing scripts folder, listed",
       {"--list", "nosuch"},
       "tinkery-add: cannot read scripts folder nosuch: " + missing + "\n"},
  };
  const auto before = snapshotTree(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = runProgram(dir.path(), kAddBinary, c.arguments);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(snapshotTree(dir.path()), before);
  }
#ifdef _WIN32
  SCOPED_TRACE("the table script held by another program");
  const HANDLE held = CreateFileW((tree / "scripts.scp").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const RunResult run = runProgram(dir.path(), kAddBinary, {"tree", "fire"});
  CloseHandle(held);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "tinkery-add: cannot read scripts.scp: " +
                         reasonOf(std::errc::device_or_resource_busy) +
                         "\ntinkery-add: nothing was changed\n");
  EXPECT_EQ(snapshotTree(dir.path()), before);
#endif
}

// A listing whose standard output is lost: the reader of a pipe that has
// gone on Windows (on POSIX the pipe's signal ends the run, as it ends any
// program's), a full device on Linux.
TEST(SystemReasons, OfALostStandardOutputAreToldByTinkeryAdd) {
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  copyFixture(dir.path());
  ASSERT_EQ(runProgram(dir.path(), kAddBinary, {"tree", "fire"}).exitStatus, 0);
  BinaryStreams streams;
  std::string reason;
  if (kOnWindows) {
    streams.output = BinaryStreams::Output::closedPipe;
    reason = reasonOf(std::errc::broken_pipe);
  } else {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    streams.output = BinaryStreams::Output::fullDevice;
    reason = reasonOf(std::errc::no_space_on_device);
  }
  const RunResult run = runProgram(dir.path(), kAddBinary, {"--list", "tree"}, streams);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "tinkery-add: cannot write standard output: " + reason + "\n");
}

}  // namespace
}  // namespace tinkery::testing
