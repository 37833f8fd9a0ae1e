// MemoryDisk: a Disk that is a tree in memory, for the tests.
//
// It holds folders, files (their bytes, identity and the bytes their last
// sync made durable), symbolic links (followed as the real ones are: by
// status with followLinks, by read and list and on the way to any name,
// never at the name that createNew, rename, remove or lock is given) and
// "other" nodes, a FIFO's stand-in that read refuses. Paths are
// '/'-separated names in one tree whose root always exists; "/s/a" and "s/a"
// are the same file.
//
// Beside the live tree it keeps what a power loss would leave: for every
// folder, its entries as of its last syncFolder, and for every file, its
// bytes as of its last File::sync. crash() kills the process and keeps the
// live tree; powerLoss() also puts the durable one in its place. Fixtures
// count as synced at once.
//
// Locks are exclusive or shared, in this process or held by another
// (holdLockElsewhere); a call that changes the tree refuses a link on the
// way from its root;
// setUnreadable and setUnwritable stand for folders the user may not list or
// change.
//
// Its files and locks must not outlive it. It also keeps a list of what a
// power loss now would lose (violations()), for a cheap check of a whole run
// without a power loss at every call.
#ifndef TINKERY_TESTING_MEMORY_DISK_H_
#define TINKERY_TESTING_MEMORY_DISK_H_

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

  Result<std::vector<Entry>> list(const fs::path& root, const RelPath& folder) override;
  Result<Status> status(const fs::path& root, const RelPath& path, bool followLinks) override;
  // Serves the open file's bytes, `servePiecesOf` bytes at most at a time.
  Result<Opened> openToRead(const fs::path& root, const RelPath& path) override;
  Result<std::unique_ptr<File>> createNew(const fs::path& root, const RelPath& path) override;
  std::error_code rename(const fs::path& root, const RelPath& from, const RelPath& to) override;
  std::error_code link(const fs::path& fromRoot, const RelPath& from, const fs::path& root,
                       const RelPath& to) override;
  std::error_code remove(const fs::path& root, const RelPath& file) override;
  std::error_code makeFolder(const fs::path& root, const RelPath& folder) override;
  std::error_code removeFolder(const fs::path& root, const RelPath& folder) override;
  std::error_code syncFolder(const fs::path& root, const RelPath& folder) override;
  std::error_code canReplace(const fs::path& root, const RelPath& file) override;
  Result<fs::path> resolve(const fs::path& root, const RelPath& path) override;
  Result<Locked> lock(const fs::path& root, const RelPath& file, LockMode mode) override;
  // As std::filesystem makes a path absolute: the tree has no current
  // folder of its own, and its names begin at the root.
  fs::path fullPath(const fs::path& path) const override;

  // Fixtures. Each makes the folders above its path and replaces what was
  // there; a fixture that cannot be planted (a file stands where a folder
  // must be) throws std::invalid_argument.
  void addFile(const fs::path& path, std::string_view bytes);
  void addFolder(const fs::path& path);
  void addLink(const fs::path& path, const fs::path& target);
  void addOther(const fs::path& path);
  // list and read of `path` fail with permission_denied from now on.
  void setUnreadable(const fs::path& path);
  // Creating, renaming into or out of, removing and making entries in
  // `folder` (following links to it) fail with permission_denied from now
  // on, as in a folder that is not writable; so does lock() of a missing
  // file there. What is in it may still be written, synced and locked.
  void setUnwritable(const fs::path& folder);
  // A file read serves at most `bytes` a piece from now on (kReadPiece at
  // first), so that a test can put a piece's edge anywhere in a file.
  void servePiecesOf(std::size_t bytes) { piece_ = bytes; }
  // link() is refused with operation_not_supported from now on, as on a file
  // system without hard links.
  void refuseHardLinks() { noHardLinks_ = true; }
  // Another process holds a lock of `mode` on `path` (made a file if
  // missing); it outlives crash() and powerLoss().
  void holdLockElsewhere(const fs::path& path, LockMode mode = LockMode::exclusive);

  // The process died: every open File is dead (its calls fail and do
  // nothing) and every Lock it held is let go. The tree stays as it was.
  void crash();
  // The machine lost its power: crash(), and everything no sync covered is
  // gone. Each folder has the entries of its last syncFolder (what was
  // created, renamed in or out, removed, made or removed in it since is
  // undone; a rename between two folders follows each side's own sync, so a
  // file may stand in both or in neither), and each file the bytes of its
  // last File::sync (empty if it never had one). What stood in a folder
  // that does not come back is gone with it; a folder that would stand in
  // two places stands in one. violations() is empty after it.
  void powerLoss();

  // Every node by its path ("s/a.scp"): a file's bytes, "<dir>" for a
  // folder, "-> target" for a link and "<other>" for the rest. The same
  // shapes as the tests' snapshot of a real tree.
  std::map<std::string, std::string> snapshot() const;

  // What a power loss now could lose, one line each: the renames of files
  // with unsynced writes as they happened, then the folders with a rename
  // in them that no syncFolder followed.
  std::vector<std::string> violations() const;

  // Lock::remove() of an exclusive lock removes its file and lets go; of a
  // shared one, it removes the file only when no other lock is held on it,
  // as a reader that made the lock file does at its end.

 private:
  struct Node;
  struct Data;
  class MemoryFile;
  class MemoryLock;

  // The locks this process holds on one file.
  struct Held {
    int shared = 0;
    bool exclusive = false;
  };

  std::error_code resolve(const fs::path& path, bool followLast, std::string& key) const;
  Node* find(const std::string& key);
  const Node* find(const std::string& key) const;
  bool hasChildren(const std::string& key) const;
  std::uint64_t identityOf(const std::string& key) const;
  std::error_code reach(const fs::path& root, const RelPath& path, std::string& key) const;
  std::error_code writable(const std::string& key) const;
  const Node& plant(const fs::path& path, Node made);
  void rebuild(std::uint64_t folder, const std::string& key, std::set<std::uint64_t>& placed,
               std::map<std::string, Node>& into) const;
  void moveNodes(const std::string& source, const std::string& target);
  void release(std::uint64_t file, LockMode mode);
  bool onlyReader(std::uint64_t file) const;

  std::map<std::string, Node> nodes_;  // by key; the root ("") is not in it
  // By a folder's identity (the root's is 0): its entries by name as of its
  // last syncFolder, sharing each file's Data with the live tree.
  std::map<std::uint64_t, std::map<std::string, Node>> durable_;
  std::uint64_t nextIdentity_ = 1;
  bool noHardLinks_ = false;
  std::size_t piece_ = kReadPiece;
  std::uint64_t generation_ = 0;  // of the process that is alive
  std::map<std::uint64_t, Held> lockedHere_;
  std::map<std::uint64_t, LockMode> lockedElsewhere_;
  std::set<std::uint64_t> unreadable_;  // by identity
  std::set<std::uint64_t> unwritable_;  // folders, by identity
  std::vector<std::string> violations_;
  std::set<std::string> unsyncedFolders_;
};

}  // namespace tinkery::disk

#endif  // TINKERY_TESTING_MEMORY_DISK_H_
