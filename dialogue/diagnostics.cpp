/*
 * Turns failures and odd answers into single lines on the diagnostics stream, and error numbers
 * into codes with a reason to print. Both forms of failure set one flag that stays set, while a
 * warning leaves it alone; all three end in the same flushed write. openError first corrects the
 * number for a folder, then hands it to systemError, which chooses between the system's own error
 * and the generic one.
 */
#include "dialogue/diagnostics.h"

#include <cerrno>
#include <ostream>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "disk/disk.h"
#endif

namespace tinkery::dialogue {

std::error_code systemError(int errorNumber) {
#ifdef _WIN32
  // The C runtime's errno is made from the system's error, which the call
  // that failed left as the thread's last error.
  const std::error_code system = disk::windowsError(GetLastError());
  // This goes before the general match, because EINVAL does not equal a broken pipe there and
  // would be returned as a plain invalid argument.
  if (system == std::errc::broken_pipe && (errorNumber == EINVAL || errorNumber == EPIPE)) {
    return disk::windowsError(ERROR_BROKEN_PIPE);
  }
  if (errorNumber != 0 && system == std::error_condition(errorNumber, std::generic_category())) {
    return system;
  }
#endif
  // An error number of 0 would make a code that tests as no error, so it becomes io_error.
  return {errorNumber != 0 ? errorNumber : static_cast<int>(std::errc::io_error),
          std::generic_category()};
}

std::error_code openError(int errorNumber, const std::filesystem::path& path) {
#ifdef _WIN32
  if (errorNumber == EACCES) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      errorNumber = EISDIR;
    }
  }
#else
  (void)path;
#endif
  return systemError(errorNumber);
}

std::string shownWord(std::string_view word) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (const char c : word) {
    // A plain char may be signed, and a byte such as 0xE9 would then be negative and index outside
    // kHex. As unsigned, 0x1B gives the digits 1 and b, shown as \x1b.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    }
  }
  return shown;
}

void Diagnostics::cannot(std::string_view action, std::string_view subject,
                         std::string_view reason) {
  anyFailure_ = true;
  std::string text = "cannot ";
  text.append(action).append(" ").append(subject).append(": ").append(reason);
  tell(text);
}

void Diagnostics::failure(std::string_view text) {
  anyFailure_ = true;
  tell(text);
}

void Diagnostics::warning(std::string_view text) { tell("warning: " + std::string(text)); }

void Diagnostics::tell(std::string_view text) {
  stream_ << "tinkery: " << text << '\n' << std::flush;
}

}  // namespace tinkery::dialogue
