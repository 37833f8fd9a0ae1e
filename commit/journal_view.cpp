// The tree as a stopped run's journal would leave it, for the runs that only
// read: what the executor's renames and removals leave, recorded.
#include <algorithm>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "commit/commit.h"

namespace tinkery::commit {

namespace {

// A path as the view keys it: full, as the disk makes it, lexically normal,
// without a trailing separator. (A Windows path with the \\?\ prefix is
// normal already, and lexically_normal would take a separator of the
// prefix away.)
fs::path keyOf(const disk::Disk& disk, const fs::path& path) {
  fs::path key = disk.fullPath(path);
  if (!disk::utf8Of(key).starts_with("\\\\?\\")) key = key.lexically_normal();
  // A path such as "/srv/scripts/" has no filename, so its parent "/srv/scripts" becomes the key;
  // a bare root has no relative path and stays as it is.
  if (!key.has_filename() && key.has_relative_path()) key = key.parent_path();
  return key;
}

}  // namespace

// A later step on the same path overwrites the earlier entry, so the map holds the end state and
// not the steps.
void JournalView::readAs(const fs::path& path, ReadsAs as) {
  readsAs_[keyOf(disk_, path)] = std::move(as);
}

// Three answers: null leaves the path to the disk beneath, a pointer to nothing means it reads as
// missing, and a pointer to a place says where its bytes stand.
const JournalView::ReadsAs* JournalView::find(const fs::path& root, const disk::RelPath& path,
                                              bool followLast) {
  if (readsAs_.empty()) return nullptr;
  fs::path key = keyOf(disk_, disk::joinedPath(root, path));
  if (const auto it = readsAs_.find(key); it != readsAs_.end()) return &it->second;
  if (!throughLinks_) return nullptr;
  // A step through a link acts where the link leads: so does the path.
  disk::Result<fs::path> resolved = disk::Problem();
  // Only a link that is to be followed is resolved whole. Otherwise the folder alone is resolved
  // and the name kept, which also works for a name with no file on disk: with items leading to
  // /data/items, items/a.scp is looked up as /data/items/a.scp.
  if (const disk::Result<disk::Status> status = disk_.status(root, path, false);
      followLast && status && status->kind == disk::Kind::link &&
      (resolved = disk_.resolve(root, path))) {
    key = keyOf(disk_, *resolved);
  } else if (key.has_relative_path() && (resolved = disk_.resolve(key.parent_path(), {}))) {
    key = keyOf(disk_, *resolved / key.filename());
  } else {
    return nullptr;
  }
  const auto it = readsAs_.find(key);
  return it != readsAs_.end() ? &it->second : nullptr;
}

disk::Result<std::vector<disk::Entry>> JournalView::list(const fs::path& root,
                                                         const disk::RelPath& folder) {
  // The folder itself may have an entry, as when the journal removed it.
  if (const ReadsAs* as = find(root, folder, true)) {
    return std::make_error_code(*as ? std::errc::not_a_directory
                                    : std::errc::no_such_file_or_directory);
  }
  disk::Result<std::vector<disk::Entry>> listed = disk_.list(root, folder);
  if (!listed || readsAs_.empty()) return listed;
  std::vector<disk::Entry>& entries = *listed;
  // Entries may be keyed by the folder's path as given or by where its links lead, so both count
  // as its parent.
  std::vector<fs::path> keys = {keyOf(disk_, disk::joinedPath(root, folder))};
  if (const disk::Result<fs::path> resolved = disk_.resolve(root, folder);
      throughLinks_ && resolved) {
    keys.push_back(keyOf(disk_, *resolved));
  }
  for (const auto& [path, as] : readsAs_) {
    if (std::find(keys.begin(), keys.end(), path.parent_path()) == keys.end()) continue;
    const fs::path name = path.filename();
    // The name is dropped first even when it is added back, so a replaced file is listed once.
    std::erase_if(entries, [&](const disk::Entry& entry) { return entry.name == name; });
    if (as) entries.push_back({name, disk::Kind::file});
  }
  disk::sortByName(entries);
  return listed;
}

disk::Result<disk::Status> JournalView::status(const fs::path& root, const disk::RelPath& path,
                                               bool followLinks) {
  const ReadsAs* as = find(root, path, followLinks);
  if (!as) return disk_.status(root, path, followLinks);
  // The place is one on the disk beneath, so it is asked there and not through find() again.
  if (*as) return disk_.status((*as)->root, (*as)->path, false);
  return disk::Status();
}

disk::Result<disk::Opened> JournalView::openToRead(const fs::path& root,
                                                   const disk::RelPath& path) {
  const ReadsAs* as = find(root, path, true);
  if (!as) return disk_.openToRead(root, path);
  if (*as) return disk_.openToRead((*as)->root, (*as)->path);
  return disk::systemErrorOf(std::errc::no_such_file_or_directory);
}

std::error_code JournalView::rename(const fs::path& root, const disk::RelPath& from,
                                    const disk::RelPath& to) {
  if (!recording_) return readOnly();
  const fs::path source = disk::joinedPath(root, from);
  // A source that was itself renamed passes on its recorded origin: after A to B, then B to C, C
  // reads as A on disk, where nothing has moved.
  const auto it = readsAs_.find(keyOf(disk_, source));
  ReadsAs as = it != readsAs_.end() ? it->second : disk::Rooted{root, from};
  readAs(disk::joinedPath(root, to), std::move(as));
  readAs(source, std::nullopt);
  return {};
}

// removeFolder() comes here too; list() then answers no_such_file_or_directory for that folder.
std::error_code JournalView::remove(const fs::path& root, const disk::RelPath& file) {
  if (!recording_) return readOnly();
  readAs(disk::joinedPath(root, file), std::nullopt);
  return {};
}

}  // namespace tinkery::commit
