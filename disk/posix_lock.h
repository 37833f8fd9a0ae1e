// posix_lock: how the POSIX disk takes a run lock, apart so that the tests
// can step in between its open and its flock, and fail its flock or fstat.
// Not for callers of the Disk interface.
#ifndef TINKERY_DISK_POSIX_LOCK_H_
#define TINKERY_DISK_POSIX_LOCK_H_

#include <sys/file.h>
#include <sys/stat.h>

#include <functional>
#include <system_error>

#include "disk/disk.h"

namespace tinkery::disk::posix {

struct LockedFile {
  int fd = -1;           // the caller's to close
  bool created = false;  // made by this call, not found there
};

// Where the tests step in; each member is the system's own call, or nothing.
struct LockSeam {
  // Runs after each open and its fstat, before its flock; an error it gives
  // fails the call as a failed flock would.
  std::function<std::error_code()> afterOpen = [] { return std::error_code(); };
  std::function<int(int fd, int operation)> flock = [](int fd, int how) {
    return ::flock(fd, how);
  };
  std::function<int(int fd, struct stat& info)> fstat = [](int fd, struct stat& info) {
    return ::fstat(fd, &info);
  };
};

// Takes Disk::lock's lock on `name` in `folder` (AT_FDCWD: from the current
// folder) with flock, without waiting: a lock taken on a file that is no
// longer at `name` (a run that ended removed it) is let go and tried again.
// A failed call removes the file it created unless another run holds a
// lock on what stands at `name` by then, or that is another file.
std::error_code lockFileAt(int folder, const char* name, LockMode mode, const LockSeam& seam,
                           LockedFile& locked);

}  // namespace tinkery::disk::posix

#endif  // TINKERY_DISK_POSIX_LOCK_H_
