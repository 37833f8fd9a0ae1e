#include <cerrno>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "script/script.h"

namespace tinkery::script {
namespace {

constexpr char kEndOfText = '\x1A';  // Ctrl-Z: what follows it is not content

// Opens the events file for reading; a missing one is created empty first.
// Returns nullptr, with the failure told, when neither works.
std::FILE* openEvents(ScriptFolder& folder, std::string_view eventsFileName) {
  const std::string path = folder.pathOf(eventsFileName).string();
  errno = 0;
  std::FILE* events = std::fopen(path.c_str(), "rb");
  if (events != nullptr) return events;
  if (errno != ENOENT) {
    folder.diagnostics().cannot("read", eventsFileName,
                                dialogue::openError(errno, folder.pathOf(eventsFileName)));
    return nullptr;
  }
  // "ab" creates the file but never empties one that appeared meanwhile.
  errno = 0;
  std::FILE* created = std::fopen(path.c_str(), "ab");
  if (created == nullptr) {
    folder.diagnostics().cannot("create", eventsFileName, dialogue::systemError(errno));
    return nullptr;
  }
  std::fclose(created);
  errno = 0;
  events = std::fopen(path.c_str(), "rb");
  if (events == nullptr) {
    folder.diagnostics().cannot("read", eventsFileName, dialogue::systemError(errno));
  }
  return events;
}

// True when both streams are open on one file: a link to it, by name or by
// a second name for the same data, is still that file.
bool sameFile(std::FILE* first, std::FILE* second) {
#ifdef _WIN32
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  const auto handleOf = [](std::FILE* file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  };
  if (!GetFileInformationByHandle(handleOf(first), &a) ||
      !GetFileInformationByHandle(handleOf(second), &b)) {
    return false;
  }
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
#else
  struct stat a {};
  struct stat b {};
  if (fstat(fileno(first), &a) != 0 || fstat(fileno(second), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
#endif
}

// Copies the bytes from `from` to `end` into `out`, each LF that no CR
// precedes made CR LF, and returns where the copy ends: `out` has room for
// twice as many bytes. `afterCarriageReturn` tells whether a CR came just
// before `from`, and is left telling whether one ends the copy.
char* withCrLf(const char* from, const char* end, char* out, bool& afterCarriageReturn) {
  while (from < end) {
    const auto* lineFeed =
        static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
    const char* spanEnd = lineFeed != nullptr ? lineFeed : end;
    std::memcpy(out, from, static_cast<std::size_t>(spanEnd - from));
    out += spanEnd - from;
    if (spanEnd > from) afterCarriageReturn = spanEnd[-1] == '\r';
    if (lineFeed == nullptr) break;
    if (!afterCarriageReturn) *out++ = '\r';
    *out++ = '\n';
    afterCarriageReturn = false;
    from = lineFeed + 1;
  }
  return out;
}

}  // namespace

void ScriptWriter::includeEvents(std::string_view eventsFileName) {
  if (events_ == EventsState::failed) return;
  if (state_ == State::good && eventsKept_ && eventsKeptName_ == eventsFileName) {
    writeBytes(std::string_view(eventsCopy_.get(), *eventsKept_));
    return;
  }
  std::FILE* events = openEvents(*folder_, eventsFileName);
  if (events == nullptr) {
    events_ = EventsState::failed;
    return;
  }
  events_ = EventsState::good;
  // Copying a file into itself would read what it has just appended, until
  // the disk is full.
  if (state_ == State::good && sameFile(events, file_)) {
    folder_->diagnostics().cannot("read", eventsFileName, "input file is output file");
    events_ = EventsState::failed;
  } else if (state_ == State::good) {
    // The copy reads in blocks of its own; a stdio buffer would only add a copy.
    std::setvbuf(events, nullptr, _IONBF, 0);
    copyEvents(events, eventsFileName);
  }
  std::fclose(events);
}

// Reads the file in blocks and writes each translated block in one piece:
// an LF that no CR precedes becomes CR LF, which is what reading CR LF as LF
// and writing every LF as CR LF comes to. A CR that ends one block and an LF
// that starts the next are still a pair. Spans between line feeds are
// copied whole, so long files cost little more than a plain copy. When the
// content ends within the first block (the file is no longer, or a 0x1A
// stands in it), its translation is kept for the next include.
void ScriptWriter::copyEvents(std::FILE* events, std::string_view eventsFileName) {
  // Made once per script file and left uninitialised: the pages a small
  // events file never reaches are never touched.
  const std::size_t blockSize = folder_->eventsBlockSize();
  if (!eventsBlock_) {
    eventsBlock_ = std::make_unique_for_overwrite<char[]>(blockSize);
    eventsCopy_ = std::make_unique_for_overwrite<char[]>(2 * blockSize);
  }
  eventsKept_.reset();
  const auto keep = [&](std::size_t length) {
    eventsKept_ = length;
    eventsKeptName_ = eventsFileName;
  };
  bool afterCarriageReturn = false;
  std::size_t blocks = 0;
  std::size_t translated = 0;
  for (;;) {
    errno = 0;
    const std::size_t count = std::fread(eventsBlock_.get(), 1, blockSize, events);
    if (count == 0) {
      if (std::ferror(events) != 0) {
        folder_->diagnostics().cannot("read", eventsFileName, dialogue::systemError(errno));
        events_ = EventsState::failed;
      } else if (blocks <= 1) {
        keep(translated);
      }
      return;
    }
    ++blocks;
    const char* const begin = eventsBlock_.get();
    const char* end = begin + count;
    const auto* stop = static_cast<const char*>(std::memchr(begin, kEndOfText, count));
    if (stop != nullptr) end = stop;
    char* const out = eventsCopy_.get();
    translated = static_cast<std::size_t>(withCrLf(begin, end, out, afterCarriageReturn) - out);
    writeBytes(std::string_view(eventsCopy_.get(), translated));
    // A refused write ends the copy: an events file may never end.
    if (state_ != State::good) return;
    if (stop != nullptr) {
      if (blocks == 1) keep(translated);
      return;
    }
  }
}

}  // namespace tinkery::script
