// MemoryDisk: a Disk that is a tree in memory, for the tests.
//
// It holds folders, files (their bytes, identity and whether every write was
// synced), symbolic links (followed as the real ones are: by status with
// followLinks, by read and list and on the way to any name, never at the
// name that createNew, rename, remove or lock is given) and "other" nodes,
// a FIFO's stand-in that read refuses. Paths are '/'-separated names in one
// tree whose root always exists; "/s/a" and "s/a" are the same file.
//
// Its files and locks must not outlive it. It keeps a list of what would not
// survive a power loss: a file renamed into place with writes that were never
// synced, and a folder with a rename in it that no syncFolder followed.
#ifndef TINKERY_DISK_MEMORY_DISK_H_
#define TINKERY_DISK_MEMORY_DISK_H_

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk.h"

namespace tinkery::disk {

class MemoryDisk : public Disk {
 public:
  MemoryDisk();
  ~MemoryDisk() override;
  MemoryDisk(const MemoryDisk&) = delete;
  MemoryDisk& operator=(const MemoryDisk&) = delete;

  std::error_code list(const fs::path& folder, std::vector<Entry>& entries) override;
  std::error_code status(const fs::path& path, bool followLinks, Status& status) override;
  std::error_code read(const fs::path& path, std::string& bytes) override;
  std::error_code createNew(const fs::path& path, std::unique_ptr<File>& file) override;
  std::error_code rename(const fs::path& from, const fs::path& to) override;
  std::error_code remove(const fs::path& file) override;
  std::error_code makeFolder(const fs::path& folder) override;
  std::error_code removeFolder(const fs::path& folder) override;
  std::error_code syncFolder(const fs::path& folder) override;
  std::error_code canReplace(const fs::path& file) override;
  std::error_code resolve(const fs::path& path, fs::path& resolved) override;
  std::error_code lock(const fs::path& file, LockMode mode, std::unique_ptr<Lock>& lock,
                       bool& wasLeft) override;
  void confine(const fs::path& root) override;

  // Fixtures. Each makes the folders above its path and replaces what was
  // there; a fixture that cannot be planted (a file stands where a folder
  // must be) throws std::invalid_argument.
  void addFile(const fs::path& path, std::string_view bytes);
  void addFolder(const fs::path& path);
  void addLink(const fs::path& path, const fs::path& target);
  void addOther(const fs::path& path);
  // list and read of `path` fail with permission_denied from now on.
  void setUnreadable(const fs::path& path);
  // Another process holds the lock on `path` (made a file if missing); it
  // outlives crash().
  void holdLockElsewhere(const fs::path& path);

  // The process died: every open File is dead (its calls fail and do
  // nothing) and every Lock it held is let go. The tree stays as it was.
  void crash();

  // Every node by its path ("s/a.scp"): a file's bytes, "<dir>" for a
  // folder, "-> target" for a link and "<other>" for the rest. The same
  // shapes as the tests' snapshot of a real tree.
  std::map<std::string, std::string> snapshot() const;

  // What a power loss now could lose, one line each: the renames of files
  // with unsynced writes as they happened, then the folders not synced.
  std::vector<std::string> violations() const;

 private:
  struct Node;
  struct Data;
  class MemoryFile;
  class MemoryLock;

  std::error_code resolve(const fs::path& path, bool followLast, std::string& key) const;
  Node* find(const std::string& key);
  const Node* find(const std::string& key) const;
  bool hasChildren(const std::string& key) const;
  Node& plant(const fs::path& path, Kind kind);
  void release(std::uint64_t file);

  std::map<std::string, Node> nodes_;  // by key; the root ("") is not in it
  std::uint64_t nextIdentity_ = 1;
  std::uint64_t generation_ = 0;  // of the process that is alive
  std::set<std::uint64_t> lockedHere_;
  std::set<std::uint64_t> lockedElsewhere_;
  std::vector<std::string> violations_;
  fs::path root_;  // see confine()
  std::set<std::string> unsyncedFolders_;
};

}  // namespace tinkery::disk

#endif  // TINKERY_DISK_MEMORY_DISK_H_
