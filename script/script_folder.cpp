#include <cerrno>
#include <string>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include "script/script.h"

namespace tinkery::script {

// Size 0 becomes 1, since a zero-byte fread looks like end of file.
ScriptFolder::ScriptFolder(std::filesystem::path directory, dialogue::Diagnostics& diagnostics,
                           std::size_t eventsBlockSize)
    : directory_(std::move(directory)),
      diagnostics_(diagnostics),
      eventsBlockSize_(eventsBlockSize == 0 ? 1 : eventsBlockSize) {}

std::filesystem::path ScriptFolder::pathOf(std::string_view fileName) const {
  return directory_ / std::filesystem::path(fileName);
}

std::error_code ScriptFolder::creationError() const {
  errno = 0;
#ifdef _WIN32
  // Windows tells a folder's rights only to a try: a file made new, which
  // goes again as it is closed. One of that name already there tells nothing.
  const std::filesystem::path probe =
      directory_ / ("tinkery-" + std::to_string(_getpid()) + ".tmp");
  const int descriptor =
      _wopen(probe.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
  if (descriptor >= 0) {
    _close(descriptor);
    return {};
  }
  if (errno == EEXIST) return {};
#else
  // The folder as the account may change it: a read-only mount, its mode,
  // an access list.
  if (access(directory_.c_str(), W_OK | X_OK) == 0) return {};
#endif
  return dialogue::systemError(errno);
}

}  // namespace tinkery::script
