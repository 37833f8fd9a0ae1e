// windows_lock: how the Windows disk takes a run lock, apart so that the
// tests can step in between its open and its look at the file. Windows
// only; not for callers of the Disk interface.
#ifndef TINKERY_DISK_WINDOWS_LOCK_H_
#define TINKERY_DISK_WINDOWS_LOCK_H_

#include <functional>
#include <string>
#include <system_error>

#include "disk/disk.h"

namespace tinkery::disk::windows {

struct LockedFile {
  void* handle = nullptr;  // the caller's to close; a HANDLE
  bool created = false;    // made by this call, not found there
};

// Opens the file at `path` (as the W functions take it), creating it if it
// is missing, as the lock of `mode`: a handle that shares nothing for an
// exclusive one, reading alone for a shared one. A lock held elsewhere
// gives device_or_resource_busy, a reparse point at `path` Error::isLink,
// any other failure its own reason. A failed call removes the file it
// created, unless another run has opened it by then (a lock's handle
// shares no removal, so it keeps the file). `afterOpen` (empty but in the
// tests) runs after the open, before the file is looked at; an error it
// gives fails the call as a failed look would.
std::error_code lockFileAt(const std::wstring& path, LockMode mode,
                           const std::function<std::error_code()>& afterOpen, LockedFile& locked);

}  // namespace tinkery::disk::windows

#endif  // TINKERY_DISK_WINDOWS_LOCK_H_
