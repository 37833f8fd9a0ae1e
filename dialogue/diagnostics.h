// The run's record of failures, and its messages.
//
// One Diagnostics is owned by a run and shared by everything that can fail
// or warn in it: the console and the script folder. Each message is one
// line on the diagnostics stream (standard error), "tinkery: ...", flushed
// at once; standard output never carries them.
#ifndef TINKERY_DIALOGUE_DIAGNOSTICS_H_
#define TINKERY_DIALOGUE_DIAGNOSTICS_H_

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <system_error>

namespace tinkery::dialogue {

class Diagnostics {
 public:
  explicit Diagnostics(std::ostream& stream) : stream_(stream) {}
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

  // "tinkery: cannot {action} {subject}: {reason}"; the run has failed.
  void cannot(std::string_view action, std::string_view subject, std::string_view reason);
  void cannot(std::string_view action, std::string_view subject, std::error_code reason) {
    cannot(action, subject, reason.message());
  }
  // "tinkery: {text}"; the run has failed.
  void failure(std::string_view text);
  // "tinkery: warning: {text}"; a warning fails nothing.
  void warning(std::string_view text);

  // True once anything of the run failed.
  bool anyFailure() const { return anyFailure_; }

 private:
  void tell(std::string_view text);

  std::ostream& stream_;
  bool anyFailure_ = false;
};

// A word as a message shows it: every byte that is not printable ASCII as
// \xNN, so that an answer's bytes (terminal controls) never reach the
// diagnostics stream as they were typed.
std::string shownWord(std::string_view word);

// The reason a system call gave in `errorNumber` (errno), or an input/output
// error when it set none, as a failed stdio call may. On Windows it is the
// system's own error, in its own words (disk::windowsError), where that is
// what the C runtime told as `errorNumber`. A write to a pipe whose reader
// has gone, which the C runtime may tell as "Invalid argument" and the
// system as any of three errors, is a broken pipe there as on POSIX, told
// in the words of ERROR_BROKEN_PIPE.
std::error_code systemError(int errorNumber);

// Why opening the file at `path` failed with `errorNumber`: a folder at the
// path is told as one on every platform (Windows refuses to open a folder
// with "Permission denied").
std::error_code openError(int errorNumber, const std::filesystem::path& path);

}  // namespace tinkery::dialogue

#endif  // TINKERY_DIALOGUE_DIAGNOSTICS_H_
