// The POSIX file system: plain system calls, every one retried on EINTR.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "disk/disk.h"
#include "disk/posix_lock.h"

namespace tinkery::disk {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

// The folder `names` below the folder `at` ('/' between names), opened in
// one call where the system can refuse every link on the way (Linux's
// openat2 with RESOLVE_NO_SYMLINKS); else, and where anything on the way
// fails, -1: the caller walks it a name at a time, which tells why. A deep
// tree is then not walked a name at a time for every file.
int openWithoutLinks(int at, const std::string& names, int flags) {
#ifdef __linux__
  open_how how{};
  how.flags = static_cast<unsigned>(flags | O_NOFOLLOW);
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, at, names.c_str(), &how, sizeof how);
  return fd < 0 ? -1 : static_cast<int>(fd);
#else
  (void)at;
  (void)names;
  (void)flags;
  return -1;
#endif
}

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

// Whether `name` ends with a separator, which makes the system follow a
// link at its last name whatever the flags say.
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
// as mayFollow() allows: the first try follows none.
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
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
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
// Error::isLink when a link stands there, otherwise the failure as it was.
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

  // A closed file's descriptor is -1, which every call refuses with EBADF.
  std::error_code write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written =
          retried([&] { return ::write(fd_.get(), bytes.data(), bytes.size()); });
      if (written < 0) return lastError();
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }

  std::error_code sync() override {
    return retried([&] { return ::fsync(fd_.get()); }) == 0 ? std::error_code() : lastError();
  }

  std::error_code close() override { return fd_.close(); }

  std::error_code keepOwnerAndMode(const Status& like) override {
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
// the root's own path.
struct Place {
  std::shared_ptr<const Descriptor> folder;
  std::string name;
  int at() const { return folder ? folder->get() : AT_FDCWD; }
};

class PosixLock : public Lock {
 public:
  PosixLock(int fd, Place place, LockMode mode) : fd_(fd), place_(std::move(place)), mode_(mode) {}

  // Removed while still held (lock() checks that the file it locked is
  // still there). A reader that cannot make its lock exclusive, without
  // waiting, is not the only holder, and leaves the file to the others.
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

// The folders that reads walked through in a read scope, by their root's
// full path and their path below it, so that a read below one starts from
// its descriptor and a deep tree costs its size, not its depth times its
// size. A kept descriptor reaches the folder that stood at its path when it
// was opened, even once it is renamed: every rename and folder removal of
// this disk forgets them all, and every call outside a scope (so every
// check of a run's commit) walks afresh. Shared by the scan's threads.
class KeptFolders {
 public:
  using Held = std::shared_ptr<const Descriptor>;

  // The key of `folder` below `root`; none outside a scope, or for a root
  // from the current folder, which may change.
  std::optional<std::string> keyOf(const fs::path& root, std::string_view folder) const {
    if (!open_ || !root.is_absolute()) return std::nullopt;
    std::string key = root.native();
    key.append(1, '\0').append(folder);
    return key;
  }

  // The deepest folder kept on the way to `folder` below the root whose key
  // is `key`, and how much of `folder` it stands for.
  Held deepest(const std::string& key, std::string_view folder, std::size_t& reached) const {
    const std::lock_guard<std::mutex> hold(mutex_);
    for (std::size_t end = folder.size();;) {
      if (const auto kept = folders_.find(key + std::string(folder.substr(0, end)));
          kept != folders_.end()) {
        reached = end;
        return kept->second;
      }
      if (end == 0) return nullptr;
      const std::size_t slash = folder.rfind('/', end - 1);
      end = slash == std::string_view::npos ? 0 : slash;
    }
  }

  void keep(std::string key, Held folder) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (folders_.size() >= room()) folders_.clear();
    folders_.insert_or_assign(std::move(key), std::move(folder));
  }

  void forget() {
    const std::lock_guard<std::mutex> hold(mutex_);
    folders_.clear();
  }

  // Opens or closes the scope, while no other call runs. Opening it makes
  // the process's table of descriptors large enough for every folder it may
  // keep and as many again, by one duplicate at the top, closed at once
  // (the kernel never shrinks the table): a table that grows while the
  // scan's threads share it is copied, and the open that grew it waits some
  // tens of milliseconds on a busy machine. A process started with
  // descriptors 0-2 alone, as cron starts it, has room for 64.
  void scope(bool open) {
    open_ = open;
    if (!open) return forget();
    std::size_t count = 2 * room();
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    if (limit.rlim_cur != RLIM_INFINITY) count = std::min<rlim_t>(count, limit.rlim_cur);
    const Descriptor some(retried([] { return ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (some.get() < 0 || count == 0) return;
    const Descriptor top(::fcntl(some.get(), F_DUPFD_CLOEXEC, static_cast<int>(count - 1)));
  }

 private:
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

  mutable std::mutex mutex_;
  bool open_ = false;  // a read scope is open
  std::unordered_map<std::string, Held> folders_;
};

// The kind of a listed entry, as its d_type tells it, or fstatat where the
// file system tells none.
std::error_code kindOfEntry(int folder, const dirent& entry, Kind& kind) {
  struct stat info {};
  info.st_mode = entry.d_type == DT_REG   ? S_IFREG
                 : entry.d_type == DT_DIR ? S_IFDIR
                 : entry.d_type == DT_LNK ? S_IFLNK
                                          : 0;
  if (entry.d_type == DT_UNKNOWN &&
      ::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return lastError();
  }
  kind = kindOf(info.st_mode);
  return {};
}

class PosixDisk : public Disk {
 public:
  Result<std::vector<Entry>> list(const fs::path& root, const RelPath& folder) override {
    Place place;
    if (const std::error_code error = reach(root, folder, true, place)) return error;
    constexpr int kOpen = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
    std::error_code refused;
    const int fd = openFollowing(place.at(), place.name.c_str(), kOpen, refused);
    if (refused) return refused;
    if (fd < 0) return lastError();
    // A second descriptor of the folder is kept: the listing's own moves
    // through its entries and is closed with it.
    if (std::optional<std::string> key = folders_.keyOf(root, folder.text())) {
      const int kept = retried([&] { return ::openat(fd, ".", kOpen); });
      if (kept >= 0) folders_.keep(std::move(*key), std::make_shared<const Descriptor>(kept));
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      const std::error_code error = lastError();
      ::close(fd);
      return error;
    }
    std::vector<Entry> entries;
    std::error_code error;
    for (errno = 0; const dirent* entry = ::readdir(dir); errno = 0) {
      const std::string_view name = entry->d_name;
      Kind kind = Kind::other;
      if (name == "." || name == "..") continue;
      if ((error = kindOfEntry(fd, *entry, kind))) break;
      entries.push_back({fs::path(std::string(name)), kind});
    }
    if (!error && errno != 0) error = lastError();
    ::closedir(dir);
    if (error) return error;
    sortByName(entries);
    return entries;
  }

  Result<Status> status(const fs::path& root, const RelPath& path, bool followLinks) override {
    Place place;
    // The root itself is its own path, a link there told as one.
    std::error_code error = reach(root, path, followLinks || path.isRoot(), place);
    struct stat info {};
    const char* name = place.name.c_str();
    if (!error && ::fstatat(place.at(), name, &info, AT_SYMLINK_NOFOLLOW) != 0) error = lastError();
    // With a separator at its end the look above followed the link already.
    if (!error && followLinks && (S_ISLNK(info.st_mode) || endsWithSeparator(place.name))) {
      error = S_ISLNK(info.st_mode) ? mayFollow(info) : mayFollow(place.at(), place.name);
      if (!error && ::fstatat(place.at(), name, &info, 0) != 0) error = lastError();
    }
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
      return Status();
    }
    if (error) return error;
    return statusOf(info);
  }

  // Non-blocking and without a controlling terminal, so that opening a FIFO
  // or a device returns at once; fstat then turns it away.
  Result<Opened> openToRead(const fs::path& root, const RelPath& path) override {
    Place place;
    if (const std::error_code error = reach(root, path, true, place)) return error;
    std::error_code refused;
    constexpr int kOpen = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Descriptor opened(openFollowing(place.at(), place.name.c_str(), kOpen, refused));
    if (refused) return refused;
    struct stat info {};
    if (opened.get() < 0 || ::fstat(opened.get(), &info) != 0) return lastError();
    if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(info.st_mode)) return make_error_code(Error::notRegularFile);
    auto fd = std::make_shared<const Descriptor>(opened.release());
    return Opened{[fd](char* into, std::size_t room, std::size_t& got) {
                    const ssize_t read = retried([&] { return ::read(fd->get(), into, room); });
                    if (read < 0) return lastError();
                    got = static_cast<std::size_t>(read);
                    return std::error_code();
                  },
                  statusOf(info)};
  }

  Result<fs::path> resolve(const fs::path& root, const RelPath& path) override {
    const fs::path full = joinedPath(root, path);
    if (const std::error_code refused = mayFollow(AT_FDCWD, full.native())) return refused;
    std::error_code error;
    fs::path resolved = fs::canonical(full, error);
    if (error) return error;
    return resolved;
  }

  Result<std::unique_ptr<File>> createNew(const fs::path& root, const RelPath& path) override {
    Place place;
    if (const std::error_code error = reach(root, path, false, place)) return error;
    Descriptor fd(retried([&] {
      return ::openat(place.at(), place.name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    }));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) return lastError();
    return std::unique_ptr<File>(std::make_unique<PosixFile>(fd.release(), identityOf(info)));
  }

  std::error_code link(const fs::path& fromRoot, const RelPath& from, const fs::path& root,
                       const RelPath& to) override {
    Place source;
    Place target;
    if (const std::error_code error = reach(fromRoot, from, false, source)) return error;
    if (const std::error_code error = reach(root, to, false, target)) return error;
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
    if (const std::error_code error = reach(root, from, false, source)) return error;
    if (const std::error_code error = reach(root, to, false, target)) return error;
    return done(::renameat(source.at(), source.name.c_str(), target.at(), target.name.c_str()));
  }

  std::error_code remove(const fs::path& root, const RelPath& file) override {
    return changing(root, file,
                    [](int at, const char* name) { return done(::unlinkat(at, name, 0)); });
  }

  std::error_code makeFolder(const fs::path& root, const RelPath& folder) override {
    return changing(root, folder,
                    [](int at, const char* name) { return done(::mkdirat(at, name, 0777)); });
  }

  std::error_code removeFolder(const fs::path& root, const RelPath& folder) override {
    folders_.forget();
    return changing(root, folder, [](int at, const char* name) {
      return done(::unlinkat(at, name, AT_REMOVEDIR));
    });
  }

  std::error_code syncFolder(const fs::path& root, const RelPath& folder) override {
    return changing(root, folder, [](int at, const char* name) {
      const Descriptor fd(retried(
          [&] { return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
      if (fd.get() < 0) return openFailure(at, name, errno);
      return done(retried([&] { return ::fsync(fd.get()); }));
    });
  }

  std::error_code canReplace(const fs::path& root, const RelPath& file) override {
    return changing(root, file,
                    [](int at, const char*) { return done(::faccessat(at, ".", W_OK, 0)); });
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
      const bool everyone = (info.st_mode & S_IWOTH) != 0;
      if (!everyone && ((info.st_mode & S_IWGRP) == 0 || info.st_gid == 0)) return {};
      const std::string writers =
          everyone
              ? "every account, so root does not change it; make it the own folder of the account that works on it, and run tinkery-add as that account"
              : "the group " + groupName(info.st_gid) +
                    ", so root does not change it; run tinkery-add as an account of that group";
      return {std::make_error_code(std::errc::permission_denied),
              std::string(shown) + " can be written by " + writers};
    }
    struct passwd entry {};
    std::vector<char> room;
    const bool known = lookUp(::getpwuid_r, info.st_uid, entry, room);
    const std::error_code error = becomeAccount(info.st_uid, known ? entry.pw_gid : info.st_gid,
                                                known ? entry.pw_name : nullptr);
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

  Result<Locked> lock(const fs::path& root, const RelPath& file, LockMode mode) override {
    Place place;
    if (const std::error_code error = reach(root, file, false, place)) return error;
    posix::LockedFile locked;
    if (const std::error_code error =
            posix::lockFileAt(place.at(), place.name.c_str(), mode, {}, locked)) {
      return error;
    }
    return Locked{std::make_unique<PosixLock>(locked.fd, std::move(place), mode), !locked.created};
  }

 private:
  // Where a call on `path` below `root` starts: the folder above its last
  // name, opened from `root` (reached as it is given) one name at a time,
  // and that name ("." for the root itself). With `followLinks`, as a read
  // walks: a link on the way is followed as mayFollow() allows, the walk
  // starts from the deepest folder kept in a read scope, and each folder it
  // opens is kept; the root itself is then its own path, from the current
  // folder. Without, as a change walks: afresh, and a link on the way gives
  // Error::isLink.
  std::error_code reach(const fs::path& root, const RelPath& path, bool followLinks, Place& place) {
    place = {};
    if (followLinks && path.isRoot()) {
      place.name = root.native();
      return {};
    }
    const RelPath parent = path.parent();
    const std::string_view folder = parent.text();
    const std::optional<std::string> key =
        followLinks ? folders_.keyOf(root, {}) : std::optional<std::string>();
    std::size_t reached = 0;
    if (key) place.folder = folders_.deepest(*key, folder, reached);
    if (!place.folder) {
      const int fd =
          retried([&] { return ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
      if (fd < 0) return lastError();
      place.folder = std::make_shared<const Descriptor>(fd);
      if (key) folders_.keep(*key, place.folder);
    }
    if (const std::error_code error = walk(folder, reached, key, followLinks, place)) return error;
    place.name = path.isRoot() ? std::string(".") : std::string(path.name());
    return {};
  }

  // Opens the rest of `folder` from `place.folder`, which stands for its
  // first `reached` bytes: in one call where no link is on the way, else a
  // name at a time, each folder kept under `key` where there is one.
  std::error_code walk(std::string_view folder, std::size_t reached,
                       const std::optional<std::string>& key, bool followLinks, Place& place) {
    constexpr int kOpen = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
    if (reached == folder.size()) return {};
    const std::size_t rest = reached == 0 ? 0 : reached + 1;
    if (const int fd =
            openWithoutLinks(place.folder->get(), std::string(folder.substr(rest)), kOpen);
        fd >= 0) {
      place.folder = std::make_shared<const Descriptor>(fd);
      if (key) folders_.keep(*key + std::string(folder), place.folder);
      return {};
    }
    while (reached < folder.size()) {
      const std::size_t from = reached == 0 ? 0 : reached + 1;
      reached = std::min(folder.find('/', from), folder.size());
      const std::string name(folder.substr(from, reached - from));
      std::error_code refused;
      const int at = place.folder->get();
      const int next =
          followLinks ? openFollowing(at, name.c_str(), kOpen, refused)
                      : retried([&] { return ::openat(at, name.c_str(), kOpen | O_NOFOLLOW); });
      if (refused) return refused;
      if (next < 0) return followLinks ? lastError() : openFailure(at, name.c_str(), errno);
      place.folder = std::make_shared<const Descriptor>(next);
      if (key) folders_.keep(*key + std::string(folder.substr(0, reached)), place.folder);
    }
    return {};
  }

  // `call` on the folder and name that a change of `path` reaches.
  template <typename Call>
  std::error_code changing(const fs::path& root, const RelPath& path, Call call) {
    Place place;
    if (const std::error_code error = reach(root, path, false, place)) return error;
    return call(place.at(), place.name.c_str());
  }

  KeptFolders folders_;
};

}  // namespace

namespace posix {

namespace {

// The seam's flock, retried on EINTR.
int flockOf(const LockSeam& seam, int fd, int how) {
  return retried([&] { return seam.flock(fd, how); });
}

// Removes the lock file that a failed call made, `made` (where its identity
// is known), from `name` unless another run holds a lock on it: that run
// opened it meanwhile, and removing its file would let a third in beside
// it. The call's own descriptor goes first, with any lock taken through it.
// A flock that fails otherwise fails for every run: no one holds the file.
// A run that locks the file after its removal finds it gone, and tries again.
void removeMade(int folder, const char* name, const LockSeam& seam, Descriptor& own,
                const struct stat* made) {
  own.close();
  const Descriptor there(retried([&] {
    return ::openat(folder, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }));
  if (there.get() < 0) return;
  if (flockOf(seam, there.get(), LOCK_EX | LOCK_NB) != 0 &&
      (errno == EWOULDBLOCK || errno == EAGAIN)) {
    return;
  }
  struct stat info {};
  if (made != nullptr &&
      (seam.fstat(there.get(), info) != 0 || !(identityOf(info) == identityOf(*made)))) {
    return;
  }
  ::unlinkat(folder, name, 0);
}

// Opens the lock file `name` in `folder` without following a link, creating
// it if it is missing (`created`); `again` when it went between the create
// and the open.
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

// Takes the lock `how` on the open lock file `fd` without waiting; `again`
// when it is no longer the file at `name` (a run that ended removed it).
// `opened` is its status, once its fstat told it (`known`).
std::error_code lockOpened(int folder, const char* name, int fd, int how, const LockSeam& seam,
                           struct stat& opened, bool& known, bool& again) {
  // Without its identity the file cannot be told from another put there.
  known = seam.fstat(fd, opened) == 0;
  if (!known) return lastError();
  if (const std::error_code error = seam.afterOpen()) return error;
  if (flockOf(seam, fd, how | LOCK_NB) != 0) {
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
  const int how = mode == LockMode::shared ? LOCK_SH : LOCK_EX;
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
            lockOpened(folder, name, fd, how, seam, opened, known, again)) {
      if (created) removeMade(folder, name, seam, held, known ? &opened : nullptr);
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
