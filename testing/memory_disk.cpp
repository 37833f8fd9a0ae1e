/*
 * Keeps a whole file tree in one map sorted by key, a path without its leading slash, so that a
 * folder's contents are a run of neighbouring keys. A Disk call typically turns its root and path
 * into a key first, through resolve when links are to be followed and through reach when they are
 * to be refused, and then checks kinds and permissions before it changes the map. File bytes sit
 * in a Data shared by the map, the durable entries, readers and open files, so they live on when a
 * name goes. Locks, permission marks and durable folder entries are filed by identity, not by key,
 * and stay with a node through a rename. A power loss rebuilds the map from the durable entries,
 * starting at the root.
 */
#include "testing/memory_disk.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace tinkery::disk {

namespace {

std::error_code failure(std::errc code) { return std::make_error_code(code); }

// The names of `path`, without the empty ones; "." and ".." stay.
std::vector<std::string> namesOf(const fs::path& path) {
  std::vector<std::string> names;
  // relative_path drops the leading slash, so "/s/a" and "s/a" give the same names; a trailing
  // slash yields an empty name, which is skipped, so "s/" means "s".
  for (const fs::path& part : path.relative_path()) {
    std::string name = part.generic_string();
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

// "s/a/b" gives "s/a", and a key without a slash gives the root's empty key. The empty key is its
// own parent, which keeps ".." at the root inside the tree.
std::string parentKey(const std::string& key) {
  const std::size_t slash = key.rfind('/');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

std::string lastName(const std::string& key) {
  const std::size_t slash = key.rfind('/');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// Holds at any depth. The test for '/' keeps "ab/c" out of "a", and the size test keeps a folder
// from being below itself. With the root's empty key every key passes.
bool isBelow(const std::string& key, const std::string& folder) {
  return folder.empty() ||
         (key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0 &&
          key[folder.size()] == '/');
}

// Why rename(2) refuses to put a node of kind `moved` in the place of one
// of kind `replaced`, which `replacedHasChildren` when it is a folder
// with entries; none when it does not.
std::error_code replaceRefusal(Kind moved, Kind replaced, bool replacedHasChildren) {
  if (moved == Kind::folder && replaced != Kind::folder) return failure(std::errc::not_a_directory);
  if (moved != Kind::folder && replaced == Kind::folder) return failure(std::errc::is_a_directory);
  // Past the two checks above, a folder in the way means that `moved` is a folder too; it may take
  // the place of an empty one.
  if (replaced == Kind::folder && replacedHasChildren) {
    return failure(std::errc::directory_not_empty);
  }
  return {};
}

// Bounds the links followed in one resolve(); without a bound a link to itself would be followed
// forever.
constexpr int kMostLinks = 40;

}  // namespace

// What a file holds; shared by its nodes (live and durable) and the File
// that writes it, so that a renamed or removed file is still written by its
// File. Writes only append: the bytes are synced while their size is the
// durable ones'.
struct MemoryDisk::Data {
  // What reads, status and snapshot see; a power loss sets it back to `durable`.
  std::string bytes;
  std::string durable;  // as of the last File::sync
  bool synced() const { return bytes.size() == durable.size(); }
};

// Copies of a Node share its Data, so a write through one name shows at a hard link and in the
// durable entries alike. A Kind::file node is used without a null check on `data`, so whoever
// makes one must set it.
struct MemoryDisk::Node {
  Kind kind = Kind::file;
  std::shared_ptr<Data> data;  // of a file
  fs::path target;             // of a link
  // Handed out from 1 upwards and not reused; 0 stands for the root, which has no Node. Two nodes
  // with the same identity are two names of one file.
  std::uint64_t identity = 0;
};

// The handle remembers the disk's generation at its making. crash() raises the disk's number,
// after which open() is false and the calls that test it fail with bad_file_descriptor; identity()
// still answers.
class MemoryDisk::MemoryFile : public File {
 public:
  MemoryFile(const MemoryDisk& disk, std::shared_ptr<Data> data, std::uint64_t identity)
      : disk_(disk), generation_(disk.generation_), data_(std::move(data)), identity_(identity) {}

  std::error_code write(std::string_view bytes) override {
    if (!open()) return failure(std::errc::bad_file_descriptor);
    data_->bytes += bytes;
    return {};
  }
  std::error_code sync() override {
    if (!open()) return failure(std::errc::bad_file_descriptor);
    // Covers the bytes alone. The file's name comes back after a power loss only if the durable
    // entries of some folder hold it.
    data_->durable = data_->bytes;
    return {};
  }
  std::error_code close() override {
    if (!open()) return failure(std::errc::bad_file_descriptor);
    // Closing makes nothing durable: bytes written since the last sync() are still lost in a power
    // loss.
    closed_ = true;
    return {};
  }
  // Owners and modes are not kept in memory; what the real disk needs to do
  // it is: the file open.
  std::error_code keepOwnerAndMode(const Status&) override {
    if (!open()) return failure(std::errc::bad_file_descriptor);
    return {};
  }
  Identity identity() const override { return {1, identity_}; }

 private:
  bool open() const { return !closed_ && generation_ == disk_.generation_; }

  const MemoryDisk& disk_;
  std::uint64_t generation_;
  std::shared_ptr<Data> data_;
  std::uint64_t identity_;
  bool closed_ = false;
};

// Stands for one count in the disk's `lockedHere_`, from MemoryDisk::lock until remove() or
// destruction, whichever comes first. It cannot be copied, since a copy would release the same
// count twice.
class MemoryDisk::MemoryLock : public Lock {
 public:
  MemoryLock(MemoryDisk& disk, std::uint64_t file, LockMode mode, fs::path root, RelPath path)
      : disk_(disk),
        generation_(disk.generation_),
        file_(file),
        mode_(mode),
        root_(std::move(root)),
        path_(std::move(path)) {}
  MemoryLock(const MemoryLock&) = delete;
  MemoryLock& operator=(const MemoryLock&) = delete;
  ~MemoryLock() override { letGo(); }

  // A shared lock that finds other locks on the file leaves it in place and still reports success.
  std::error_code remove() override {
    if (!held()) return failure(std::errc::bad_file_descriptor);
    // A shared lock removes the file only when it is the one lock on it.
    const std::error_code error = mode_ == LockMode::exclusive || disk_.onlyReader(file_)
                                      ? disk_.remove(root_, path_)
                                      : std::error_code();
    // Comes after the removal because onlyReader() counts this lock too and expects exactly one.
    // The lock goes even when the removal failed, so a second remove() gets bad_file_descriptor.
    letGo();
    return error;
  }

 private:
  bool held() const { return !released_ && generation_ == disk_.generation_; }
  void letGo() {
    // After a crash the same file may have been locked anew; a lock of the old generation that
    // released its count would take the new one away.
    if (held()) disk_.release(file_, mode_);
    released_ = true;
  }

  MemoryDisk& disk_;
  std::uint64_t generation_;
  std::uint64_t file_;
  LockMode mode_;
  fs::path root_;
  RelPath path_;
  bool released_ = false;
};

MemoryDisk::MemoryDisk() = default;
MemoryDisk::~MemoryDisk() = default;

// Null for the root as well as for a missing name, since the root has no entry; callers test for
// the empty key where the difference matters.
MemoryDisk::Node* MemoryDisk::find(const std::string& key) {
  const auto found = nodes_.find(key);
  return found == nodes_.end() ? nullptr : &found->second;
}

const MemoryDisk::Node* MemoryDisk::find(const std::string& key) const {
  const auto found = nodes_.find(key);
  return found == nodes_.end() ? nullptr : &found->second;
}

bool MemoryDisk::hasChildren(const std::string& key) const {
  // If anything stands below the folder, the first key not less than "key/" is one of those nodes,
  // so a single lookup settles it.
  const auto after = key.empty() ? nodes_.begin() : nodes_.lower_bound(key + "/");
  return after != nodes_.end() && isBelow(after->first, key);
}

// The identity of the folder or node at `key`; the root's is 0.
std::uint64_t MemoryDisk::identityOf(const std::string& key) const {
  if (key.empty()) return 0;
  const Node* node = find(key);
  // A key without a node also gets 0 and so looks like the root; callers must make sure first that
  // the node exists.
  return node == nullptr ? 0 : node->identity;
}

// The key of `path` below `root`: the root reached as it is given, its
// links followed, then each name of `path` without following a link (a
// link on the way is refused). The last name may be missing, or a link.
std::error_code MemoryDisk::reach(const fs::path& root, const RelPath& path,
                                  std::string& key) const {
  if (std::error_code error = resolve(root, true, key)) return error;
  // The root opens as a folder, as the real disks open it.
  if (const Node* folder = find(key); !key.empty() && folder == nullptr) {
    return failure(std::errc::no_such_file_or_directory);
  } else if (!key.empty() && folder->kind != Kind::folder) {
    return failure(std::errc::not_a_directory);
  }
  if (path.isRoot()) return {};
  std::string_view rest = path.text();
  for (;;) {
    // Tests the place reached so far, before the next name is added, so the last name is not
    // tested and each caller decides what a link there means. For "a/b" the loop tests the root,
    // then "a", and leaves "b" alone.
    if (const Node* node = find(key); node != nullptr && node->kind == Kind::link) {
      return make_error_code(Error::isLink);
    }
    const std::size_t slash = rest.find('/');
    key = joined(key, std::string(rest.substr(0, slash)));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // The names on the way hold no link: as the walk reads them.
  return resolve("/" + key, false, key);
}

// Whether entries may be made in, or taken from, the folder at `key`.
std::error_code MemoryDisk::writable(const std::string& key) const {
  if (unwritable_.count(identityOf(key)) != 0) return failure(std::errc::permission_denied);
  return {};
}

// The key of the node `path` names: every link on the way followed, and the
// last one too with `followLast`. Every name but the last must lead to a
// folder; the last may be missing.
std::error_code MemoryDisk::resolve(const fs::path& path, bool followLast, std::string& key) const {
  std::vector<std::string> pending = namesOf(path);
  // Makes a stack with the next name at the back, so that a link's target can be put before the
  // names still to come.
  std::reverse(pending.begin(), pending.end());
  std::string at;
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == ".") continue;
    // Steps up from where the links led, not from the path as it is written.
    if (name == "..") {
      at = parentKey(at);
      continue;
    }
    const std::string next = joined(at, name);
    const Node* node = find(next);
    // Judged by the stack, so "a/." and "a/.." need "a" to be a folder, just as "a/b" does.
    const bool last = pending.empty();
    if (node != nullptr && node->kind == Kind::link && (!last || followLast)) {
      // Counts the links of the whole call, not of one chain; the 41st fails.
      if (++links > kMostLinks) return failure(std::errc::too_many_symbolic_link_levels);
      std::vector<std::string> names = namesOf(node->target);
      // Take "/s/l/f", where "s/l" links to "../t". When the link is met the stack holds f and
      // `at` is "s"; the stack becomes f, t, "..". Then ".." leads to the root, t to "t", and the
      // result is "t/f".
      pending.insert(pending.end(), names.rbegin(), names.rend());
      // A relative target goes on from the folder that holds the link, an absolute one from the
      // root.
      if (node->target.has_root_directory()) at.clear();
      continue;
    }
    if (!last) {
      if (node == nullptr) return failure(std::errc::no_such_file_or_directory);
      if (node->kind != Kind::folder) return failure(std::errc::not_a_directory);
    }
    at = next;
  }
  key = at;
  return {};
}

Result<fs::path> MemoryDisk::resolve(const fs::path& root, const RelPath& path) {
  std::string key;
  if (std::error_code error = resolve(joinedPath(root, path), true, key)) return error;
  // The private resolve() accepts a missing last name; this one answers only for a node that
  // exists, or for the root.
  if (!key.empty() && find(key) == nullptr) return failure(std::errc::no_such_file_or_directory);
  return fs::path("/" + key);
}

Result<std::vector<Entry>> MemoryDisk::list(const fs::path& root, const RelPath& folder) {
  std::string key;
  if (std::error_code error = resolve(joinedPath(root, folder), true, key)) return error;
  const Node* node = find(key);
  if (!key.empty()) {
    if (node == nullptr) return failure(std::errc::no_such_file_or_directory);
    if (node->kind != Kind::folder) return failure(std::errc::not_a_directory);
    if (unreadable_.count(node->identity) != 0) return failure(std::errc::permission_denied);
  }
  // The keys below a folder stand together from its name and a '/' on;
  // "a-b" sorts between "a" and "a/b", so the search starts there.
  std::vector<Entry> entries;
  for (auto at = key.empty() ? nodes_.begin() : nodes_.lower_bound(key + "/");
       at != nodes_.end() && isBelow(at->first, key); ++at) {
    const std::string name = at->first.substr(key.empty() ? 0 : key.size() + 1);
    // A name that still has a slash belongs to a deeper folder: listing "s", the key "s/a" leaves
    // "a" and is kept, while "s/a/b" leaves "a/b" and is skipped.
    if (name.find('/') == std::string::npos) entries.push_back({fs::path(name), at->second.kind});
  }
  // The keys share the folder's prefix: their order is the names' byte order.
  return entries;
}

Result<Status> MemoryDisk::status(const fs::path& root, const RelPath& path, bool followLinks) {
  std::string key;
  // The root itself is its own path, a link there told as one.
  std::error_code error = followLinks || path.isRoot()
                              ? resolve(joinedPath(root, path), followLinks, key)
                              : reach(root, path, key);
  // A missing name, or a way to it that is missing or runs through a file, is an answer here and
  // not an error. Other failures, such as too many links, are passed on.
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
    return Status();
  }
  if (error) return error;
  if (key.empty()) return Status{Kind::folder, {1, 0}, 0};
  const Node* node = find(key);
  if (node == nullptr) return Status();
  Status status;
  status.kind = node->kind;
  status.identity = {1, node->identity};
  if (node->kind == Kind::file) status.size = node->data->bytes.size();
  return status;
}

Result<Opened> MemoryDisk::openToRead(const fs::path& root, const RelPath& path) {
  std::string key;
  if (std::error_code error = resolve(joinedPath(root, path), true, key)) return error;
  const Node* node = find(key);
  if (key.empty() || (node != nullptr && node->kind == Kind::folder)) {
    return failure(std::errc::is_a_directory);
  }
  if (node == nullptr) return failure(std::errc::no_such_file_or_directory);
  if (unreadable_.count(node->identity) != 0) return failure(std::errc::permission_denied);
  if (node->kind != Kind::file) return make_error_code(Error::notRegularFile);
  // The reader holds the Data, not the name, so it goes on after a rename or a removal. The size
  // given beside it is that of the moment of opening.
  return Opened{[data = node->data, piece = piece_, served = std::size_t{0}](
                    char* into, std::size_t room, std::size_t& got) mutable {
                  const std::string& bytes = data->bytes;
                  // `served` is clamped because a power loss can shorten the bytes under an open
                  // reader, and the unsigned subtraction would then wrap round. With 10 bytes, a
                  // piece of 4 and ample room, the calls give 4, 4, 2 and then 0.
                  got = std::min({room, piece, bytes.size() - std::min(served, bytes.size())});
                  if (got != 0) std::memcpy(into, bytes.data() + served, got);
                  served += got;
                  return std::error_code();
                },
                {Kind::file, {1, node->identity}, node->data->bytes.size()}};
}

Result<std::unique_ptr<File>> MemoryDisk::createNew(const fs::path& root, const RelPath& path) {
  std::string key;
  if (std::error_code error = reach(root, path, key)) return error;
  // Whatever stands at the name is in the way, a link too, wherever it leads.
  if (key.empty() || find(key) != nullptr) return failure(std::errc::file_exists);
  if (std::error_code error = writable(parentKey(key))) return error;
  // Only the live tree gets the name. Until a syncFolder of the folder, a power loss takes the
  // file away, even if its bytes were synced.
  Node& node = nodes_[key];
  node.kind = Kind::file;
  node.data = std::make_shared<Data>();
  node.identity = nextIdentity_++;
  return std::unique_ptr<File>(std::make_unique<MemoryFile>(*this, node.data, node.identity));
}

std::error_code MemoryDisk::link(const fs::path& fromRoot, const RelPath& from,
                                 const fs::path& root, const RelPath& to) {
  std::string source;
  std::string target;
  if (std::error_code error = reach(fromRoot, from, source)) return error;
  if (std::error_code error = reach(root, to, target)) return error;
  const Node* file = find(source);
  if (file != nullptr && file->kind == Kind::link) return make_error_code(Error::isLink);
  if (source.empty() || (file != nullptr && file->kind == Kind::folder)) {
    return failure(std::errc::operation_not_permitted);
  }
  if (file == nullptr) return failure(std::errc::no_such_file_or_directory);
  if (file->kind != Kind::file) return make_error_code(Error::notRegularFile);
  if (target.empty() || find(target) != nullptr) return failure(std::errc::file_exists);
  if (std::error_code error = writable(parentKey(target))) return error;
  // Tested last, so that a bad source or target gets its own error on a disk without hard links
  // too.
  if (noHardLinks_) return failure(std::errc::operation_not_supported);
  const Node second = *file;  // the same bytes and identity
  nodes_[target] = second;
  return {};
}

std::error_code MemoryDisk::rename(const fs::path& root, const RelPath& from, const RelPath& to) {
  std::string source;
  std::string target;
  if (std::error_code error = reach(root, from, source)) return error;
  if (std::error_code error = reach(root, to, target)) return error;
  const Node* moved = find(source);
  if (moved == nullptr) {
    return failure(source.empty() ? std::errc::device_or_resource_busy
                                  : std::errc::no_such_file_or_directory);
  }
  if (target.empty()) return failure(std::errc::device_or_resource_busy);
  // Has to return before the target is erased below, which would delete the very node to be moved.
  if (source == target) return {};
  if (std::error_code error = writable(parentKey(source))) return error;
  if (std::error_code error = writable(parentKey(target))) return error;
  // Moving "a" to "a/b" would put the folder inside itself.
  if (moved->kind == Kind::folder && isBelow(target, source)) {
    return failure(std::errc::invalid_argument);
  }
  if (const Node* replaced = find(target)) {
    if (std::error_code error = replaceRefusal(moved->kind, replaced->kind, hasChildren(target))) {
      return error;
    }
    // Two names of one file: rename(2) does nothing.
    if (replaced->identity == moved->identity) return {};
  }
  // Noted, not refused: the rename goes through and violations() tells of it. A power loss could
  // then leave the new name with older bytes than the live file had.
  if (moved->kind == Kind::file && !moved->data->synced()) {
    violations_.push_back("renamed with unsynced writes: " + source + " -> " + target);
  }
  // A map does not insert over an existing key, so without this the moved node would be dropped
  // and the old one would stay.
  nodes_.erase(target);
  moveNodes(source, target);
  // Both folders have changed, and each stays listed until its own syncFolder.
  unsyncedFolders_.insert(parentKey(source));
  unsyncedFolders_.insert(parentKey(target));
  return {};
}

// The node at `source` and every node below it take their keys below
// `target`, where nothing stands.
void MemoryDisk::moveNodes(const std::string& source, const std::string& target) {
  // The keys are gathered before any is changed, since new keys could otherwise land in the range
  // being walked.
  std::vector<std::string> keys{source};
  for (auto at = nodes_.lower_bound(source + "/"); at != nodes_.end() && isBelow(at->first, source);
       ++at) {
    keys.push_back(at->first);
  }
  for (const std::string& key : keys) {
    auto node = nodes_.extract(key);
    // Only the key changes; the Node keeps its identity and Data, so open files and locks are not
    // disturbed. Moving "a" to "b" turns "a/x/y" into "b" plus "/x/y".
    node.key() = target + key.substr(source.size());
    nodes_.insert(std::move(node));
  }
}

std::error_code MemoryDisk::remove(const fs::path& root, const RelPath& file) {
  std::string key;
  if (std::error_code error = reach(root, file, key)) return error;
  const Node* node = find(key);
  if (key.empty() || (node != nullptr && node->kind == Kind::folder)) {
    return failure(std::errc::is_a_directory);
  }
  if (node == nullptr) return failure(std::errc::no_such_file_or_directory);
  if (std::error_code error = writable(parentKey(key))) return error;
  // Takes away one live name. Open files, readers, other names and durable entries may still hold
  // the Data, and a durable name comes back if power is lost before the folder's next sync.
  nodes_.erase(key);
  return {};
}

std::error_code MemoryDisk::makeFolder(const fs::path& root, const RelPath& folder) {
  std::string key;
  if (std::error_code error = reach(root, folder, key)) return error;
  if (key.empty() || find(key) != nullptr) return failure(std::errc::file_exists);
  if (std::error_code error = writable(parentKey(key))) return error;
  // Nothing is entered in `durable_`: a sync of the parent makes the folder itself survive a power
  // loss, but it comes back empty until it has had a sync of its own.
  Node& node = nodes_[key];
  node.kind = Kind::folder;
  node.identity = nextIdentity_++;
  return {};
}

std::error_code MemoryDisk::removeFolder(const fs::path& root, const RelPath& folder) {
  std::string key;
  if (std::error_code error = reach(root, folder, key)) return error;
  if (key.empty()) return failure(std::errc::device_or_resource_busy);
  const Node* node = find(key);
  if (node == nullptr) return failure(std::errc::no_such_file_or_directory);
  if (node->kind != Kind::folder) return failure(std::errc::not_a_directory);
  if (hasChildren(key)) return failure(std::errc::directory_not_empty);
  if (std::error_code error = writable(parentKey(key))) return error;
  // The durable entries filed under the folder's identity stay, so that a power loss before the
  // parent's sync can bring it back with what it held at its last sync.
  nodes_.erase(key);
  return {};
}

std::error_code MemoryDisk::syncFolder(const fs::path& root, const RelPath& folder) {
  std::string key;
  if (std::error_code error = reach(root, folder, key)) return error;
  const Node* node = find(key);
  if (!key.empty()) {
    if (node == nullptr) return failure(std::errc::no_such_file_or_directory);
    if (node->kind == Kind::link) return make_error_code(Error::isLink);
    if (node->kind != Kind::folder) return failure(std::errc::not_a_directory);
  }
  // The folder's durable entries become its live ones; what stands below
  // them keeps its own folders' syncs.
  std::map<std::string, Node>& entries = durable_[identityOf(key)];
  // Emptied first, so that names removed or renamed away since the last sync are forgotten too.
  entries.clear();
  for (auto at = key.empty() ? nodes_.begin() : nodes_.lower_bound(key + "/");
       at != nodes_.end() && isBelow(at->first, key); ++at) {
    const std::string name = at->first.substr(key.empty() ? 0 : key.size() + 1);
    // Makes the name durable, not the bytes: a file written "ab", synced, then written "cd" comes
    // back from a power loss as "ab".
    if (name.find('/') == std::string::npos) entries.emplace(name, at->second);
  }
  unsyncedFolders_.erase(key);
  return {};
}

std::error_code MemoryDisk::canReplace(const fs::path& root, const RelPath& file) {
  std::string key;
  // The verdict is that of reach() alone: the root and the folders on the way must exist and hold
  // no link, while the last name may be missing.
  return reach(root, file, key);
}

fs::path MemoryDisk::fullPath(const fs::path& path) const {
  std::error_code error;
  fs::path full = fs::absolute(path, error);
  return error ? path : full;
}

Result<Locked> MemoryDisk::lock(const fs::path& root, const RelPath& file, LockMode mode) {
  std::string key;
  if (std::error_code error = reach(root, file, key)) return error;
  if (key.empty()) return failure(std::errc::is_a_directory);
  Node* node = find(key);
  if (node != nullptr && node->kind == Kind::link) return make_error_code(Error::isLink);
  if (node != nullptr && node->kind == Kind::folder) return failure(std::errc::is_a_directory);
  const bool created = node == nullptr;
  if (created) {
    if (std::error_code error = writable(parentKey(key))) return error;
    node = &nodes_[key];
    node->kind = Kind::file;
    node->data = std::make_shared<Data>();
    node->identity = nextIdentity_++;
  }
  const std::uint64_t identity = node->identity;
  // Looked up without operator[], so that a refused lock leaves no empty entry in the table.
  const Held here = lockedHere_.count(identity) != 0 ? lockedHere_.at(identity) : Held{};
  const auto elsewhere = lockedElsewhere_.find(identity);
  const bool exclusiveHeld = here.exclusive || (elsewhere != lockedElsewhere_.end() &&
                                                elsewhere->second == LockMode::exclusive);
  const bool anyHeld = exclusiveHeld || here.shared > 0 || elsewhere != lockedElsewhere_.end();
  // An exclusive lock needs a file with no lock on it, a shared one only a file with no exclusive
  // lock. A conflict fails at once; nothing waits.
  if (mode == LockMode::exclusive ? anyHeld : exclusiveHeld) {
    // What this call made, it takes back.
    if (created) nodes_.erase(key);
    return failure(std::errc::device_or_resource_busy);
  }
  Held& held = lockedHere_[identity];
  if (mode == LockMode::exclusive) {
    held.exclusive = true;
  } else {
    ++held.shared;
  }
  // The lock takes the identity for its count, and the root and path for remove(). The second
  // value tells whether the file was there before this call.
  return Locked{std::make_unique<MemoryLock>(*this, identity, mode, root, file), !created};
}

bool MemoryDisk::onlyReader(std::uint64_t file) const {
  const auto found = lockedHere_.find(file);
  return found != lockedHere_.end() && found->second.shared == 1 && !found->second.exclusive &&
         lockedElsewhere_.count(file) == 0;
}

void MemoryDisk::release(std::uint64_t file, LockMode mode) {
  const auto found = lockedHere_.find(file);
  if (found == lockedHere_.end()) return;
  Held& held = found->second;
  if (mode == LockMode::exclusive) {
    held.exclusive = false;
  } else if (held.shared > 0) {
    --held.shared;
  }
  // The entry goes with the last lock, so the table names only files that are locked.
  if (!held.exclusive && held.shared == 0) lockedHere_.erase(found);
}

// Makes the folders above `path` and puts `made` (given a new identity) at
// it, in place of what stood there. All of it is durable at once: the folders
// on the way in their own folders, and the node in its folder.
const MemoryDisk::Node& MemoryDisk::plant(const fs::path& path, Node made) {
  std::vector<std::string> keys;
  std::string key;
  for (const std::string& name : namesOf(path)) {
    // The names become the key as they are, without resolve(), so a dot name would be planted as a
    // node called that.
    if (name == "." || name == "..") {
      throw std::invalid_argument("a fixture path names every folder: " + path.generic_string());
    }
    if (!key.empty()) {
      // Anything but a folder stops the walk, even a link that leads to one.
      if (const Node* above = find(key); above == nullptr) {
        Node& folder = nodes_[key];
        folder.kind = Kind::folder;
        folder.identity = nextIdentity_++;
      } else if (above->kind != Kind::folder) {
        throw std::invalid_argument("no folder at " + key + " for " + path.generic_string());
      }
      // Folders that were already there are gathered too: one made by makeFolder and not yet
      // covered by a sync has to become durable, or the fixture would be lost with it.
      keys.push_back(key);
    }
    key = joined(key, name);
  }
  if (key.empty()) throw std::invalid_argument("a fixture cannot replace the root");
  if (hasChildren(key)) throw std::invalid_argument("a folder with entries at " + key);
  // New even when a node is replaced, so that locks and permission marks of the old one do not
  // pass to it.
  made.identity = nextIdentity_++;
  nodes_[key] = std::move(made);
  keys.push_back(key);
  // Runs once the nodes are in the map, where identityOf() looks them up. For "s/a/f" it enters
  // "s" among the root's entries, "a" among those of "s" and "f" among those of "s/a".
  for (const std::string& planted : keys) {
    durable_[identityOf(parentKey(planted))][lastName(planted)] = nodes_.at(planted);
  }
  return nodes_.at(key);
}

void MemoryDisk::addFile(const fs::path& path, std::string_view bytes) {
  Node file;
  // Both fields get the bytes, so the file starts out synced. The kind is not set because a Node
  // is a file by default.
  file.data = std::make_shared<Data>(Data{std::string(bytes), std::string(bytes)});
  plant(path, std::move(file));
}

void MemoryDisk::addFolder(const fs::path& path) {
  Node folder;
  folder.kind = Kind::folder;
  plant(path, std::move(folder));
}

void MemoryDisk::addLink(const fs::path& path, const fs::path& target) {
  Node link;
  link.kind = Kind::link;
  link.target = target;
  plant(path, std::move(link));
}

void MemoryDisk::addOther(const fs::path& path) {
  Node other;
  other.kind = Kind::other;
  plant(path, std::move(other));
}

void MemoryDisk::setUnreadable(const fs::path& path) {
  std::string key;
  const Node* node = resolve(path, true, key) ? nullptr : find(key);
  // Thrown for a path that cannot be resolved, for one that leads to nothing, and for the root,
  // which has no node to mark.
  if (node == nullptr) throw std::invalid_argument("nothing at " + path.generic_string());
  unreadable_.insert(node->identity);
}

void MemoryDisk::setUnwritable(const fs::path& folder) {
  std::string key;
  if (resolve(folder, true, key))
    throw std::invalid_argument("no way to " + folder.generic_string());
  const Node* node = find(key);
  if (!key.empty() && (node == nullptr || node->kind != Kind::folder)) {
    throw std::invalid_argument("no folder at " + folder.generic_string());
  }
  // The mark is on the identity, so it follows the folder through a rename; the root can be marked
  // too, as 0.
  unwritable_.insert(identityOf(key));
}

void MemoryDisk::holdLockElsewhere(const fs::path& path, LockMode mode) {
  std::string key;
  const Node* node = resolve(path, false, key) ? nullptr : find(key);
  if (node == nullptr) {
    Node file;
    file.data = std::make_shared<Data>();
    node = &plant(path, std::move(file));
  }
  // A hold is only ever raised: shared and then exclusive becomes exclusive, while exclusive and
  // then shared stays exclusive.
  LockMode& held = lockedElsewhere_.try_emplace(node->identity, mode).first->second;
  if (mode == LockMode::exclusive) held = mode;
}

void MemoryDisk::crash() {
  ++generation_;
  // Emptied here because locks of an older generation no longer release their own counts.
  lockedHere_.clear();
}

// Places the durable entries of `folder` at `key` and below, each folder
// once, each file with its durable bytes.
void MemoryDisk::rebuild(std::uint64_t folder, const std::string& key,
                         std::set<std::uint64_t>& placed, std::map<std::string, Node>& into) const {
  const auto entries = durable_.find(folder);
  // A folder without a sync of its own has no entries and comes back empty.
  if (entries == durable_.end()) return;
  for (const auto& [name, node] : entries->second) {
    // A folder moved between two others can stand in the durable entries of both; the first one
    // met on the walk from the root, in name order, keeps it. Skipping the second also ends the
    // recursion when two folders' entries name each other.
    if (node.kind == Kind::folder && !placed.insert(node.identity).second) continue;
    const std::string at = joined(key, name);
    into[at] = node;
    // The Data is shared, so this sets the bytes back for each name of the file and for readers
    // opened earlier.
    if (node.kind == Kind::file) node.data->bytes = node.data->durable;
    if (node.kind == Kind::folder) rebuild(node.identity, at, placed, into);
  }
}

void MemoryDisk::powerLoss() {
  // Comes first so that files opened before the loss are dead and cannot write to the bytes that
  // are set back.
  crash();
  std::set<std::uint64_t> placed{0};
  std::map<std::string, Node> survived;
  rebuild(0, "", placed, survived);
  // Must follow rebuild(), which works from `durable_`, and precede the loop below, whose
  // identityOf() reads `nodes_`.
  nodes_ = std::move(survived);
  // What is left is all durable: each folder's entries are its live ones.
  durable_.clear();
  durable_[0];
  for (const auto& [key, node] : nodes_) {
    durable_[identityOf(parentKey(key))][lastName(key)] = node;
  }
  violations_.clear();
  unsyncedFolders_.clear();
}

std::map<std::string, std::string> MemoryDisk::snapshot() const {
  std::map<std::string, std::string> shown;
  for (const auto& [key, node] : nodes_) {
    switch (node.kind) {
      case Kind::file:
        shown[key] = node.data->bytes;
        break;
      case Kind::folder:
        shown[key] = "<dir>";
        break;
      case Kind::link:
        shown[key] = "-> " + node.target.string();
        break;
      case Kind::missing:
      case Kind::other:
        shown[key] = "<other>";
        break;
    }
  }
  return shown;
}

std::vector<std::string> MemoryDisk::violations() const {
  std::vector<std::string> all = violations_;
  // The set is sorted by key, so these lines come in name order and not in the order of the
  // renames.
  for (const std::string& folder : unsyncedFolders_) {
    all.push_back("renamed in, not synced: " + (folder.empty() ? std::string("/") : folder));
  }
  return all;
}

}  // namespace tinkery::disk
