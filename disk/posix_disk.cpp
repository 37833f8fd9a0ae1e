// The POSIX file system: plain system calls, every one retried on EINTR.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "disk/disk.h"
#include "disk/posix_lock.h"
#include "disk/real_disks.h"

namespace tinkery::disk {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

// A call's result as an error: none for 0.
std::error_code done(int result) { return result == 0 ? std::error_code() : lastError(); }

// Calls `call` again while it is interrupted by a signal.
template <typename Call>
auto retried(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

Kind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return Kind::file;
  if (S_ISDIR(mode)) return Kind::folder;
  if (S_ISLNK(mode)) return Kind::link;
  return Kind::other;
}

Identity identityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

Status statusOf(const struct stat& info) {
  Status status;
  status.kind = kindOf(info.st_mode);
  status.identity = identityOf(info);
  status.owner = static_cast<std::uint64_t>(info.st_uid);
  status.group = static_cast<std::uint64_t>(info.st_gid);
  status.mode = static_cast<std::uint32_t>(info.st_mode & 07777);
  if (status.kind == Kind::file) status.size = static_cast<std::uint64_t>(info.st_size);
  return status;
}

// Whether `name` ends with a separator, which makes the system follow a link
// at its last name whatever the flags say.
bool endsWithSeparator(std::string_view name) { return name.size() > 1 && name.back() == '/'; }

// Whether the link of status `link` may be followed: one of the account at
// work or of root.
std::error_code mayFollow(const struct stat& link) {
  const uid_t account = ::geteuid();
  if (link.st_uid == 0 || link.st_uid == account) return {};
  return foreignLinkError(link.st_uid, account);
}

// The same for a link at `name` in the folder `at`, its separators at the
// end aside. Anything but a link there is left to the call.
std::error_code mayFollow(int at, std::string_view name) {
  while (endsWithSeparator(name)) name.remove_suffix(1);
  const std::string bare(name);
  struct stat info {};
  if (::fstatat(at, bare.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) {
    return {};
  }
  return mayFollow(info);
}

// openat() of `name` in `at` with `flags`, following a link at `name` only
// as mayFollow() allows: the first try follows none, and only a link found
// there is looked at and, when allowed, opened through.
int openFollowing(int at, const char* name, int flags, std::error_code& refused) {
  refused.clear();
  if (endsWithSeparator(name)) {
    if ((refused = mayFollow(at, name))) return -1;
    return retried([&] { return ::openat(at, name, flags); });
  }
  const int fd = retried([&] { return ::openat(at, name, flags | O_NOFOLLOW); });
  if (fd >= 0 || (errno != ELOOP && errno != ENOTDIR)) return fd;
  const int error = errno;
  struct stat info {};
  if (::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) {
    errno = error;
    return -1;
  }
  if ((refused = mayFollow(info))) return -1;
  return retried([&] { return ::openat(at, name, flags); });
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  // Closes the one held and holds `fd` instead.
  void reset(int fd) {
    close();
    fd_ = fd;
  }
  std::error_code close() {
    if (fd_ < 0) return {};
    // The descriptor is gone even when close reports a failure: no retry.
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 || errno == EINTR ? std::error_code() : lastError();
  }

 private:
  int fd_;
};

// After an open of `name` in `folder` with O_NOFOLLOW failed with `error`:
// Error::isLink when a link stands there (ELOOP, or ENOTDIR with
// O_DIRECTORY), otherwise the failure as it was (a file on the way of a
// path is not_a_directory).
std::error_code openFailure(int folder, const char* name, int error) {
  if (error == ELOOP || error == ENOTDIR) {
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
      return make_error_code(Error::isLink);
    }
  }
  return {error, std::generic_category()};
}

// An entry of the account database, by number: false when there is none
// (or it cannot be read). getpwuid_r and getgrgid_r alike.
template <typename Record, typename Lookup>
bool lookUp(Lookup lookup, unsigned number, Record& entry, std::vector<char>& room) {
  room.resize(16384);
  for (;;) {
    Record* found = nullptr;
    const int error = lookup(number, &entry, room.data(), room.size(), &found);
    if (error == ERANGE && room.size() < (std::size_t{1} << 24)) {
      room.resize(room.size() * 2);
      continue;
    }
    return error == 0 && found != nullptr;
  }
}

std::string groupName(gid_t group) {
  struct group entry {};
  std::vector<char> room;
  return lookUp(::getgrgid_r, group, entry, room) ? std::string(entry.gr_name)
                                                  : std::to_string(group);
}

// Takes the user `user`, the group `group` and the supplementary groups of
// the account `name` (none: `group` alone) for good.
std::error_code becomeAccount(uid_t user, gid_t group, const char* name) {
  const int grouped = name != nullptr ? ::initgroups(name, group) : ::setgroups(1, &group);
  if (grouped != 0 || ::setgid(group) != 0 || ::setuid(user) != 0) return lastError();
  // setuid as root sets the saved user too: nothing is left to go back to.
  if (::setuid(0) == 0 || ::geteuid() != user || ::getuid() != user || ::getegid() != group) {
    return std::make_error_code(std::errc::operation_not_permitted);
  }
  return {};
}

// A create refused because the folder may not be written to.
bool isWriteRefused(int error) { return error == EACCES || error == EROFS || error == EPERM; }

class PosixFile : public File {
 public:
  PosixFile(int fd, Identity identity) : fd_(fd), identity_(identity) {}

  std::error_code write(std::string_view bytes) override {
    if (fd_.get() < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    while (!bytes.empty()) {
      const ssize_t written =
          retried([&] { return ::write(fd_.get(), bytes.data(), bytes.size()); });
      if (written < 0) return lastError();
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }

  std::error_code sync() override {
    if (fd_.get() < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    return retried([&] { return ::fsync(fd_.get()); }) == 0 ? std::error_code() : lastError();
  }

  std::error_code close() override { return fd_.close(); }

  std::error_code keepOwnerAndMode(const Status& like) override {
    if (fd_.get() < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    const auto owner = static_cast<uid_t>(like.owner);
    const auto group = static_cast<gid_t>(like.group);
    // The owner first: a change of owner may clear the set-id bits.
    if (::fchown(fd_.get(), owner, group) != 0) {
      if (errno != EPERM) return lastError();
      struct stat now {};
      if (::fstat(fd_.get(), &now) != 0) return lastError();
      if (now.st_uid != owner) return {EPERM, std::generic_category()};
      if (now.st_gid != group && ::fchown(fd_.get(), static_cast<uid_t>(-1), group) != 0) {
        return lastError();
      }
    }
    return ::fchmod(fd_.get(), static_cast<mode_t>(like.mode)) == 0 ? std::error_code()
                                                                    : lastError();
  }

  Identity identity() const override { return identity_; }

 private:
  Descriptor fd_;
  Identity identity_;
};

// A path as a call reaches it: a name in an open folder, or (no folder)
// the path as it was given, from the current folder.
struct Place {
  Descriptor folder{-1};
  std::string name;
  int at() const { return folder.get() < 0 ? AT_FDCWD : folder.get(); }
};

class PosixLock : public Lock {
 public:
  PosixLock(int fd, Place place, LockMode mode) : fd_(fd), place_(std::move(place)), mode_(mode) {}

  // Removed while still held, so that no other run takes a lock on a file
  // that is about to go (lock() checks that the file it locked is still there).
  // A reader first makes its lock exclusive, without waiting: one that
  // cannot is not the only holder, and leaves the file to the others.
  std::error_code remove() override {
    if (mode_ == LockMode::shared &&
        retried([&] { return ::flock(fd_.get(), LOCK_EX | LOCK_NB); }) != 0) {
      if (errno != EWOULDBLOCK && errno != EAGAIN) return lastError();
      return fd_.close();
    }
    std::error_code error;
    if (::unlinkat(place_.at(), place_.name.c_str(), 0) != 0) error = lastError();
    const std::error_code closeError = fd_.close();
    return error ? error : closeError;
  }

 private:
  Descriptor fd_;
  Place place_;
  LockMode mode_;
};

// Opens the regular file `name` of the folder `at` (AT_FDCWD: a path from
// the current folder) for reading and tells its size. Non-blocking and
// without a controlling terminal, so that opening a FIFO or a device
// returns at once; fstat then turns it away.
std::error_code openRegular(int at, const char* name, int& opened, Status& status) {
  std::error_code refused;
  Descriptor fd(openFollowing(at, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, refused));
  if (refused) return refused;
  if (fd.get() < 0) return lastError();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return lastError();
  if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(info.st_mode)) return make_error_code(Error::notRegularFile);
  status = statusOf(info);
  opened = fd.release();
  return {};
}

// The folders that lists opened, kept open by their full paths (a path
// from the current folder joined to that folder's own), so that a call on
// a name in one of them starts from the folder's
// descriptor: a deep tree is then not walked again from its top for every
// file, and its cost grows with its size, not with its depth times its
// size. A path reaches what the same path from the top would reach while
// no folder on the way is renamed or removed; every rename and folder
// removal of this disk forgets them all. They are kept only while a read
// scope is open (Disk::keepFoldersOpen), as the planner's reads are; every
// other call, and so every check of a run's commit, walks its path
// afresh. Only reads, lists and statuses start from them: what makes,
// renames or removes walks from its tree's root. Shared by the scan's
// threads.
class OpenFolders {
 public:
  using Held = std::shared_ptr<const Descriptor>;

  // Where a path is reached from: the kept folder that it names itself
  // (`exact`), else a kept folder and its last name, else (`at()` is
  // AT_FDCWD) the whole path; and the current folder it was looked up from.
  struct From {
    Held exact;
    Held folder;
    std::string name;
    Identity here;
    int at() const { return folder ? folder->get() : AT_FDCWD; }
  };

  // A full path is looked up as it stands; a path from the current folder
  // asks which folder that is, since it may have changed since its folders
  // were kept. The scan reads below a full path, and so asks nothing.
  From from(const std::string& text) const {
    From from{nullptr, nullptr, text, {}};
    if (!open_) return from;
    // A folder's path may end with separators; its name keeps them.
    const std::string_view given = keyOf(text);
    if (given.empty() || (given.front() != '/' && !currentFolder(from.here))) return from;
    const std::lock_guard<std::mutex> hold(mutex_);
    std::string joined;
    if (given.front() != '/') {
      if (!(from.here == here_) || hereText_.empty()) return from;
      joined = joinedText(hereText_, given);
    }
    const std::string_view names = joined.empty() ? given : std::string_view(joined);
    if (const auto kept = folders_.find(names); kept != folders_.end()) from.exact = kept->second;
    const std::size_t slash = names.rfind('/');
    if (slash == std::string::npos || slash == 0) return from;
    const std::string_view name = names.substr(slash + 1);
    if (name == "." || name == "..") return from;
    if (const auto kept = folders_.find(keyOf(names.substr(0, slash))); kept != folders_.end()) {
      from.folder = kept->second;
      from.name = text.substr(given.size() - name.size());
    }
    return from;
  }

  // Keeps `fd`, a folder opened at `folder`, looked up `from` the current
  // folder, and takes it over. A path from the current folder is kept by
  // its full path, while that folder stays current.
  void keep(std::string_view folder, const From& from, int fd) {
    Held held = std::make_shared<const Descriptor>(fd);
    folder = keyOf(folder);
    if (folder.empty() || !open_) return;
    const std::lock_guard<std::mutex> hold(mutex_);
    std::string key(folder);
    if (folder.front() != '/') {
      if (!(from.here == here_)) {
        folders_.clear();
        here_ = from.here;
        hereText_ = textOf(here_);
      }
      if (hereText_.empty()) return;
      key = joinedText(hereText_, folder);
    }
    if (folders_.size() >= room()) folders_.clear();
    folders_.insert_or_assign(std::move(key), std::move(held));
  }

  void forget() {
    const std::lock_guard<std::mutex> hold(mutex_);
    folders_.clear();
  }

  // Opens or closes the read scope; closing it forgets every folder. Called
  // while no other call runs, and so before any of the scan's threads: the
  // table of descriptors is made large enough here for every folder the
  // scope may keep and as many descriptors again.
  void scope(bool open) {
    open_ = open;
    if (open) {
      makeRoomFor(2 * room());
    } else {
      forget();
    }
  }

 private:
  static bool currentFolder(Identity& here) {
    struct stat info {};
    if (::stat(".", &info) != 0) return false;
    here = identityOf(info);
    return true;
  }

  // The full path of the current folder, of identity `here`; empty when it
  // cannot be told, or leads elsewhere by now.
  static std::string textOf(const Identity& here) {
    std::string text(256, '\0');
    while (::getcwd(text.data(), text.size()) == nullptr) {
      if (errno != ERANGE || text.size() > (std::size_t{1} << 20)) return {};
      text.resize(text.size() * 2);
    }
    text.resize(std::char_traits<char>::length(text.c_str()));
    struct stat info {};
    if (text.empty() || text.front() != '/' || ::stat(text.c_str(), &info) != 0 ||
        !(identityOf(info) == here)) {
      return {};
    }
    return text;
  }

  // A folder's path without the separators that end it.
  static std::string_view keyOf(std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    return folder;
  }

  // Grows the process's table of descriptors to hold `count` of them (as
  // far as its limit allows) by one duplicate at the top, closed at once:
  // the kernel grows the table for it, and never shrinks it. A table that
  // grows while other threads share it is copied, and the open that made it
  // grow waits until no thread can still see the old one, some tens of
  // milliseconds on a busy machine. A process started with descriptors 0-2
  // alone (by cron, systemd or CI; bash passes on a large table) has room
  // for 64. Where this fails the table just grows as it is filled.
  static void makeRoomFor(std::size_t count) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    if (limit.rlim_cur != RLIM_INFINITY) count = std::min<rlim_t>(count, limit.rlim_cur);
    const Descriptor some(retried([] { return ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (some.get() < 0 || count == 0) return;
    const Descriptor top(::fcntl(some.get(), F_DUPFD_CLOEXEC, static_cast<int>(count - 1)));
  }

  // A quarter of the descriptors this process may hold, at most 4096.
  static std::size_t room() {
    static const std::size_t room = [] {
      struct rlimit limit {};
      if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::size_t{256};
      }
      return static_cast<std::size_t>(std::min<rlim_t>(4096, limit.rlim_cur / 4));
    }();
    return room;
  }

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };

  mutable std::mutex mutex_;
  bool open_ = false;  // a read scope is open
  std::unordered_map<std::string, Held, Hash, std::equal_to<>> folders_;
  Identity here_;         // the current folder of the paths kept that start from it
  std::string hereText_;  // its full path, or empty when it cannot be told
};

// A piece reader of readWhole and compareWhole on `fd`.
auto readerOf(int fd) {
  return [fd](char* into, std::size_t room, std::size_t& got) {
    const ssize_t read = retried([&] { return ::read(fd, into, room); });
    if (read < 0) return lastError();
    got = static_cast<std::size_t>(read);
    return std::error_code();
  };
}

class PosixDisk : public Disk {
 public:
  std::error_code list(const fs::path& folder, std::vector<Entry>& entries) override {
    return listText(folder.native(), entries);
  }

  std::error_code listBelow(const fs::path& folder, std::string_view relative,
                            std::vector<Entry>& entries) override {
    return listText(joinedText(folder.native(), relative), entries);
  }

  std::error_code readBelow(const fs::path& folder, std::string_view relative,
                            std::string& bytes) override {
    return readText(joinedText(folder.native(), relative), bytes);
  }

  std::error_code readInto(const fs::path& folder, std::string_view relative,
                           ReadBuffer& buffer) override {
    return readText(joinedText(folder.native(), relative), buffer);
  }

  std::error_code readPieces(const fs::path& folder, std::string_view relative, ReadBuffer& buffer,
                             const PieceTaker& take) override {
    int opened = -1;
    Status status;
    if (const std::error_code error =
            openRegularText(joinedText(folder.native(), relative), opened, status)) {
      buffer.clear();
      return error;
    }
    const Descriptor fd(opened);
    return readPiecewise(status.size, buffer, readerOf(fd.get()), take);
  }

  // The buffer of the read before is written over, not emptied first, so
  // that a buffer read into again and again is not filled with zeros each
  // time; a failed read leaves it empty.
  std::error_code read(const fs::path& path, std::string& bytes) override {
    return readText(path.native(), bytes);
  }

  std::error_code holds(const fs::path& path, std::string_view bytes, bool& same,
                        Status& seen) override {
    same = false;
    int opened = -1;
    if (const std::error_code error = openRegularText(path.native(), opened, seen)) return error;
    const Descriptor fd(opened);
    return compareWhole(seen.size, bytes, same, readerOf(fd.get()));
  }

  std::error_code statusBelow(const fs::path& root, const RelPath& path, Status& status) override {
    status = {};
    Place place;
    std::error_code error = reach(root, path, place);
    struct stat info {};
    if (!error && ::fstatat(place.at(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      error = lastError();
    }
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
      return {};
    }
    if (!error) status = statusOf(info);
    return error;
  }

  std::error_code createNew(const fs::path& root, const RelPath& path,
                            std::unique_ptr<File>& file) override {
    file.reset();
    Place place;
    if (const std::error_code error = reach(root, path, place)) return error;
    Descriptor fd(retried([&] {
      return ::openat(place.at(), place.name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    }));
    if (fd.get() < 0) return lastError();
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return lastError();
    file = std::make_unique<PosixFile>(fd.release(), identityOf(info));
    return {};
  }

  std::error_code link(const fs::path& fromRoot, const RelPath& from, const fs::path& root,
                       const RelPath& to) override {
    Place source;
    Place target;
    if (const std::error_code error = reach(fromRoot, from, source)) return error;
    if (const std::error_code error = reach(root, to, target)) return error;
    struct stat info {};
    if (::fstatat(source.at(), source.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return lastError();
    }
    if (S_ISLNK(info.st_mode)) return make_error_code(Error::isLink);
    return done(::linkat(source.at(), source.name.c_str(), target.at(), target.name.c_str(), 0));
  }

  std::error_code rename(const fs::path& root, const RelPath& from, const RelPath& to) override {
    folders_.forget();
    Place source;
    Place target;
    if (const std::error_code error = reach(root, from, source)) return error;
    if (const std::error_code error = reach(root, to, target)) return error;
    return done(::renameat(source.at(), source.name.c_str(), target.at(), target.name.c_str()));
  }

  std::error_code remove(const fs::path& root, const RelPath& file) override {
    Place place;
    if (const std::error_code error = reach(root, file, place)) return error;
    return done(::unlinkat(place.at(), place.name.c_str(), 0));
  }

  std::error_code makeFolder(const fs::path& root, const RelPath& folder) override {
    Place place;
    if (const std::error_code error = reach(root, folder, place)) return error;
    return done(::mkdirat(place.at(), place.name.c_str(), 0777));
  }

  std::error_code removeFolder(const fs::path& root, const RelPath& folder) override {
    folders_.forget();
    Place place;
    if (const std::error_code error = reach(root, folder, place)) return error;
    return done(::unlinkat(place.at(), place.name.c_str(), AT_REMOVEDIR));
  }

  std::error_code syncFolder(const fs::path& root, const RelPath& folder) override {
    Place place;
    if (const std::error_code error = reach(root, folder, place)) return error;
    const char* name = place.name.c_str();
    const Descriptor fd(retried([&] {
      return ::openat(place.at(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }));
    if (fd.get() < 0) return openFailure(place.at(), name, errno);
    return done(retried([&] { return ::fsync(fd.get()); }));
  }

  std::error_code canReplace(const fs::path& root, const RelPath& file) override {
    Place place;
    if (const std::error_code error = reach(root, file, place)) return error;
    return done(::faccessat(place.at(), ".", W_OK, 0));
  }

  Problem workAsOwnerOf(const fs::path& folder, std::string_view shown) override {
    if (::geteuid() != 0) return {};
    // The set folders were read as root, perhaps from root's own folders:
    // no descriptor of theirs goes on into the account's run.
    folders_.forget();
    // A folder that does not open is told by the first read of it; nothing
    // in it is opened before that.
    const Descriptor fd(retried(
        [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); }));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) return {};
    if (info.st_uid == 0) {
      std::string writers;
      if ((info.st_mode & S_IWOTH) != 0) {
        writers =
            "every account, so root does not change it; make it the own folder of the "
            "account that works on it, and run tinkery-add as that account";
      } else if ((info.st_mode & S_IWGRP) != 0 && info.st_gid != 0) {
        const std::string group = groupName(info.st_gid);
        writers = "the group " + group +
                  ", so root does not change it; run tinkery-add as an account of that group";
      }
      if (writers.empty()) return {};
      return {std::make_error_code(std::errc::permission_denied),
              std::string(shown) + " can be written by " + writers};
    }
    struct passwd entry {};
    std::vector<char> room;
    const bool known = lookUp(::getpwuid_r, info.st_uid, entry, room);
    const std::error_code error = known ? becomeAccount(info.st_uid, entry.pw_gid, entry.pw_name)
                                        : becomeAccount(info.st_uid, info.st_gid, nullptr);
    if (!error) return {};
    return {error,
            cannot("work as", accountName(info.st_uid) + ", the owner of " + std::string(shown),
                   error) +
                "; nothing was opened in it"};
  }

  std::uint64_t account() const override { return ::geteuid(); }

  void keepFoldersOpen(bool keep) override { folders_.scope(keep); }

  unsigned readers() const override { return 4; }

  // A current folder that cannot be told leaves the path as it is given.
  fs::path fullPath(const fs::path& path) const override {
    std::error_code error;
    fs::path full = fs::absolute(path, error);
    return error ? path : full;
  }

  std::error_code lock(const fs::path& root, const RelPath& file, LockMode mode,
                       std::unique_ptr<Lock>& lock, bool& wasLeft) override {
    lock.reset();
    wasLeft = false;
    Place place;
    if (const std::error_code error = reach(root, file, place)) return error;
    posix::LockedFile locked;
    if (const std::error_code error =
            posix::lockFileAt(place.at(), place.name.c_str(), mode, {}, locked)) {
      return error;
    }
    wasLeft = !locked.created;
    lock = std::make_unique<PosixLock>(locked.fd, std::move(place), mode);
    return {};
  }

 private:
  // list() of the folder whose native path is `folder`.
  std::error_code listText(const std::string& folder, std::vector<Entry>& entries) {
    entries.clear();
    constexpr int kOpen = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
    const OpenFolders::From from = folders_.from(folder);
    std::error_code refused;
    const int fd = from.exact ? retried([&] { return ::openat(from.exact->get(), ".", kOpen); })
                              : openFollowing(from.at(), from.name.c_str(), kOpen, refused);
    if (refused) return refused;
    if (fd < 0) return lastError();
    // A second descriptor of the folder is kept: the listing's own moves
    // through its entries and is closed with it.
    if (!from.exact) {
      const int kept = retried([&] { return ::openat(fd, ".", kOpen); });
      if (kept >= 0) folders_.keep(folder, from, kept);
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      const std::error_code error = lastError();
      ::close(fd);
      return error;
    }
    std::error_code error;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        if (errno != 0) error = lastError();
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      Kind kind = Kind::other;
      switch (entry->d_type) {
        case DT_REG:
          kind = Kind::file;
          break;
        case DT_DIR:
          kind = Kind::folder;
          break;
        case DT_LNK:
          kind = Kind::link;
          break;
        case DT_UNKNOWN: {
          struct stat info {};
          if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            error = lastError();
            break;
          }
          kind = kindOf(info.st_mode);
          break;
        }
        default:
          break;
      }
      if (error) break;
      entries.push_back({fs::path(std::string(name)), kind});
    }
    ::closedir(dir);
    return finishListing(error, entries);
  }

  std::error_code resolve(const fs::path& path, fs::path& resolved) override {
    if (const std::error_code refused = mayFollow(AT_FDCWD, path.native())) return refused;
    std::error_code error;
    resolved = fs::canonical(path, error);
    return error;
  }

  std::error_code status(const fs::path& path, bool followLinks, Status& status) override {
    status = {};
    struct stat info {};
    const OpenFolders::From from = folders_.from(path.native());
    int result = ::fstatat(from.at(), from.name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
    if (result == 0 && followLinks && (S_ISLNK(info.st_mode) || endsWithSeparator(from.name))) {
      // With a separator at its end the look above followed the link already.
      if (const std::error_code refused =
              S_ISLNK(info.st_mode) ? mayFollow(info) : mayFollow(from.at(), from.name)) {
        return refused;
      }
      result = ::fstatat(from.at(), from.name.c_str(), &info, 0);
    }
    if (result != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return {};
      return lastError();
    }
    status = statusOf(info);
    return {};
  }

  // read() of the file whose native path is `path`, into a string or a
  // ReadBuffer.
  template <typename Bytes>
  std::error_code readText(const std::string& path, Bytes& bytes) {
    int opened = -1;
    Status status;
    if (const std::error_code error = openRegularText(path, opened, status)) {
      bytes.clear();
      return error;
    }
    const Descriptor fd(opened);
    return readWhole(status.size, bytes, readerOf(fd.get()));
  }

  // openRegular() of the file whose native path is `path`, from the kept
  // folder it stands in, if any.
  std::error_code openRegularText(const std::string& path, int& opened, Status& status) const {
    const OpenFolders::From from = folders_.from(path);
    return openRegular(from.at(), from.name.c_str(), opened, status);
  }

  // Where a call on `path` below `root` starts: the folder above its last
  // name, opened from `root` (as it is given) one name at a time without
  // following a link; and that name ("." for the root itself).
  static std::error_code reach(const fs::path& root, const RelPath& path, Place& place) {
    place.folder.reset(
        retried([&] { return ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (place.folder.get() < 0) return lastError();
    std::string_view rest = path.text();
    for (std::size_t slash = rest.find('/'); slash != std::string_view::npos;
         slash = rest.find('/')) {
      const std::string name(rest.substr(0, slash));
      const int next = retried([&] {
        return ::openat(place.folder.get(), name.c_str(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      });
      if (next < 0) return openFailure(place.folder.get(), name.c_str(), errno);
      place.folder.reset(next);
      rest.remove_prefix(slash + 1);
    }
    place.name = rest.empty() ? std::string(".") : std::string(rest);
    return {};
  }

  OpenFolders folders_;
};

}  // namespace

namespace posix {

namespace {

// The seam's flock and fstat, or the system's; a flock is retried on EINTR.
struct LockCalls {
  const LockSeam& seam;
  int flock(int fd, int operation) const {
    return retried([&] { return seam.flock ? seam.flock(fd, operation) : ::flock(fd, operation); });
  }
  int fstat(int fd, struct stat& info) const {
    return seam.fstat ? seam.fstat(fd, info) : ::fstat(fd, &info);
  }
};

// Removes the lock file that a failed call made, `made` (when its identity
// is known), as it stands at `name`, once no other run holds a lock on it.
// The call's own descriptor goes first, and with it any lock taken through
// it, which would hide another's; the file at `name` is then opened afresh
// and locked without waiting. A lock held there is another run's, which
// opened the file meanwhile: removing its file would let a third run lock a
// new one beside it, so the file stays. A flock that fails for another
// reason fails on this file for every run, as the call's own did: no one
// holds it. Without the identity of the file made (its fstat failed), an
// unheld file at `name` is taken for it: another one could only stand there
// if a whole run had come and gone since the create. A run that opened the
// file and locks it after the removal finds that it is no longer at
// `name`, and tries again.
void removeMade(int folder, const char* name, const LockCalls& calls, Descriptor& own,
                const struct stat* made) {
  own.close();
  const Descriptor there(retried([&] {
    return ::openat(folder, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }));
  if (there.get() < 0) return;
  if (calls.flock(there.get(), LOCK_EX | LOCK_NB) != 0 &&
      (errno == EWOULDBLOCK || errno == EAGAIN)) {
    return;
  }
  struct stat info {};
  if (made != nullptr &&
      (calls.fstat(there.get(), info) != 0 || !(identityOf(info) == identityOf(*made)))) {
    return;
  }
  ::unlinkat(folder, name, 0);
}

// Opens the lock file `name` in `folder` without following a link,
// creating it if it is missing (`created`): the descriptor, or why there is
// none; `again` when the file went between the create and the open.
std::error_code openLockFile(int folder, const char* name, LockMode mode, int& fd, bool& created,
                             bool& again) {
  created = true;
  fd = retried([&] {
    return ::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  });
  if (fd < 0 && (errno == EEXIST || isWriteRefused(errno))) {
    // There already, or perhaps there in a folder that may not be written.
    const int createError = errno;
    created = false;
    constexpr int kOpen = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    fd = retried([&] { return ::openat(folder, name, O_RDWR | kOpen); });
    // flock needs no writing: a reader takes a file it may only read.
    if (fd < 0 && mode == LockMode::shared && isWriteRefused(errno)) {
      fd = retried([&] { return ::openat(folder, name, O_RDONLY | kOpen); });
    }
    if (fd < 0 && errno == ENOENT) {
      again = createError == EEXIST;  // removed in between
      return again ? std::error_code() : std::error_code(createError, std::generic_category());
    }
  }
  if (fd < 0) return openFailure(folder, name, errno);
  return {};
}

// Takes the lock `how` on the open lock file `fd` without waiting, and
// checks that it is still the file at `name` (`again` where it is not: a
// run that ended removed it, or another took its place). `opened` is its
// status, once its fstat told it (`known`).
std::error_code lockOpened(int folder, const char* name, int fd, int how, const LockSeam& seam,
                           const LockCalls& calls, struct stat& opened, bool& known, bool& again) {
  known = calls.fstat(fd, opened) == 0;
  // Without its identity the file cannot be told from another one put
  // there since, so no lock on it can be trusted.
  if (!known) return lastError();
  if (seam.afterOpen) {
    if (const std::error_code error = seam.afterOpen()) return error;
  }
  if (calls.flock(fd, how | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK || errno == EAGAIN) {
      return std::make_error_code(std::errc::device_or_resource_busy);
    }
    return lastError();
  }
  struct stat there {};
  if (::fstatat(folder, name, &there, AT_SYMLINK_NOFOLLOW) != 0) {
    again = errno == ENOENT;
    return again ? std::error_code() : lastError();
  }
  again = !(identityOf(opened) == identityOf(there));
  return {};
}

}  // namespace

std::error_code lockFileAt(int folder, const char* name, LockMode mode, const LockSeam& seam,
                           LockedFile& locked) {
  locked = {};
  const LockCalls calls{seam};
  const int how = mode == LockMode::shared ? LOCK_SH : LOCK_EX;
  // A run that ends removes its lock file while it holds the lock, so a
  // lock taken on a file that is no longer at `name` is let go and tried
  // again on the new one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = -1;
    bool created = false;
    bool again = false;
    if (const std::error_code error = openLockFile(folder, name, mode, fd, created, again)) {
      return error;
    }
    if (again) continue;
    Descriptor held(fd);
    struct stat opened {};
    bool known = false;
    if (const std::error_code error =
            lockOpened(folder, name, fd, how, seam, calls, opened, known, again)) {
      if (created) removeMade(folder, name, calls, held, known ? &opened : nullptr);
      return error;
    }
    if (again) continue;
    locked = {held.release(), created};
    return {};
  }
  return std::make_error_code(std::errc::device_or_resource_busy);
}

}  // namespace posix

std::error_code systemErrorOf(std::errc error) { return std::make_error_code(error); }

std::string accountName(std::uint64_t owner) {
  struct passwd entry {};
  std::vector<char> room;
  return lookUp(::getpwuid_r, static_cast<unsigned>(owner), entry, room)
             ? std::string(entry.pw_name)
             : std::to_string(owner);
}

Disk& realDisk() {
  static PosixDisk disk;
  return disk;
}

}  // namespace tinkery::disk
