// posix_lock: how the POSIX disk takes a run lock, apart so that the tests
// can step in between its open and its flock. POSIX only; not for callers of
// the Disk interface.
#ifndef TINKERY_DISK_POSIX_LOCK_H_
#define TINKERY_DISK_POSIX_LOCK_H_

#include <functional>
#include <system_error>

#include "disk/disk.h"

namespace tinkery::disk::posix {

struct LockedFile {
  int fd = -1;           // the caller's to close
  bool created = false;  // made by this call, not found there
};

// Opens `name` in the folder `folder` (AT_FDCWD: `name` as a path from the
// current folder) without following a link at it, creating it if it is
// missing, and takes flock LOCK_SH or LOCK_EX on it without waiting. A lock
// taken on a file that is no longer at `name` is let go and tried again.
// `afterOpen` (empty but in the tests) runs after each open, before its
// flock; an error it gives fails the call as a failed flock would.
//
// A link at `name` gives Error::isLink, a lock held elsewhere
// device_or_resource_busy. A failed call removes the file it created if that
// file is still at `name`. A shared lock takes a file that only opens for
// reading, and on a missing file that cannot be made gives the reason of
// the create.
std::error_code lockFileAt(int folder, const char* name, LockMode mode,
                           const std::function<std::error_code()>& afterOpen, LockedFile& locked);

}  // namespace tinkery::disk::posix

#endif  // TINKERY_DISK_POSIX_LOCK_H_
