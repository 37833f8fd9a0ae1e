#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "commit/work.h"

namespace tinkery::commit {

namespace {

// Reads the journal a stopped run left and checks that it does only the
// tool's own work. Gives nothing, with the problem told, when it does not.
std::optional<std::vector<Action>> readJournal(disk::Disk& disk, const fs::path& scripts,
                                               const disk::Status& status,
                                               std::vector<std::string>& problems) {
  const fs::path journal = disk::joinedPath(scripts, journalName());
  if (status.kind != disk::Kind::file) {
    problems.push_back(notOurs(scripts, status.kind == disk::Kind::link ? "it is a symbolic link"
                                                                        : "it is no regular file"));
    return std::nullopt;
  }
  const disk::Result<std::string> bytes = disk.read(scripts, journalName());
  if (!bytes) {
    problems.push_back("cannot read " + disk::shownOf(journal) +
                       ", the journal of a run that was stopped: " + bytes.error().message());
    return std::nullopt;
  }
  std::optional<std::vector<Action>> actions = parseJournal(*bytes);
  if (!actions) {
    problems.push_back(
        disk::shownOf(journal) +
        ", the journal of a run that was stopped, is damaged; look at the files it names, then remove it");
    return std::nullopt;
  }
  if (const disk::Problem refused = notOwnJournal(*actions)) {
    problems.push_back(notOurs(scripts, refused.words));
    return std::nullopt;
  }
  return actions;
}

// Carries out the journal that a stopped run left, and removes it.
bool finishStoppedRun(disk::Disk& disk, const fs::path& scripts, const disk::Status& status,
                      std::vector<std::string>& notes, std::vector<std::string>& problems) {
  const std::optional<std::vector<Action>> actions = readJournal(disk, scripts, status, problems);
  if (!actions) return false;
  Carried carried = carryOut(disk, scripts, *actions);
  if (carried.refused) {
    problems.push_back(notOurs(scripts, carried.refused.words));
    return false;
  }
  if (carried.failures.empty()) {
    if (disk::Problem problem = removeJournal(disk, scripts, true)) {
      carried.failures.push_back(std::move(problem.words));
    }
  }
  if (!carried.failures.empty()) {
    problems.insert(problems.end(), carried.failures.begin(), carried.failures.end());
    problems.push_back(
        "a run before this one was stopped, and what it began cannot be finished yet");
    return false;
  }
  notes.push_back("a run before this one was stopped; its journal is carried out now: " +
                  std::to_string(carried.renamed) + " file(s) put in place, " +
                  std::to_string(carried.removed) + " removed");
  for (const std::string& file : carried.leftAsFound) {
    notes.push_back(
        file +
        " was changed after that run stopped, so it is left as it was found; this run reads it as it now stands");
  }
  return true;
}

const disk::RelPath& lockName() {
  static const disk::RelPath lock = *disk::RelPath::of(kLockName);
  return lock;
}

// What to do when the account at work may not take the lock: work as the
// folder's owner, or, in a folder of its own, see to a lock file another
// account left there. "" where the disk keeps no owners or none is told.
std::string whoMayLock(disk::Disk& disk, const fs::path& scripts, const std::string& shown) {
  const std::uint64_t account = disk.account();
  if (account == 0) return {};
  const disk::Result<disk::Status> folder = disk.status(scripts, {}, true);
  if (!folder || folder->kind != disk::Kind::folder) return {};
  const std::string worker = disk::accountName(account);
  if (folder->owner != account) {
    const std::string owner = disk::accountName(folder->owner);
    return shown + " belongs to " + owner + ", and this run works as " + worker +
           (folder->owner == 0 ? ": run tinkery-add as root"
                               : ": run tinkery-add as " + owner + ", or as root, which works as " +
                                     owner + " there");
  }
  const disk::Result<disk::Status> lock = disk.status(scripts, lockName(), false);
  if (!lock || lock->kind != disk::Kind::file || lock->owner == account) return {};
  return "the lock file belongs to " + disk::accountName(lock->owner) + ", not to " + worker +
         ": once no tinkery-add works on " + shown + ", remove it as " +
         (lock->owner == 0 ? std::string("root") : disk::accountName(lock->owner) + " or as root");
}

// The lock's refusal as a problem.
std::string lockProblem(disk::Disk& disk, const fs::path& scripts, const std::string& shown,
                        std::error_code error) {
  if (error == std::errc::device_or_resource_busy) {
    return "another tinkery-add is working on " + shown;
  }
  std::string words = problemAt("lock", {scripts, lockName()}, error).words;
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    if (const std::string what = whoMayLock(disk, scripts, shown); !what.empty()) {
      words.append("; ").append(what);
    }
  }
  return words;
}

}  // namespace

Session::Session(disk::Disk& disk, const fs::path& scripts)
    : disk_(disk), scripts_(disk.fullPath(scripts)), shown_(disk::shownOf(scripts)) {}

std::unique_ptr<Session> Session::open(disk::Disk& disk, const fs::path& scripts,
                                       std::vector<std::string>& notes,
                                       std::vector<std::string>& problems) {
  std::unique_ptr<Session> session(new Session(disk, scripts));
  if (!session->recover(notes, problems)) {
    // A refused run leaves no lock file of its own; a journal that could not
    // be carried out stays for the next run.
    if (session->lock_) session->lock_->remove();
    session->lock_.reset();
    return nullptr;
  }
  return session;
}

bool Session::recover(std::vector<std::string>& notes, std::vector<std::string>& problems) {
  disk::Result<disk::Locked> locked = disk_.lock(scripts_, lockName(), disk::LockMode::exclusive);
  if (!locked) {
    problems.push_back(lockProblem(disk_, scripts_, shown_, locked.error()));
    return false;
  }
  lock_ = std::move(locked->lock);
  // What a stopped run wrote beside its journal is of no more use: the
  // journal in force, if any, is the one that is carried out.
  for (const std::string_view suffix : {kNewSuffix, kOldSuffix}) {
    if (disk::Problem problem = removeStaleJournalTemporary(disk_, scripts_, suffix)) {
      problems.push_back(std::move(problem.words));
      return false;
    }
  }
  const disk::Result<disk::Status> journal = disk_.status(scripts_, journalName(), false);
  if (!journal) {
    problems.push_back("cannot look for the journal in " + disk::shownOf(scripts_) + ": " +
                       journal.error().message());
    return false;
  }
  if (journal->kind != disk::Kind::missing) {
    return finishStoppedRun(disk_, scripts_, *journal, notes, problems);
  }
  if (locked->wasLeft) {
    notes.push_back(
        "a run before this one left its lock file but no journal: its work was done or never begun, so nothing was half done");
  }
  return true;
}

std::optional<Reading> Session::openToRead(disk::Disk& disk, const fs::path& given,
                                           std::vector<Action>& stopped,
                                           std::vector<std::string>& notes,
                                           std::vector<std::string>& problems) {
  // Named as a writer names them.
  const fs::path scripts = disk.fullPath(given);
  Reading reading;
  disk::Result<disk::Locked> locked = disk.lock(scripts, lockName(), disk::LockMode::shared);
  // A folder that this user cannot write is read as it stands: no run of
  // this user can be changing it.
  if (locked) {
    reading.lock = std::move(locked->lock);
    reading.created = !locked->wasLeft;
  } else if (const std::error_code error = locked.error();
             error != std::errc::permission_denied && error != std::errc::read_only_file_system &&
             error != std::errc::operation_not_permitted) {
    problems.push_back(lockProblem(disk, scripts, disk::shownOf(given), error));
    return std::nullopt;
  }
  const fs::path journalFile = disk::joinedPath(scripts, journalName());
  const disk::Result<disk::Status> journal = disk.status(scripts, journalName(), false);
  if (!journal) {
    problems.push_back("cannot look for the journal in " + disk::shownOf(scripts) + ": " +
                       journal.error().message());
    return std::nullopt;
  }
  if (journal->kind == disk::Kind::missing) return reading;
  std::vector<std::string> unread;
  if (std::optional<std::vector<Action>> actions = readJournal(disk, scripts, *journal, unread)) {
    stopped = std::move(*actions);
    disk::Result<std::unique_ptr<JournalView>> view = JournalView::of(disk, scripts, stopped);
    if (view) {
      reading.view = std::move(*view);
      notes.push_back(
          "a run before this one was stopped; the next run that writes carries out its journal, " +
          disk::shownOf(journalFile) + ", and this run reads the tree as that would leave it");
      return reading;
    }
    unread.push_back(view.problem().words);
  }
  notes.insert(notes.end(), unread.begin(), unread.end());
  notes.push_back("this run reads the tree as it stands");
  return reading;
}

disk::Problem Session::close() {
  const std::error_code error = lock_->remove();
  lock_.reset();
  if (error) return problemAt("remove the lock file", {scripts_, lockName()}, error);
  return {};
}

// Whatever ends a run early (memory that ran out, say) lets the lock go and
// removes its file: a journal on disk still tells the next run what to do.
Session::~Session() {
  if (!lock_) return;
  try {
    lock_->remove();
  } catch (...) {  // the process is going anyway
  }
}

}  // namespace tinkery::commit
