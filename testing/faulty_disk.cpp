/*
 * Puts a counting gate in front of another disk: an operation first goes through enter(), which
 * may run a planted action, throw Crash or give a planted error, and reaches the inner disk only
 * when enter() returns an empty error code. Files and locks come back wrapped, so their own calls
 * pass the same gate and share its counters. Plans are matched by call number, so they must be set
 * before the call they name is made.
 */
#include "testing/faulty_disk.h"

namespace tinkery::disk {

namespace {

// Holds the disk by reference because its calls advance the counters there. A planted error
// returns before inner_ is touched: after a failed write() no bytes were passed on, and after a
// failed close() the inner file has not been closed by that call.
class FaultyFile : public File {
 public:
  FaultyFile(FaultyDisk& disk, std::unique_ptr<File> inner)
      : disk_(disk), inner_(std::move(inner)) {}

  std::error_code write(std::string_view bytes) override {
    if (std::error_code error = disk_.enter(Operation::write)) return error;
    return inner_->write(bytes);
  }
  std::error_code sync() override {
    if (std::error_code error = disk_.enter(Operation::sync)) return error;
    return inner_->sync();
  }
  std::error_code close() override {
    if (std::error_code error = disk_.enter(Operation::close)) return error;
    return inner_->close();
  }
  std::error_code keepOwnerAndMode(const Status& like) override {
    if (std::error_code error = disk_.enter(Operation::keepOwner)) return error;
    return inner_->keepOwnerAndMode(like);
  }
  // Not counted, so asking for it shifts no call number and cannot fail by plan.
  Identity identity() const override { return inner_->identity(); }

 private:
  FaultyDisk& disk_;
  std::unique_ptr<File> inner_;
};

class FaultyLock : public Lock {
 public:
  FaultyLock(FaultyDisk& disk, std::unique_ptr<Lock> inner)
      : disk_(disk), inner_(std::move(inner)) {}

  std::error_code remove() override {
    // Shares its count with FaultyDisk::remove: after one file removal, removing the lock is
    // remove call 2.
    if (std::error_code error = disk_.enter(Operation::remove)) return error;
    return inner_->remove();
  }

 private:
  FaultyDisk& disk_;
  std::unique_ptr<Lock> inner_;
};

}  // namespace

void FaultyDisk::failAt(Operation operation, int call, std::error_code error) {
  // Several calls of one kind can each have an error; planting the same call again replaces the
  // earlier one.
  failures_[{operation, call}] = error;
}

// Keeps one crash per kind, so a second plan for that kind replaces the first.
void FaultyDisk::crashAt(Operation operation, int call) { crashes_[operation] = call; }

std::error_code FaultyDisk::enter(Operation operation) {
  // Both counters rise before any check, so numbers start at 1 and the initial anyCrash_ of 0
  // matches no call.
  const int call = ++calls_[index(operation)];
  const int any = ++allCalls_;
  // Calls after the crash are still counted, but stay out of history_ and run no action.
  if (crashed_) throw Crash{operation, call};
  history_.push_back(operation);
  // Runs ahead of the crash and error checks, so the action takes effect even when this very call
  // then fails.
  if (const auto act = before_.find(any); act != before_.end()) act->second();
  if (const auto crash = crashes_.find(operation);
      (crash != crashes_.end() && crash->second == call) || any == anyCrash_) {
    crashed_ = true;
    throw Crash{operation, call};
  }
  // An error planted for this kind and number wins over the two broader plans below.
  if (const auto failure = failures_.find({operation, call}); failure != failures_.end()) {
    return failure->second;
  }
  // Compares the overall number, not the kind's own: with a start of 5 for write, a write that is
  // call 4 passes, and those at 6 and 9 fail.
  if (const auto full = from_.find(operation); full != from_.end() && any >= full->second.first) {
    return full->second.second;
  }
  const auto failure = anyFailures_.find(any);
  return failure == anyFailures_.end() ? std::error_code() : failure->second;
}

Result<std::vector<Entry>> FaultyDisk::list(const fs::path& root, const RelPath& folder) {
  if (std::error_code error = enter(Operation::list)) return error;
  return inner_.list(root, folder);
}

Result<Status> FaultyDisk::status(const fs::path& root, const RelPath& path, bool followLinks) {
  if (std::error_code error = enter(Operation::status)) return error;
  return inner_.status(root, path, followLinks);
}

Result<fs::path> FaultyDisk::resolve(const fs::path& root, const RelPath& path) {
  // Counted as a status call: one status() and then one resolve() make two.
  if (std::error_code error = enter(Operation::status)) return error;
  return inner_.resolve(root, path);
}

Result<Opened> FaultyDisk::openToRead(const fs::path& root, const RelPath& path) {
  if (std::error_code error = enter(Operation::read)) return error;
  return inner_.openToRead(root, path);
}

Result<std::unique_ptr<File>> FaultyDisk::createNew(const fs::path& root, const RelPath& path) {
  if (std::error_code error = enter(Operation::create)) return error;
  Result<std::unique_ptr<File>> inner = inner_.createNew(root, path);
  if (!inner) return inner;
  // Wrapped so that later writes, syncs and closes are counted too; a failure of the inner disk is
  // handed back as it came.
  return std::unique_ptr<File>(std::make_unique<FaultyFile>(*this, std::move(*inner)));
}

std::error_code FaultyDisk::rename(const fs::path& root, const RelPath& from, const RelPath& to) {
  if (std::error_code error = enter(Operation::rename)) return error;
  return inner_.rename(root, from, to);
}

std::error_code FaultyDisk::remove(const fs::path& root, const RelPath& file) {
  if (std::error_code error = enter(Operation::remove)) return error;
  return inner_.remove(root, file);
}

std::error_code FaultyDisk::link(const fs::path& fromRoot, const RelPath& from,
                                 const fs::path& root, const RelPath& to) {
  if (std::error_code error = enter(Operation::link)) return error;
  return inner_.link(fromRoot, from, root, to);
}

std::error_code FaultyDisk::makeFolder(const fs::path& root, const RelPath& folder) {
  if (std::error_code error = enter(Operation::makeFolder)) return error;
  return inner_.makeFolder(root, folder);
}

std::error_code FaultyDisk::removeFolder(const fs::path& root, const RelPath& folder) {
  if (std::error_code error = enter(Operation::removeFolder)) return error;
  return inner_.removeFolder(root, folder);
}

std::error_code FaultyDisk::syncFolder(const fs::path& root, const RelPath& folder) {
  if (std::error_code error = enter(Operation::syncFolder)) return error;
  return inner_.syncFolder(root, folder);
}

std::error_code FaultyDisk::canReplace(const fs::path& root, const RelPath& file) {
  if (std::error_code error = enter(Operation::canReplace)) return error;
  return inner_.canReplace(root, file);
}

Result<Locked> FaultyDisk::lock(const fs::path& root, const RelPath& file, LockMode mode) {
  if (std::error_code error = enter(Operation::lock)) return error;
  Result<Locked> inner = inner_.lock(root, file, mode);
  if (!inner) return inner;
  // Only the lock is moved out of the inner result, so wasLeft can still be read after it.
  return Locked{std::make_unique<FaultyLock>(*this, std::move(inner->lock)), inner->wasLeft};
}

}  // namespace tinkery::disk
