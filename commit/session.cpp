#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "commit/work.h"

namespace tinkery::commit {

namespace {

// Carries out the journal that a stopped run left, and removes it.
bool finishStoppedRun(disk::Disk& disk, const fs::path& scripts, std::vector<std::string>& notes,
                      std::vector<std::string>& problems) {
  const fs::path journal = scripts / kJournalName;
  std::string bytes;
  if (const std::error_code error = disk.read(journal, bytes)) {
    problems.push_back("cannot read " + disk::utf8Of(journal) + ", the journal of a run that was " +
                       "stopped: " + error.message());
    return false;
  }
  const std::optional<std::vector<Action>> actions = parseJournal(bytes);
  if (!actions) {
    problems.push_back(disk::utf8Of(journal) + ", the journal of a run that was stopped, is " +
                       "damaged; look at the files it names, then remove it");
    return false;
  }
  int renamed = 0;
  int removed = 0;
  std::vector<std::string> failures = carryOut(disk, *actions, renamed, removed);
  if (failures.empty()) {
    if (std::string error = removeJournal(disk, scripts, true); !error.empty()) {
      failures.push_back(std::move(error));
    }
  }
  if (!failures.empty()) {
    problems.insert(problems.end(), failures.begin(), failures.end());
    problems.push_back("a run before this one was stopped, and what it began cannot be " +
                       std::string("finished yet"));
    return false;
  }
  notes.push_back("a run before this one was stopped; its journal is carried out now: " +
                  std::to_string(renamed) + " file(s) put in place, " + std::to_string(removed) +
                  " removed");
  return true;
}

}  // namespace

std::unique_ptr<Session> Session::open(disk::Disk& disk, const fs::path& scripts,
                                       std::vector<std::string>& notes,
                                       std::vector<std::string>& problems) {
  std::unique_ptr<Session> session(new Session(disk, scripts));
  if (!session->recover(notes, problems)) {
    // A refused run leaves no lock file of its own; a journal that could not
    // be carried out stays for the next run.
    if (session->lock_) session->lock_->remove();
    return nullptr;
  }
  return session;
}

bool Session::recover(std::vector<std::string>& notes, std::vector<std::string>& problems) {
  const fs::path lockFile = scripts_ / kLockName;
  bool wasLeft = false;
  if (const std::error_code error =
          disk_.lock(lockFile, disk::LockMode::exclusive, lock_, wasLeft)) {
    lock_.reset();
    if (error == std::errc::device_or_resource_busy) {
      problems.push_back("another tinkery-add is working on " + shown_);
    } else {
      problems.push_back("cannot lock " + disk::utf8Of(lockFile) + ": " + error.message());
    }
    return false;
  }
  // A journal's temporary is only ever left by a run stopped while it wrote
  // the journal: the journal before it, if any, is the one that counts.
  fs::path unfinished = scripts_ / kJournalName;
  unfinished += kNewSuffix;
  disk::Status journal;
  if (const std::error_code error = disk_.status(unfinished, false, journal)) {
    problems.push_back("cannot look at " + disk::utf8Of(unfinished) + ": " + error.message());
    return false;
  }
  if (journal.kind != disk::Kind::missing) {
    if (const std::error_code error = disk_.remove(unfinished)) {
      problems.push_back("cannot remove " + disk::utf8Of(unfinished) + ": " + error.message());
      return false;
    }
  }
  if (const std::error_code error = disk_.status(scripts_ / kJournalName, false, journal)) {
    problems.push_back("cannot look for the journal in " + disk::utf8Of(scripts_) + ": " +
                       error.message());
    return false;
  }
  if (journal.kind != disk::Kind::missing) {
    if (!finishStoppedRun(disk_, scripts_, notes, problems)) return false;
  } else if (wasLeft) {
    notes.push_back("a run before this one was stopped before it changed anything");
  }
  return true;
}

std::string Session::close() {
  const std::error_code error = lock_->remove();
  lock_.reset();
  if (error) {
    return "cannot remove the lock file " + disk::utf8Of(scripts_ / kLockName) + ": " +
           error.message();
  }
  return "";
}

Session::~Session() = default;

}  // namespace tinkery::commit
