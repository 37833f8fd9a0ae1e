// FaultyDisk: wraps a Disk to fail or crash at a chosen call, for the tests.
//
// Every call is counted by its kind (the File and Lock calls too), before it
// is done. failAt(kind, n, error) makes the n-th call of that kind (from 1)
// give `error` without doing anything; crashAt(kind, n) makes it throw
// Crash instead, and every later call of any kind too, as if the process had
// died there. calls() tells how many calls of a kind a run made, so that a
// test can try every n. Files and locks it hands out must not outlive it.
#ifndef TINKERY_TESTING_FAULTY_DISK_H_
#define TINKERY_TESTING_FAULTY_DISK_H_

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "disk/disk.h"

namespace tinkery::disk {

enum class Operation {
  list,
  status,
  read,
  create,
  write,
  sync,
  close,
  rename,
  remove,  // Disk::remove and Lock::remove
  link,
  makeFolder,
  removeFolder,
  syncFolder,
  canReplace,
  keepOwner,
  lock,
};
inline constexpr std::size_t kOperations = static_cast<std::size_t>(Operation::lock) + 1;

// Every kind, in order, and its name, for tables that try each of them.
inline constexpr Operation kEveryOperation[kOperations] = {
    Operation::list,       Operation::status,     Operation::read,       Operation::create,
    Operation::write,      Operation::sync,       Operation::close,      Operation::rename,
    Operation::remove,     Operation::link,       Operation::makeFolder, Operation::removeFolder,
    Operation::syncFolder, Operation::canReplace, Operation::keepOwner,  Operation::lock,
};
inline constexpr const char* kOperationNames[kOperations] = {
    "list",       "status",     "read",      "create", "write",      "sync",
    "close",      "rename",     "remove",    "link",   "makeFolder", "removeFolder",
    "syncFolder", "canReplace", "keepOwner", "lock"};
static_assert(kEveryOperation[kOperations - 1] == Operation::lock);
inline constexpr const char* nameOf(Operation operation) {
  return kOperationNames[static_cast<std::size_t>(operation)];
}

// Thrown at a crash. Not a std::exception, so that the handlers of ordinary
// failures let it through to the test.
struct Crash {
  Operation operation;
  int call;
};

class FaultyDisk : public Disk {
 public:
  explicit FaultyDisk(Disk& inner) : inner_(inner) {}

  void failAt(Operation operation, int call, std::error_code error);
  void crashAt(Operation operation, int call);
  int calls(Operation operation) const { return calls_[index(operation)]; }
  // The same by the number of the call among the calls of every kind (from
  // 1), so that a test can plant a second event at any later call.
  void failAtCall(int call, std::error_code error) { anyFailures_[call] = error; }
  void crashAtCall(int call) { anyCrash_ = call; }
  // From the call of that number (among the calls of every kind) on,
  // every call of `operation` gives `error`: a disk that filled up.
  void failEveryFrom(int call, Operation operation, std::error_code error) {
    from_[operation] = {call, error};
  }
  // The kind of each call so far, in order.
  const std::vector<Operation>& history() const { return history_; }
  // Runs `act` just before the call of that number, as another program
  // acting on the files at that moment would.
  void beforeCall(int call, std::function<void()> act) { before_[call] = std::move(act); }
  int allCalls() const { return allCalls_; }

  Result<std::vector<Entry>> list(const fs::path& root, const RelPath& folder) override;
  Result<Status> status(const fs::path& root, const RelPath& path, bool followLinks) override;
  // One read call, whole or piece by piece: the open.
  Result<Opened> openToRead(const fs::path& root, const RelPath& path) override;
  Result<std::unique_ptr<File>> createNew(const fs::path& root, const RelPath& path) override;
  std::error_code rename(const fs::path& root, const RelPath& from, const RelPath& to) override;
  std::error_code remove(const fs::path& root, const RelPath& file) override;
  std::error_code link(const fs::path& fromRoot, const RelPath& from, const fs::path& root,
                       const RelPath& to) override;
  std::error_code makeFolder(const fs::path& root, const RelPath& folder) override;
  std::error_code removeFolder(const fs::path& root, const RelPath& folder) override;
  std::error_code syncFolder(const fs::path& root, const RelPath& folder) override;
  std::error_code canReplace(const fs::path& root, const RelPath& file) override;
  Result<fs::path> resolve(const fs::path& root, const RelPath& path) override;
  Result<Locked> lock(const fs::path& root, const RelPath& file, LockMode mode) override;
  // The account of the disk beneath; no account is taken through this one
  // (workAsOwnerOf does nothing), so a test process stays as it is.
  std::uint64_t account() const override { return inner_.account(); }
  bool linksAlwaysRemovable() const override { return inner_.linksAlwaysRemovable(); }
  void keepFoldersOpen(bool keep) override { inner_.keepFoldersOpen(keep); }
  fs::path fullPath(const fs::path& path) const override { return inner_.fullPath(path); }

  // Counts a call of `operation`; throws Crash or gives the planted error
  // when it is the one. For the wrapped files and locks.
  std::error_code enter(Operation operation);

 private:
  static std::size_t index(Operation operation) { return static_cast<std::size_t>(operation); }

  Disk& inner_;
  std::array<int, kOperations> calls_{};
  std::map<std::pair<Operation, int>, std::error_code> failures_;
  std::map<Operation, int> crashes_;
  int allCalls_ = 0;
  std::map<int, std::error_code> anyFailures_;
  std::map<int, std::function<void()>> before_;
  std::map<Operation, std::pair<int, std::error_code>> from_;
  std::vector<Operation> history_;
  int anyCrash_ = 0;
  bool crashed_ = false;
};

}  // namespace tinkery::disk

#endif  // TINKERY_TESTING_FAULTY_DISK_H_
