// commit's calls of the disk that are more than one call: their words, where
// links lead, syncing, new files and second names.
#include <algorithm>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "commit/work.h"

namespace tinkery::commit {

disk::Problem problemAt(std::string_view verb, const Place& place, std::error_code error) {
  if (!error) return {};
  return {error, disk::cannot(verb, disk::shownOf(place.full()), error)};
}

bool linked(const disk::Result<disk::Status>& status) {
  return status.error() == disk::Error::isLink || (status && status->kind == disk::Kind::link);
}

disk::Result<Place> locate(disk::Disk& disk, const fs::path& scripts, const disk::RelPath& path) {
  // Walked from the scripts folder, as a read walks: every link on the way
  // is checked, not only the last.
  const disk::Result<disk::Status> status = disk.status(scripts, path, true);
  std::error_code error = status.error();
  fs::path resolved;
  if (status) {
    const bool there = status->kind != disk::Kind::missing;
    disk::Result<fs::path> led = disk.resolve(scripts, there ? path : path.parent());
    error = led.error();
    if (led) resolved = there ? *led : *led / disk::pathOfUtf8(path.name());
  }
  disk::Result<disk::RelPath> name = disk::RelPath::of(disk::utf8Of(resolved.filename()));
  if (!error && !name) error = name.problem().error;
  if (error) return disk::problemOf("find where", path.text() + " leads", error);
  return Place{resolved.parent_path(), *name};
}

disk::Problem syncFoldersOf(disk::Disk& disk, std::vector<Place> places) {
  for (Place& place : places) place.path = place.path.parent();
  std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
    return a.root != b.root ? a.root < b.root : a.path < b.path;
  });
  places.erase(std::unique(places.begin(), places.end()), places.end());
  for (const Place& folder : places) {
    const disk::Result<disk::Status> status = disk.status(folder.root, folder.path, false);
    if (!status) return problemAt("look at", folder, status.error());
    if (status->kind == disk::Kind::missing) continue;  // removed after its entry changed
    const std::error_code error = disk.syncFolder(folder.root, folder.path);
    if (error) return problemAt("sync the folder", folder, error);
  }
  return {};
}

disk::Result<disk::Identity> writeNewFile(disk::Disk& disk, const Place& place,
                                          std::string_view bytes, const disk::Status* like) {
  disk::Result<std::unique_ptr<disk::File>> created = disk.createNew(place.root, place.path);
  if (!created) return created.error();
  disk::File& file = **created;
  std::error_code error;
  if (like != nullptr) error = file.keepOwnerAndMode(*like);
  if (!error && !(error = file.write(bytes)) && !(error = file.sync())) error = file.close();
  if (error) return error;
  return file.identity();
}

namespace {

// A hard link refused for what the file system is, not for a fault: a copy
// is written instead.
bool noHardLinkHere(std::error_code error) {
  // As the disks give them: the Windows disk tells each Win32 error as the
  // generic one beside it.
  constexpr std::errc kNoLinkHere[] = {
      std::errc::operation_not_permitted,  // EPERM: Linux's FAT and exFAT, protected_hardlinks
      std::errc::not_supported,            // ENOTSUP; ERROR_NOT_SUPPORTED
      std::errc::operation_not_supported,  // EOPNOTSUPP (ENOTSUP on Linux)
      std::errc::function_not_supported,   // ENOSYS; ERROR_INVALID_FUNCTION: FAT, exFAT
      std::errc::cross_device_link,        // EXDEV; ERROR_NOT_SAME_DEVICE
      std::errc::too_many_links,           // EMLINK; ERROR_TOO_MANY_LINKS
      std::errc::permission_denied,        // EACCES; ERROR_ACCESS_DENIED
  };
  return std::any_of(std::begin(kNoLinkHere), std::end(kNoLinkHere),
                     [&](std::errc reason) { return error == reason; });
}

}  // namespace

disk::Result<bool> secondName(disk::Disk& disk, const Place& from, const Place& to,
                              std::optional<std::string_view> copy, const disk::Status* like) {
  if (disk.linksAlwaysRemovable()) {
    const std::error_code error = disk.link(from.root, from.path, to.root, to.path);
    if (!error) return true;
    if (!noHardLinkHere(error)) return problemAt("link", to, error);
  }
  if (!copy) return false;
  const disk::Result<disk::Identity> written = writeNewFile(disk, to, *copy, like);
  if (!written) return problemAt("write", to, written.error());
  return false;
}

}  // namespace tinkery::commit
