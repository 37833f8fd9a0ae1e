// The Win32 file system: wide paths, made full as GetFullPathNameW reads
// them and given the \\?\ prefix so that paths longer than MAX_PATH work,
// and only the W functions.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "disk/disk.h"
#include "disk/windows_lock.h"

namespace tinkery::disk {

namespace {

// The generic error that each system error is, where one fits, so that
// callers compare it with std::errc as on POSIX; one not here is the
// system's own. The first code of each generic error is the one
// systemErrorOf gives for it.
struct GenericError {
  DWORD code;
  std::errc generic;
};
constexpr GenericError kGenericErrors[] = {
    {ERROR_PATH_NOT_FOUND, std::errc::no_such_file_or_directory},
    {ERROR_FILE_NOT_FOUND, std::errc::no_such_file_or_directory},
    {ERROR_INVALID_DRIVE, std::errc::no_such_file_or_directory},
    {ERROR_BAD_NETPATH, std::errc::no_such_file_or_directory},
    {ERROR_BAD_NET_NAME, std::errc::no_such_file_or_directory},
    {ERROR_FILE_EXISTS, std::errc::file_exists},
    {ERROR_ALREADY_EXISTS, std::errc::file_exists},
    {ERROR_ACCESS_DENIED, std::errc::permission_denied},
    {ERROR_SHARING_VIOLATION, std::errc::device_or_resource_busy},
    {ERROR_LOCK_VIOLATION, std::errc::device_or_resource_busy},
    {ERROR_DIR_NOT_EMPTY, std::errc::directory_not_empty},
    {ERROR_DIRECTORY, std::errc::not_a_directory},
    {ERROR_DISK_FULL, std::errc::no_space_on_device},
    {ERROR_HANDLE_DISK_FULL, std::errc::no_space_on_device},
    {ERROR_WRITE_PROTECT, std::errc::read_only_file_system},
    {ERROR_NOT_SAME_DEVICE, std::errc::cross_device_link},
    // What CreateHardLinkW gives on a volume without hard links (FAT,
    // exFAT, some shares), and where a file has as many names as it may.
    {ERROR_NOT_SUPPORTED, std::errc::not_supported},
    {ERROR_INVALID_FUNCTION, std::errc::function_not_supported},
    {ERROR_TOO_MANY_LINKS, std::errc::too_many_links},
    {ERROR_FILENAME_EXCED_RANGE, std::errc::filename_too_long},
    {ERROR_INVALID_NAME, std::errc::invalid_argument},
    {ERROR_BAD_PATHNAME, std::errc::invalid_argument},
    {ERROR_CANT_RESOLVE_FILENAME, std::errc::too_many_symbolic_link_levels},
    {ERROR_NOT_ENOUGH_MEMORY, std::errc::not_enough_memory},
    {ERROR_OUTOFMEMORY, std::errc::not_enough_memory},
    {ERROR_BROKEN_PIPE, std::errc::broken_pipe},
    {ERROR_NO_DATA, std::errc::broken_pipe},
    {ERROR_PIPE_NOT_CONNECTED, std::errc::broken_pipe},
};

// The system's errors in its own words, in the user's language, as
// FormatMessageW gives them; each compares equal to its generic error.
class SystemWords : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }

  std::string message(int value) const override {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(value), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words = length > 0 ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    // The system's texts end with a line end.
    words.erase(words.find_last_not_of(L"\r\n ") + 1);
    if (words.empty()) return "Unknown error " + std::to_string(value);
    return utf8Of(fs::path(words));
  }

  std::error_condition default_error_condition(int value) const noexcept override {
    for (const auto& [code, generic] : kGenericErrors) {
      if (code == static_cast<DWORD>(value)) return std::make_error_condition(generic);
    }
    return {value, *this};
  }
};

std::error_code lastError() { return windowsError(GetLastError()); }

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "\\.\" or "\\?\" with either slash: a device path, named from the
// system's root of devices.
bool hasDevicePrefix(const std::wstring& text) {
  return text.size() >= 4 && isSeparator(text[0]) && isSeparator(text[1]) &&
         (text[2] == L'.' || text[2] == L'?') && isSeparator(text[3]);
}

// "C:\..." or "C:/...": a drive and a path from its root.
bool isDrivePath(std::wstring_view text) {
  return text.size() >= 3 &&
         ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z')) &&
         text[1] == L':' && isSeparator(text[2]);
}

// "UNC\" with either slash, in any case: after a device prefix, a share.
bool isUncDevice(std::wstring_view text) {
  return text.size() >= 4 && CompareStringOrdinal(text.data(), 3, L"UNC", 3, TRUE) == CSTR_EQUAL &&
         isSeparator(text[3]);
}

// The names of `text` from `from` on, split at either slash, empty ones
// dropped.
std::vector<std::wstring> namesFrom(const std::wstring& text, std::size_t from) {
  std::vector<std::wstring> names;
  std::size_t begin = from;
  while (begin < text.size()) {
    std::size_t end = begin;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    if (end > begin) names.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return names;
}

// What GetFullPathNameW makes of `text`; "" when it refuses it.
std::wstring fullPathName(const std::wstring& text) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size =
        GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size == 0) return {};
    if (size < full.size()) {
      full.resize(size);
      return full;
    }
    full.resize(size);
  }
}

// Where the names of `given` begin that a file or folder may have: after
// its drive, share or the device its prefix names.
std::size_t firstNameOf(const std::wstring& given) {
  // The end of the name that begins at `at`, and its separator.
  const auto afterName = [&given](std::size_t at) {
    while (at < given.size() && !isSeparator(given[at])) ++at;
    return std::min(at + 1, given.size());
  };
  if (hasDevicePrefix(given)) {
    const std::wstring_view rest = std::wstring_view(given).substr(4);
    if (isUncDevice(rest)) return afterName(afterName(8));
    return afterName(4);
  }
  if (given.size() >= 2 && isSeparator(given[0]) && isSeparator(given[1])) {
    return afterName(afterName(2));
  }
  if (given.size() >= 2 && given[1] == L':') return 2;
  return 0;
}

// A "\\?\" path as the system reads it: its names as they stand, but that
// '/' is read as '\' (no name holds either) and "." and ".." are dropped,
// ".." with the name before it (never the drive, device or share).
std::wstring literalPath(const std::wstring& given) {
  const std::size_t first = firstNameOf(given);
  std::vector<std::wstring> kept = namesFrom(given.substr(0, first), 4);
  if (kept.empty()) return given;
  const std::size_t root = kept.size();
  for (const std::wstring& name : namesFrom(given, first)) {
    if (name == L"..") {
      if (kept.size() > root) kept.pop_back();
    } else if (name != L".") {
      kept.push_back(name);
    }
  }
  std::wstring text = L"\\\\?";
  for (const std::wstring& name : kept) text += L"\\" + name;
  // A drive's root keeps its separator: "\\?\C:" is the volume.
  if (kept.size() == 1 && isDrivePath(given.substr(4))) text += L'\\';
  return text;
}

// See Disk::fullPath. A path the system refuses is left as it is, for the
// call to refuse.
std::wstring fullPathOf(const std::wstring& given) {
  if (given.starts_with(L"\\\\?\\")) return literalPath(given);
  std::wstring text = given;
  if (hasDevicePrefix(given)) {
    const std::wstring rest = given.substr(4);
    if (isUncDevice(rest)) {
      text = L"\\\\" + rest.substr(4);
    } else if (isDrivePath(rest)) {
      text = rest;
    } else {
      // Another device, or a volume by its name: its path is made normal
      // from the device's own root.
      const std::wstring full = fullPathName(L"\\\\.\\" + rest);
      return full.size() < 4 ? given : L"\\\\?\\" + full.substr(4);
    }
  }
  std::wstring full = fullPathName(text);
  if (full.empty()) return given;
  // A name the system takes for a device ("\\.\aux") stays one.
  if (hasDevicePrefix(full)) return full;
  // A trailing separator stays only on a drive's root ("C:\").
  if (full.size() > 3 && full.back() == L'\\') full.pop_back();
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// `path` as the W functions take it: its full path (see Disk::fullPath).
// A name that Windows takes for a device is refused, not reached.
std::error_code wide(const fs::path& path, std::wstring& text) {
  text.clear();
  const std::wstring& given = path.native();
  for (const std::wstring& name : namesFrom(given, firstNameOf(given))) {
    if (isDeviceName(fs::path(name))) return deviceNameError(fs::path(name));
  }
  text = fullPathOf(given);
  return {};
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  std::error_code close() {
    if (!valid()) return {};
    const bool closed = CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0;
    return closed ? std::error_code() : lastError();
  }

 private:
  HANDLE handle_;
};

// The largest piece one ReadFile or WriteFile is given.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

bool isLinkTag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

Identity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

class WindowsFile : public File {
 public:
  explicit WindowsFile(HANDLE handle) : handle_(handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info)) identity_ = identityOf(info);
  }

  std::error_code write(std::string_view bytes) override {
    if (!handle_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
    while (!bytes.empty()) {
      const auto piece = static_cast<DWORD>(std::min(bytes.size(), kMostPerCall));
      DWORD written = 0;
      if (!WriteFile(handle_.get(), bytes.data(), piece, &written, nullptr)) return lastError();
      if (written == 0) return std::make_error_code(std::errc::io_error);
      bytes.remove_prefix(written);
    }
    return {};
  }

  std::error_code sync() override {
    if (!handle_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
    return FlushFileBuffers(handle_.get()) ? std::error_code() : lastError();
  }

  std::error_code close() override { return handle_.close(); }

  // Windows files have no POSIX owner and mode to keep.
  std::error_code keepOwnerAndMode(const Status&) override {
    return handle_.valid() ? std::error_code()
                           : std::make_error_code(std::errc::bad_file_descriptor);
  }

  Identity identity() const override { return identity_; }

 private:
  Handle handle_;
  Identity identity_;
};

class WindowsLock : public Lock {
 public:
  WindowsLock(HANDLE handle, std::wstring path, bool shared)
      : handle_(handle), path_(std::move(path)), shared_(shared) {}

  // Marked for removal through the handle that holds it (no one else can
  // open it), so that the file goes as the handle closes. A shared lock's
  // handle may only read: it is closed, and the file removed by name when
  // no other handle holds it (another reader's refuses the removal, which
  // then leaves the file to it).
  std::error_code remove() override {
    if (!handle_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
    if (shared_) {
      if (const std::error_code error = handle_.close()) return error;
      if (!DeleteFileW(path_.c_str()) && GetLastError() != ERROR_SHARING_VIOLATION &&
          GetLastError() != ERROR_FILE_NOT_FOUND) {
        return lastError();
      }
      return {};
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    std::error_code error;
    if (!SetFileInformationByHandle(handle_.get(), FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
      error = lastError();
    }
    const std::error_code closeError = handle_.close();
    return error ? error : closeError;
  }

 private:
  Handle handle_;
  std::wstring path_;
  bool shared_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A piece reader of readWhole and compareWhole on `handle`.
auto readerOf(HANDLE handle) {
  return [handle](char* into, std::size_t room, std::size_t& got) {
    DWORD read = 0;
    if (!ReadFile(handle, into, static_cast<DWORD>(std::min(room, kMostPerCall)), &read, nullptr)) {
      return lastError();
    }
    got = read;
    return std::error_code();
  };
}

class WindowsDisk : public Disk {
 public:
  Result<std::vector<Entry>> list(const fs::path& root, const RelPath& folder) override {
    std::wstring at;
    if (const std::error_code error = wide(joinedPath(root, folder), at)) return error;
    const std::wstring pattern = at + (at.back() == L'\\' ? L"*" : L"\\*");
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      // Nothing matched: an empty folder (a drive's root has no "." entry).
      if (code == ERROR_FILE_NOT_FOUND) {
        const DWORD attributes = GetFileAttributesW(at.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          return std::vector<Entry>();
        }
      }
      return windowsError(code);
    }
    std::vector<Entry> entries;
    std::error_code error;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      Kind kind = Kind::file;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
          isLinkTag(found.dwReserved0)) {
        kind = Kind::link;
      } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        kind = Kind::folder;
      }
      entries.push_back({fs::path(name), kind});
    } while (FindNextFileW(search, &found));
    if (GetLastError() != ERROR_NO_MORE_FILES) error = lastError();
    FindClose(search);
    if (error) return error;
    sortByName(entries);
    return entries;
  }

  // The final path of what the handle reaches, in the "\\?\" form.
  Result<fs::path> resolve(const fs::path& root, const RelPath& path) override {
    std::wstring at;
    if (const std::error_code error = wide(joinedPath(root, path), at)) return error;
    Handle handle(CreateFileW(at.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) return lastError();
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
      const DWORD size = GetFinalPathNameByHandleW(
          handle.get(), final.data(), static_cast<DWORD>(final.size()), VOLUME_NAME_DOS);
      // wine says a buffer is too short with ERROR_MORE_DATA, not its size.
      if (size == 0 && GetLastError() == ERROR_MORE_DATA && final.size() < 0x10000) {
        final.resize(final.size() * 2);
        continue;
      }
      if (size == 0) return lastError();
      if (size < final.size()) {
        final.resize(size);
        break;
      }
      final.resize(size);
    }
    return fs::path(final);
  }

  // Without `followLinks`, a reparse point on the way from the root gives
  // Error::isLink, as below() finds it.
  Result<Status> status(const fs::path& root, const RelPath& path, bool followLinks) override {
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    std::wstring at;
    if (const std::error_code error =
            followLinks ? wide(joinedPath(root, path), at) : below(root, path, false, at)) {
      return error;
    }
    Handle handle(CreateFileW(at.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!handle.valid()) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY) {
        return Status();
      }
      return windowsError(code);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info)) return lastError();
    Status status;
    status.identity = identityOf(info);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!followLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
        isLinkTag(tag.ReparseTag)) {
      status.kind = Kind::link;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      status.kind = Kind::folder;
    } else if (GetFileType(handle.get()) == FILE_TYPE_DISK) {
      status.kind = Kind::file;
      status.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    } else {
      status.kind = Kind::other;
    }
    return status;
  }

  Result<Opened> openToRead(const fs::path& root, const RelPath& path) override {
    std::wstring at;
    if (const std::error_code error = wide(joinedPath(root, path), at)) return error;
    auto handle = std::make_shared<Handle>(
        CreateFileW(at.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!handle->valid()) return lastError();
    if (GetFileType(handle->get()) != FILE_TYPE_DISK) return make_error_code(Error::notRegularFile);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle->get(), &info)) return lastError();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return std::make_error_code(std::errc::is_a_directory);
    }
    return Opened{[handle](char* into, std::size_t room, std::size_t& got) {
                    return readerOf(handle->get())(into, room, got);
                  },
                  {Kind::file, identityOf(info),
                   (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow}};
  }

  // CREATE_NEW fails on any name that is there, a link too; the handle
  // shares reading only, so the file is renamed once it is closed.
  Result<std::unique_ptr<File>> createNew(const fs::path& root, const RelPath& path) override {
    std::wstring at;
    if (const std::error_code error = below(root, path, false, at)) return error;
    const HANDLE handle =
        CreateFileW(at.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return lastError();
    return std::unique_ptr<File>(std::make_unique<WindowsFile>(handle));
  }

  // MOVEFILE_WRITE_THROUGH waits only for a move across volumes, which
  // copies; syncFolder is what makes a rename on one volume last.
  std::error_code rename(const fs::path& root, const RelPath& from, const RelPath& to) override {
    std::wstring source;
    std::wstring target;
    if (const std::error_code error = below(root, from, false, source)) return error;
    if (const std::error_code error = below(root, to, false, target)) return error;
    const bool moved = MoveFileExW(source.c_str(), target.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    return moved ? std::error_code() : lastError();
  }

  // CreateHardLinkW would name a link itself, not where it leads: a link
  // at `from` is refused first.
  std::error_code link(const fs::path& fromRoot, const RelPath& from, const fs::path& root,
                       const RelPath& to) override {
    std::wstring source;
    std::wstring target;
    if (const std::error_code error = below(fromRoot, from, false, source)) return error;
    if (const std::error_code error = below(root, to, false, target)) return error;
    const Result<Status> at = status(fromRoot, from, false);
    if (!at) return at.error();
    if (at->kind == Kind::link) return make_error_code(Error::isLink);
    return CreateHardLinkW(target.c_str(), source.c_str(), nullptr) ? std::error_code()
                                                                    : lastError();
  }

  std::error_code remove(const fs::path& root, const RelPath& file) override {
    return changing(root, file, [](const wchar_t* at) { return DeleteFileW(at); });
  }

  std::error_code makeFolder(const fs::path& root, const RelPath& folder) override {
    return changing(root, folder, [](const wchar_t* at) { return CreateDirectoryW(at, nullptr); });
  }

  std::error_code removeFolder(const fs::path& root, const RelPath& folder) override {
    return changing(root, folder, [](const wchar_t* at) { return RemoveDirectoryW(at); });
  }

  // FlushFileBuffers of the folder's handle, which must be one that may
  // write; a folder that may only be read, or a file system that flushes no
  // folders (ERROR_INVALID_FUNCTION), leaves its entries to the file system.
  std::error_code syncFolder(const fs::path& root, const RelPath& folder) override {
    std::wstring path;
    if (const std::error_code error = below(root, folder, true, path)) return error;
    const auto open = [&](DWORD access) {
      return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    };
    Handle handle(open(GENERIC_WRITE));
    if (!handle.valid() && GetLastError() == ERROR_ACCESS_DENIED) {
      handle.close();
      Handle reading(open(GENERIC_READ));
      if (!reading.valid()) return lastError();
      return reading.close();
    }
    if (!handle.valid()) return lastError();
    if (!FlushFileBuffers(handle.get())) {
      const DWORD code = GetLastError();
      if (code != ERROR_ACCESS_DENIED && code != ERROR_INVALID_FUNCTION) return windowsError(code);
    }
    return handle.close();
  }

  // Opened as a rename over it would open it: for removal, sharing all.
  // Another program that holds it without sharing removal refuses that.
  std::error_code canReplace(const fs::path& root, const RelPath& file) override {
    std::wstring at;
    if (const std::error_code error = below(root, file, false, at)) return error;
    Handle handle(CreateFileW(at.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.valid()) {
      const DWORD code = GetLastError();
      return code == ERROR_FILE_NOT_FOUND ? std::error_code() : windowsError(code);
    }
    return handle.close();
  }

  // No account is taken here (workAsOwnerOf does nothing): a program cannot
  // give up its rights for another account's as a POSIX one does. What
  // stands between a run and another account's files is that every call
  // that makes, renames, removes or syncs below a root refuses a reparse
  // point (a link or a junction) on its way from the root (below()); reads
  // follow them.
  unsigned readers() const override { return 4; }
  bool linksAlwaysRemovable() const override { return false; }

  fs::path fullPath(const fs::path& path) const override { return fullPathOf(path.native()); }

  // A handle is the lock, and it goes when the process does (see
  // windows::lockFileAt).
  Result<Locked> lock(const fs::path& root, const RelPath& file, LockMode mode) override {
    std::wstring path;
    if (const std::error_code error = below(root, file, false, path)) return error;
    windows::LockedFile locked;
    if (const std::error_code error = windows::lockFileAt(path, mode, {}, locked)) return error;
    return Locked{std::make_unique<WindowsLock>(locked.handle, path, mode == LockMode::shared),
                  !locked.created};
  }

 private:
  // `path` below `root` as the W functions take it; Error::isLink when a
  // folder on its way from `root` (and `path` itself with `itself`) is a
  // reparse point. A missing folder is left to the call to report. A check
  // of the names just before the call, not a walk by handles.
  static std::error_code below(const fs::path& root, const RelPath& path, bool itself,
                               std::wstring& text) {
    std::wstring at;
    if (const std::error_code error = wide(root, at)) return error;
    if (const std::error_code error = wide(joinedPath(root, path), text)) return error;
    if (path.isRoot()) return {};
    const std::wstring names = pathOfUtf8(itself ? path.text() : path.parent().text()).native();
    for (const std::wstring& name : namesFrom(names, 0)) {
      if (at.back() != L'\\') at += L'\\';
      at += name;
      const DWORD attributes = GetFileAttributesW(at.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) return {};
      if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return make_error_code(Error::isLink);
    }
    return {};
  }

  // `call` on the path that a change of `path` reaches, its BOOL an error.
  template <typename Call>
  static std::error_code changing(const fs::path& root, const RelPath& path, Call call) {
    std::wstring at;
    if (const std::error_code error = below(root, path, false, at)) return error;
    return call(at.c_str()) ? std::error_code() : lastError();
  }
};

}  // namespace

namespace windows {

// An exclusive lock's handle shares nothing: no other run can open the file
// while it is held. A shared one reads and shares reading alone, so readers
// hold the file together and a writer's handle is refused while any of them
// does, and theirs while it does (ERROR_SHARING_VIOLATION: busy).
std::error_code lockFileAt(const std::wstring& path, LockMode mode,
                           const std::function<std::error_code()>& afterOpen, LockedFile& locked) {
  locked = {};
  const bool shared = mode == LockMode::shared;
  Handle handle(CreateFileW(path.c_str(),
                            shared ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE | DELETE,
                            shared ? FILE_SHARE_READ : 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  const DWORD code = GetLastError();
  if (!handle.valid()) return windowsError(code);
  const bool created = code != ERROR_ALREADY_EXISTS;
  BY_HANDLE_FILE_INFORMATION info{};
  std::error_code error = afterOpen ? afterOpen() : std::error_code();
  if (!error && !GetFileInformationByHandle(handle.get(), &info)) error = lastError();
  if (!error && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = make_error_code(Error::isLink);
  }
  if (error) {
    // Removed by name once closed, not by FILE_FLAG_DELETE_ON_CLOSE: a
    // lock file is to stay when a run holding it stops. Another run that
    // opened it meanwhile holds it without sharing removal, and keeps it.
    handle.close();
    if (created) DeleteFileW(path.c_str());
    return error;
  }
  locked = {handle.release(), created};
  return {};
}

}  // namespace windows

std::error_code windowsError(unsigned long code) {
  static const SystemWords words;
  return {static_cast<int>(code), words};
}

std::error_code systemErrorOf(std::errc error) {
  for (const auto& [code, generic] : kGenericErrors) {
    if (generic == error) return windowsError(code);
  }
  return std::make_error_code(error);
}

std::string accountName(std::uint64_t owner) { return std::to_string(owner); }

Disk& realDisk() {
  static WindowsDisk disk;
  return disk;
}

}  // namespace tinkery::disk

#endif  // _WIN32
