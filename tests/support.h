// Test support: scratch directories, whole-file bytes, runs of the tool
// (in process and as the built binary) and byte comparisons that show CR.
#ifndef TINKERY_TESTS_SUPPORT_H_
#define TINKERY_TESTS_SUPPORT_H_

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue/dialogue.h"
#include "disk/disk.h"
#include "testing/memory_console.h"

namespace tinkery::testing {

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / name; }

 private:
  fs::path path_;
};

// The path below a root that `text` names, for fixtures: a text that is
// none throws std::invalid_argument.
disk::RelPath rel(std::string_view text);

// A disk call's value into `value` (emptied on a failure), and its error:
// the one-line form of the checks that compare a call's error.
template <typename T>
std::error_code gave(disk::Result<T> result, T& value) {
  value = result ? std::move(*result) : T();
  return result.error();
}
// The same for a lock: the lock and whether its file was there already.
inline std::error_code gave(disk::Result<disk::Locked> result, std::unique_ptr<disk::Lock>& lock,
                            bool& wasLeft) {
  disk::Locked locked;
  const std::error_code error = gave(std::move(result), locked);
  lock = std::move(locked.lock);
  wasLeft = locked.wasLeft;
  return error;
}
// The same for Disk::holds: whether the file holds the bytes, and its status.
inline std::error_code gave(disk::Result<disk::Compared> result, bool& same, disk::Status& seen) {
  disk::Compared compared;
  const std::error_code error = gave(std::move(result), compared);
  same = compared.same;
  seen = compared.seen;
  return error;
}

std::string readBytes(const fs::path& file);
void writeBytes(const fs::path& file, std::string_view bytes);

// Every entry of `directory` by name: a regular file's bytes, "<dir>" for
// a directory, "-> target" for a symlink.
std::map<std::string, std::string> snapshot(const fs::path& directory);
// The same for every entry under `root`, by its path from there with '/'
// between names ("crafting/sm_blacksmith.scp").
std::map<std::string, std::string> snapshotTree(const fs::path& root);

// A path that is no name below the scripts folder (a folder given, a file
// of a set folder, a full path), from its text with '/' between names, as
// tinkery-add's messages show it: as written, and on Windows with '\\'
// between all of its names.
std::string shownPath(std::string_view text);

// What the tool says when a directory stands where a file is opened, on
// every platform.
inline constexpr std::string_view kDirectoryReason = "Is a directory";

// The words of the system's reason `error` as the running platform gives
// them, and so as both tools tell it: the C library's on POSIX ("No such
// file or directory"), the system's own on Windows (FormatMessageW's), of
// the Win32 error that tells it there: no_such_file_or_directory is a
// missing folder ("The system cannot find the path specified."), a file in
// one too; device_or_resource_busy a file another program holds. Tests
// compare the system's reasons through this alone.
std::string reasonOf(std::errc error);

// Symlinks (to /dev/full, or into a missing folder) as fault fixtures.
#ifdef _WIN32
inline constexpr bool kHasSymlinkFixtures = false;
#else
inline constexpr bool kHasSymlinkFixtures = true;
#endif

// Expects `actual` to hold exactly the entries of `expected` (as snapshot,
// snapshotTree or a MemoryDisk's snapshot gives them), each byte for byte.
void expectSameEntries(const std::map<std::string, std::string>& expected,
                       const std::map<std::string, std::string>& actual);
// The same for the entries of `directory`.
void expectFolder(const fs::path& directory, const std::map<std::string, std::string>& expected);

// A console over answers held in memory, with what it printed (out.text())
// and what it told (err.str()).
struct MemoryConsole {
  explicit MemoryConsole(std::string answers) : in(std::move(answers)) {}
  dialogue::MemoryInput in;
  dialogue::MemoryOutput out;
  std::ostringstream err;
  dialogue::Diagnostics diagnostics{err};
  dialogue::Console console{in, out, diagnostics};
};

struct RunResult {
  int exitStatus;
  std::string out;
  std::string err;
};

// runTinkery in this process, in `directory`, with `answers` as its input.
RunResult runInProcess(const fs::path& directory, std::string_view answers);

// Where the built binary's standard output goes, and what its standard
// input is, for runs whose own streams fail.
struct BinaryStreams {
  enum class Output {
    captured,    // a file, given back in RunResult::out
    closedPipe,  // a pipe whose read end is closed before the tool starts
    fullDevice,  // /dev/full: opened fine, every write refused
  };
  Output output = Output::captured;
  fs::path input;  // standard input opened from here; empty: the answers
  // A standard descriptor (0, 1 or 2) that the tool is started without, as
  // cron may start it (on Windows: without that standard handle); -1 for
  // none.
  int closed = -1;
  // A run that has not ended by then is killed, and the test fails.
  std::chrono::seconds limit{60};
};

// The built binary, started in `directory` with `answers` on standard input.
// Its console output is given with LF line ends (see fromConsole). Windows
// has no /dev/full and no directory as standard input.
RunResult runBinary(const fs::path& directory, std::string_view answers,
                    const BinaryStreams& streams = {});

// Any program, started in `directory` with `arguments` and an empty
// standard input. Its standard output is given as it was written, byte for
// byte; its standard error with LF line ends (see fromConsole).
RunResult runProgram(const fs::path& directory, const fs::path& program,
                     const std::vector<std::string>& arguments,
                     std::chrono::seconds limit = std::chrono::seconds{60});
// The same with its standard output as `streams` asks (their input is
// ignored: it is empty).
RunResult runProgram(const fs::path& directory, const fs::path& program,
                     const std::vector<std::string>& arguments, const BinaryStreams& streams);

// A set folder `name` in `directory`, written by the built tinkery.
void makeSet(const fs::path& directory, const std::string& name, std::string_view answers);

// A copy of tinkery-add's fixture tree as `directory`/tree.
fs::path copyFixture(const fs::path& directory);
// Copies the set folders `names` of `sets` into `directory`, each under its name.
void copySets(const fs::path& sets, const fs::path& directory,
              std::initializer_list<const char*> names);

// Console bytes of the built binary with LF line ends. On Windows the
// console's line end is CR LF, and this checks that every line has it.
std::string fromConsole(std::string_view bytes);

// The folder of expected files named `name`.
fs::path goldenDir(std::string_view name);
// Its entries, as snapshot gives them.
std::map<std::string, std::string> golden(std::string_view name);

// Bytes with CR, LF and unprintables made visible, for failure messages.
std::string visible(std::string_view bytes);

// Passes when the bytes are equal; otherwise names the first differing line.
::testing::AssertionResult sameBytes(std::string_view expected, std::string_view actual);

// Splits on CR LF; a trailing piece without CR LF is the last element.
std::vector<std::string> crlfLines(std::string_view bytes);

// A script file cut at its "[...]" section lines: each section's identifier
// (what stands between the first space and "]") and the lines that follow.
struct Section {
  std::string kind;  // ITEMDEF, SKILLMENU, REGIONRESOURCE
  std::string identifier;
  std::vector<std::string> lines;
  // The value of the first "key=" line, or "" when there is none.
  std::string value(std::string_view key) const;
};
std::vector<Section> sections(std::string_view bytes);

}  // namespace tinkery::testing

#endif  // TINKERY_TESTS_SUPPORT_H_
