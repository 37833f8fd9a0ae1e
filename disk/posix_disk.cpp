// The POSIX file system: plain system calls, every one retried on EINTR.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "disk/disk.h"

namespace tinkery::disk {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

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

// "." for the folder of a bare name.
fs::path folderOf(const fs::path& path) {
  const fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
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

class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}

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

  std::error_code keepOwnerAndMode(const fs::path& like) override {
    if (fd_.get() < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    struct stat wanted {};
    if (::stat(like.c_str(), &wanted) != 0) return lastError();
    // The owner first: a change of owner may clear the set-id bits.
    if (::fchown(fd_.get(), wanted.st_uid, wanted.st_gid) != 0) {
      if (errno != EPERM) return lastError();
      struct stat now {};
      if (::fstat(fd_.get(), &now) != 0) return lastError();
      if (now.st_uid != wanted.st_uid) return {EPERM, std::generic_category()};
      if (now.st_gid != wanted.st_gid &&
          ::fchown(fd_.get(), static_cast<uid_t>(-1), wanted.st_gid) != 0) {
        return lastError();
      }
    }
    return ::fchmod(fd_.get(), wanted.st_mode & 07777) == 0 ? std::error_code() : lastError();
  }

 private:
  Descriptor fd_;
};

class PosixLock : public Lock {
 public:
  PosixLock(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}

  // Removed while still held, so that no other run takes a lock on a file
  // that is about to go (lock() checks that the file it locked is still there).
  std::error_code remove() override {
    std::error_code error;
    if (::unlink(path_.c_str()) != 0) error = lastError();
    const std::error_code closeError = fd_.close();
    return error ? error : closeError;
  }

 private:
  Descriptor fd_;
  fs::path path_;
};

class PosixDisk : public Disk {
 public:
  std::error_code list(const fs::path& folder, std::vector<Entry>& entries) override {
    entries.clear();
    const int fd = retried(
        [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return lastError();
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
    if (error) {
      entries.clear();
      return error;
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name.native() < b.name.native(); });
    return {};
  }

  std::error_code resolve(const fs::path& path, fs::path& resolved) override {
    std::error_code error;
    resolved = fs::canonical(path, error);
    return error;
  }

  std::error_code status(const fs::path& path, bool followLinks, Status& status) override {
    status = {};
    struct stat info {};
    const int result = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (result != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return {};
      return lastError();
    }
    status.kind = kindOf(info.st_mode);
    status.identity = identityOf(info);
    status.owner = static_cast<std::uint64_t>(info.st_uid);
    if (status.kind == Kind::file) status.size = static_cast<std::uint64_t>(info.st_size);
    return {};
  }

  std::error_code read(const fs::path& path, std::string& bytes) override {
    bytes.clear();
    // Non-blocking and without a controlling terminal, so that opening a
    // FIFO or a device returns at once; fstat then turns it away.
    Descriptor fd(retried(
        [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
    if (fd.get() < 0) return lastError();
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return lastError();
    if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(info.st_mode)) return make_error_code(Error::notRegularFile);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > kReadLimit) return std::make_error_code(std::errc::file_too_large);
    // One byte more than the size, so that the end is seen in the first
    // read; a file that grows meanwhile is read on to its new end.
    bytes.resize(static_cast<std::size_t>(size) + 1);
    std::size_t filled = 0;
    for (;;) {
      if (filled == bytes.size()) {
        if (bytes.size() > kReadLimit) {
          bytes.clear();
          return std::make_error_code(std::errc::file_too_large);
        }
        bytes.resize(bytes.size() * 2);
      }
      const ssize_t got =
          retried([&] { return ::read(fd.get(), bytes.data() + filled, bytes.size() - filled); });
      if (got < 0) {
        const std::error_code error = lastError();
        bytes.clear();
        return error;
      }
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return {};
  }

  std::error_code createNew(const fs::path& path, std::unique_ptr<File>& file) override {
    file.reset();
    const int fd = retried([&] {
      return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    });
    if (fd < 0) return lastError();
    file = std::make_unique<PosixFile>(fd);
    return {};
  }

  std::error_code rename(const fs::path& from, const fs::path& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : lastError();
  }

  std::error_code remove(const fs::path& file) override {
    return ::unlink(file.c_str()) == 0 ? std::error_code() : lastError();
  }

  std::error_code makeFolder(const fs::path& folder) override {
    return ::mkdir(folder.c_str(), 0777) == 0 ? std::error_code() : lastError();
  }

  std::error_code removeFolder(const fs::path& folder) override {
    return ::rmdir(folder.c_str()) == 0 ? std::error_code() : lastError();
  }

  std::error_code syncFolder(const fs::path& folder) override {
    Descriptor fd(retried(
        [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); }));
    if (fd.get() < 0) return lastError();
    if (retried([&] { return ::fsync(fd.get()); }) != 0) return lastError();
    return fd.close();
  }

  std::error_code canReplace(const fs::path& file) override {
    return ::access(folderOf(file).c_str(), W_OK) == 0 ? std::error_code() : lastError();
  }

  void confine(const fs::path& root) override { root_ = root; }

  std::error_code lock(const fs::path& file, LockMode mode, std::unique_ptr<Lock>& lock,
                       bool& wasLeft) override {
    lock.reset();
    wasLeft = false;
    // A run that ends removes its lock file while it holds the lock, so a
    // lock taken on a file that is no longer at `file` is let go and tried
    // again on the new one.
    for (int attempt = 0; attempt < 100; ++attempt) {
      bool created = true;
      int fd = retried([&] {
        return ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      });
      if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = retried([&] { return ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC); });
        if (fd < 0 && errno == ENOENT) continue;
      }
      if (fd < 0) return lastError();  // ELOOP for a link
      Descriptor held(fd);
      const int how = mode == LockMode::shared ? LOCK_SH : LOCK_EX;
      if (retried([&] { return ::flock(fd, how | LOCK_NB); }) != 0) {
        if (errno == EWOULDBLOCK || errno == EAGAIN || errno == EACCES) {
          return std::make_error_code(std::errc::device_or_resource_busy);
        }
        return lastError();
      }
      struct stat locked {};
      struct stat there {};
      if (::fstat(fd, &locked) != 0) return lastError();
      if (::lstat(file.c_str(), &there) != 0) {
        if (errno == ENOENT) continue;
        return lastError();
      }
      if (!(identityOf(locked) == identityOf(there))) continue;
      wasLeft = !created;
      lock = std::make_unique<PosixLock>(held.release(), file);
      return {};
    }
    return std::make_error_code(std::errc::device_or_resource_busy);
  }

 private:
  fs::path root_;  // see confine()
};

}  // namespace

Disk& realDisk() {
  static PosixDisk disk;
  return disk;
}

}  // namespace tinkery::disk
