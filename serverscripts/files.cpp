/*
 * Reads files whole, lists folders for scripts, and turns paths into UTF-8 text and back. Windows
 * and the other platforms have their own code for listing and reading, behind the same functions.
 * listFolder tells a missing folder (false, no reason) from one that cannot be listed (false with
 * a reason), and scriptsIn relies on that difference. scriptsIn gives the sorted names of one
 * folder, while scriptsUnder walks a whole tree in no set order.
 */
#include "serverscripts/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "serverscripts/script_text.h"

namespace tinkery::serverscripts {

namespace {

// One name of a folder, and what it is.
struct FolderEntry {
  // The last part alone, without the folder; scriptsUnder joins it to the path it is walking.
  fs::path name;
  bool isFile = false;    // a file, or a link to one
  bool isFolder = false;  // a folder itself, not a link to one
};

#ifdef _WIN32
// The "\\?\" form of `path`: absolute, with backslashes between names, so that no
// length limit nor a '/' stands in the way.
std::wstring longForm(const fs::path& path) {
  std::wstring text = path.wstring();
  // Windows takes a path with this prefix literally: it neither turns '/' round nor resolves "."
  // and "..", so both are done here first.
  std::replace(text.begin(), text.end(), L'/', L'\\');
  if (text.starts_with(L"\\\\?\\")) return text;
  std::error_code error;
  const fs::path absolute = fs::absolute(fs::path(text), error);
  text = (error ? fs::path(text) : absolute).lexically_normal().wstring();
  // A network path needs its own form: \\server\share becomes \\?\UNC\server\share, while C:\x
  // becomes \\?\C:\x.
  if (text.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + text.substr(2);
  return L"\\\\?\\" + text;
}

// The names in `folder`; false and the reason when it cannot be listed, an
// empty reason when it is not there.
bool listFolder(const fs::path& folder, std::vector<FolderEntry>& entries, std::string& reason) {
  std::wstring pattern = longForm(folder);
  // A drive root ends in a backslash already and must not get a second one.
  if (!pattern.ends_with(L"\\")) pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      reason = std::system_category().message(static_cast<int>(error));
    }
    return false;
  }
  do {
    const std::wstring_view name = found.cFileName;
    // Without this, scriptsUnder would enter the same folder again and again.
    if (name == L"." || name == L"..") continue;
    const bool folderBit = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A link to a file counts as a file, but a link to a folder is neither, so a walk cannot be
    // led round in a circle.
    entries.push_back({fs::path(name), !folderBit, folderBit && !link});
  } while (FindNextFileW(search, &found));
  // Read before FindClose, which may set another error. FindNextFileW returns false both at the
  // end and on a fault, and only this code tells them apart.
  const DWORD error = GetLastError();
  FindClose(search);
  if (error == ERROR_NO_MORE_FILES) return true;
  reason = std::system_category().message(static_cast<int>(error));
  return false;
}
#else
bool listFolder(const fs::path& folder, std::vector<FolderEntry>& entries, std::string& reason) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) {
    if (error != std::errc::no_such_file_or_directory) reason = error.message();
    return false;
  }
  // When increment fails, the iterator becomes the end iterator, so the loop stops and `error` has
  // to be looked at afterwards.
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    std::error_code typeError;
    // The entry's type comes with the listing; only a link costs a stat.
    const bool link = it->is_symlink(typeError);
    // is_regular_file follows links, so a link to a file is a file. For a dangling link both tests
    // are false, and the entry is passed over without a message.
    entries.push_back({it->path().filename(), it->is_regular_file(typeError),
                       !link && it->is_directory(typeError)});
  }
  if (!error) return true;
  reason = error.message();
  return false;
}
#endif

}  // namespace

// The view leads into buffer_, so it holds only until the next read of the same reader or the
// reader's end. The buffer keeps its size between reads, which spares allocations when many files
// are read in turn.
std::optional<std::string_view> FileReader::read(const fs::path& file, std::string& reason) {
  std::size_t filled = 0;
#ifdef _WIN32
  std::FILE* in = _wfopen(longForm(file).c_str(), L"rb");
  if (in == nullptr) {
    reason = std::generic_category().message(errno);
    return std::nullopt;
  }
  // Unbuffered, since the bytes go straight into buffer_ and a second copy would gain nothing.
  std::setvbuf(in, nullptr, _IONBF, 0);
  for (;;) {
    if (buffer_.size() - filled < kBlock) buffer_.resize(filled + 4 * kBlock);
    const std::size_t got = std::fread(buffer_.data() + filled, 1, buffer_.size() - filled, in);
    filled += got;
    // fread gives 0 at the end and on a fault alike; ferror tells which it was.
    if (got == 0) break;
  }
  const bool failed = std::ferror(in) != 0;
  // Saved before fclose, which can change errno.
  const int readError = errno;
  std::fclose(in);
#else
  // A regular file reads short only at its end: one read(2) for most.
  const int in = ::open(file.c_str(), O_RDONLY);
  if (in < 0) {
    reason = std::generic_category().message(errno);
    return std::nullopt;
  }
  bool failed = false;
  int readError = 0;
  for (;;) {
    if (buffer_.size() - filled < kBlock) buffer_.resize(filled + 4 * kBlock);
    const std::size_t room = buffer_.size() - filled;
    const ssize_t got = ::read(in, buffer_.data() + filled, room);
    if (got < 0) {
      // A signal broke in before any byte was read, so the same read is tried again.
      if (errno == EINTR) continue;
      failed = true;
      readError = errno;
      break;
    }
    filled += static_cast<std::size_t>(got);
    // A file that fills the room exactly takes one more round, in which read gives 0 and ends the
    // loop.
    if (static_cast<std::size_t>(got) < room) break;
  }
  ::close(in);
#endif
  if (failed) {
    reason = std::generic_category().message(readError);
    return std::nullopt;
  }
  // The buffer is often larger than the file and may hold bytes of an earlier one, so the length
  // comes from `filled`.
  return std::string_view(buffer_.data(), filled);
}

bool readWholeFile(const fs::path& file, std::string& bytes, std::string& reason) {
  FileReader reader;
  const std::optional<std::string_view> read = reader.read(file, reason);
  if (!read) return false;
  // Copied, because the view dies with the local reader. After a failed read `bytes` is left as it
  // was.
  bytes.assign(*read);
  return true;
}

PathKind kindOf(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // A path whose status cannot be read counts as none too, so callers cannot tell it from a
  // missing one.
  if (status.type() == fs::file_type::not_found || error) return PathKind::none;
  if (fs::is_regular_file(status)) return PathKind::file;
  return fs::is_directory(status) ? PathKind::folder : PathKind::other;
}

std::string notAFolder(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // Tested before `error`, which can be set for a missing path as well; this way the words are the
  // same on each platform.
  if (status.type() == fs::file_type::not_found) return "No such file or directory";
  if (error) return error.message();
  return fs::is_directory(status) ? "" : "Not a directory";
}

bool isScriptName(const fs::path& name) {
  // "A.SCP" passes. A file named just ".scp" does not, as the standard library gives such a name
  // no extension.
  return equalsIgnoringCase(utf8Of(name.extension()), ".scp");
}

std::optional<std::vector<fs::path>> scriptsIn(const fs::path& folder, std::string& reason) {
  std::vector<FolderEntry> entries;
  // A missing folder is no failure: it leaves the reason empty and gives an empty list.
  if (!listFolder(folder, entries, reason) && !reason.empty()) return std::nullopt;
  std::vector<std::pair<std::string, fs::path>> found;  // UTF-8 name, name
  for (FolderEntry& entry : entries) {
    if (entry.isFile && isScriptName(entry.name)) {
      found.emplace_back(utf8Of(entry.name), std::move(entry.name));
    }
  }
  // Sorted by UTF-8 bytes, so the order does not depend on the file system: "B.scp" comes before
  // "a.scp".
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::path> names;
  names.reserve(found.size());
  for (auto& [key, name] : found) names.push_back(std::move(name));
  return names;
}

std::vector<fs::path> scriptsUnder(const fs::path& folder) {
  std::vector<fs::path> found;
  // The empty path stands for `folder` itself, so the paths found are relative to it.
  std::vector<fs::path> pending{fs::path()};
  while (!pending.empty()) {
    const fs::path below = std::move(pending.back());
    pending.pop_back();
    std::vector<FolderEntry> entries;
    std::string reason;
    // The result is not looked at: a folder that cannot be listed adds what was read of it, and
    // the walk goes on.
    listFolder(below.empty() ? folder : folder / below, entries, reason);
    for (const FolderEntry& entry : entries) {
      if (entry.isFolder) pending.push_back(below / entry.name);
      if (entry.isFile && isScriptName(entry.name)) found.push_back(below / entry.name);
    }
  }
  return found;
}

std::string utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string relativeText(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

fs::path pathOfUtf8(std::string_view text) {
  // Going through char8_t marks the bytes as UTF-8; a plain char string would be read in the code
  // page on Windows.
  return fs::path(std::u8string(text.begin(), text.end()));
}

fs::path joinedPath(const fs::path& folder, std::string_view relative) {
  fs::path path = pathOfUtf8(relative);
  path.make_preferred();
  return folder / path;
}

fs::path argumentPath(std::string_view text) {
#ifdef _WIN32
  // The longer prefix goes first, since it begins with the shorter one: \\?\UNC\server\share
  // becomes \\server\share. longForm puts the prefix back when a file is opened.
  if (text.starts_with("\\\\?\\UNC\\")) return pathOfUtf8("\\\\" + std::string(text.substr(8)));
  if (text.starts_with("\\\\?\\")) return pathOfUtf8(text.substr(4));
#endif
  return pathOfUtf8(text);
}

}  // namespace tinkery::serverscripts
