// posix_lock: how the POSIX disk takes a run lock, apart so that the tests
// can step in between its open and its flock, and stand for a file system
// whose flock or fstat fails. POSIX only; not for callers of the Disk
// interface.
#ifndef TINKERY_DISK_POSIX_LOCK_H_
#define TINKERY_DISK_POSIX_LOCK_H_

#include <sys/stat.h>

#include <functional>
#include <system_error>

#include "disk/disk.h"

namespace tinkery::disk::posix {

struct LockedFile {
  int fd = -1;           // the caller's to close
  bool created = false;  // made by this call, not found there
};

// Where the tests step in; each member left empty does nothing, or is the
// system's own call.
struct LockSeam {
  // Runs after each open and its fstat, before its flock; an error it gives
  // fails the call as a failed flock would.
  std::function<std::error_code()> afterOpen;
  // Stands for flock(2), on every descriptor the call opens: -1 with errno
  // set for a failure.
  std::function<int(int fd, int operation)> flock;
  // Stands for fstat(2) of each file the call opens.
  std::function<int(int fd, struct stat& info)> fstat;
};

// Opens `name` in the folder `folder` (AT_FDCWD: `name` as a path from the
// current folder) without following a link at it, creating it if it is
// missing, and takes flock LOCK_SH or LOCK_EX on it without waiting. A lock
// taken on a file that is no longer at `name` is let go and tried again.
//
// A link at `name` gives Error::isLink, a lock held elsewhere
// device_or_resource_busy, any other failure its own reason. A failed call
// removes the file it created, whatever failed, unless another run holds a
// lock on what stands at `name` by then (or that is another file): a run
// that opened the file meanwhile finds, once it holds its lock, that the
// file is no longer at `name`, and tries again. A shared lock takes a file
// that only opens for reading, and on a missing file that cannot be made
// gives the reason of the create.
std::error_code lockFileAt(int folder, const char* name, LockMode mode, const LockSeam& seam,
                           LockedFile& locked);

}  // namespace tinkery::disk::posix

#endif  // TINKERY_DISK_POSIX_LOCK_H_
