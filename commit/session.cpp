// A Session: the run's lock, and a stopped run's journal carried out.
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "commit/work.h"

namespace tinkery::commit {

namespace {

Place lockOf(const fs::path& scripts) { return {scripts, *disk::RelPath::of(kLockName)}; }

// What stands at the journal's name: the journal of a stopped run, or none.
disk::Result<disk::Status> lookForJournal(disk::Disk& disk, const fs::path& scripts) {
  disk::Result<disk::Status> journal = disk.status(scripts, journalName(), false);
  if (journal) return journal;
  return disk::problemOf("look for the journal in", disk::shownOf(scripts),
                         journal.problem().error);
}

// The journal a stopped run left, as it reads; whether it does only the
// tool's own work is looked at when it is carried out.
disk::Result<std::vector<Action>> readJournal(disk::Disk& disk, const fs::path& scripts,
                                              const disk::Status& status) {
  const Place journal{scripts, journalName()};
  if (status.kind != disk::Kind::file) {
    return told(notOurs(scripts, status.kind == disk::Kind::link ? "it is a symbolic link"
                                                                 : "it is no regular file"));
  }
  const disk::Result<std::string> bytes = disk.read(scripts, journal.path);
  if (!bytes) {
    return told("cannot read " + disk::shownOf(journal.full()) +
                ", the journal of a run that was stopped: " + bytes.problem().error.message());
  }
  std::optional<std::vector<Action>> actions = parseJournal(*bytes);
  if (!actions) {
    return told(
        disk::shownOf(journal.full()) +
        ", the journal of a run that was stopped, is damaged; look at the files it names, then remove it");
  }
  return std::move(*actions);
}

// What carrying out a stopped run's journal found and did, a line each.
std::vector<std::string> notesOf(const Carried& carried) {
  std::vector<std::string> notes{
      "a run before this one was stopped; its journal is carried out now: " +
      std::to_string(carried.renamed) + " file(s) put in place, " +
      std::to_string(carried.removed) + " removed"};
  for (const std::string& file : carried.leftAsFound) {
    notes.push_back(
        file +
        " was changed after that run stopped, so it is left as it was found; this run reads it as it now stands");
  }
  return notes;
}

// What to do when the account at work may not take the lock: work as the
// folder's owner, or, in a folder of its own, see to a lock file another
// account left there. Nothing where the disk keeps no owners or none is
// told.
std::optional<std::string> whoMayLock(disk::Disk& disk, const fs::path& scripts,
                                      const std::string& shown) {
  const std::uint64_t account = disk.account();
  const disk::Result<disk::Status> status = disk.status(scripts, {}, true);
  if (account == 0 || !status || status->kind != disk::Kind::folder) return std::nullopt;
  const disk::Status& folder = *status;
  const std::string worker = disk::accountName(account);
  if (folder.owner != account) {
    const std::string owner = disk::accountName(folder.owner);
    return shown + " belongs to " + owner + ", and this run works as " + worker +
           (folder.owner == 0 ? ": run tinkery-add as root"
                              : ": run tinkery-add as " + owner + ", or as root, which works as " +
                                    owner + " there");
  }
  const disk::Result<disk::Status> lock = disk.status(scripts, lockOf(scripts).path, false);
  if (!lock || lock->kind != disk::Kind::file || lock->owner == account) return std::nullopt;
  return "the lock file belongs to " + disk::accountName(lock->owner) + ", not to " + worker +
         ": once no tinkery-add works on " + shown + ", remove it as " +
         (lock->owner == 0 ? std::string("root") : disk::accountName(lock->owner) + " or as root");
}

// Takes the lock of `scripts`; a refusal is told with what to do.
disk::Result<disk::Locked> takeLock(disk::Disk& disk, const fs::path& scripts,
                                    const std::string& shown, disk::LockMode mode) {
  disk::Result<disk::Locked> locked = disk.lock(scripts, lockOf(scripts).path, mode);
  if (locked) return locked;
  const std::error_code error = locked.error();
  if (error == std::errc::device_or_resource_busy) {
    return disk::Problem{error, "another tinkery-add is working on " + shown};
  }
  disk::Problem problem = problemAt("lock", lockOf(scripts), error);
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    if (const std::optional<std::string> what = whoMayLock(disk, scripts, shown)) {
      problem.words.append("; ").append(*what);
    }
  }
  return problem;
}

}  // namespace

Session::Session(disk::Disk& disk, const fs::path& scripts)
    : disk_(disk), scripts_(disk.fullPath(scripts)) {}

Opened<Session> Session::open(disk::Disk& disk, const fs::path& scripts) {
  Session session(disk, scripts);
  // A refused run leaves no lock file of its own; a journal that could not
  // be carried out stays for the next run.
  const auto refuse = [&session](disk::Problem why,
                                 std::vector<std::string> notes = {}) -> Opened<Session> {
    if (session.lock_) session.lock_->remove();
    session.lock_.reset();
    return {std::move(why), std::move(notes)};
  };
  disk::Result<disk::Locked> locked =
      takeLock(disk, session.scripts_, disk::shownOf(scripts), disk::LockMode::exclusive);
  disk::Problem problem = locked.problem();
  if (locked) session.lock_ = std::move(locked->lock);
  // What a stopped run wrote beside its journal is of no more use: the
  // journal in force, if any, is the one that is carried out.
  for (const std::string_view suffix : {kNewSuffix, kOldSuffix}) {
    if (!problem) problem = removeStaleJournalTemporary(disk, session.scripts_, suffix);
  }
  const disk::Result<disk::Status> journal =
      problem ? disk::Result<disk::Status>(problem) : lookForJournal(disk, session.scripts_);
  if (!journal) return refuse(journal.problem());
  if (journal->kind == disk::Kind::missing) {
    if (!locked->wasLeft) return {std::move(session), {}};
    return {
        std::move(session),
        {"a run before this one left its lock file but no journal: its work was done or never begun, so nothing was half done"}};
  }
  const disk::Result<std::vector<Action>> actions = readJournal(disk, session.scripts_, *journal);
  if (!actions) return refuse(actions.problem());
  Carried carried = carryOut(disk, session.scripts_, *actions);
  if (carried.refused) return refuse(told(notOurs(session.scripts_, carried.refused.words)));
  if (!carried.failures.empty()) {
    return refuse(
        told("a run before this one was stopped, and what it began cannot be finished yet"),
        std::move(carried.failures));
  }
  return {std::move(session), notesOf(carried)};
}

Opened<Reading> Session::openToRead(disk::Disk& disk, const fs::path& given) {
  // Named as a writer names them.
  const fs::path scripts = disk.fullPath(given);
  Reading reading;
  disk::Result<disk::Locked> locked =
      takeLock(disk, scripts, disk::shownOf(given), disk::LockMode::shared);
  // A folder that this user cannot write is read as it stands: no run of
  // this user can be changing it.
  const std::error_code refused = locked.error();
  if (!locked && refused != std::errc::permission_denied &&
      refused != std::errc::read_only_file_system &&
      refused != std::errc::operation_not_permitted) {
    return {locked.problem(), {}};
  }
  if (locked) reading.lock = std::move(locked->lock);
  reading.created = locked && !locked->wasLeft;
  const disk::Result<disk::Status> journal = lookForJournal(disk, scripts);
  if (!journal) return {journal.problem(), {}};
  if (journal->kind == disk::Kind::missing) return {std::move(reading), {}};
  const disk::Result<std::vector<Action>> actions = readJournal(disk, scripts, *journal);
  disk::Result<std::unique_ptr<JournalView>> view =
      actions ? JournalView::of(disk, scripts, *actions) : actions.problem();
  if (actions) reading.stopped = *actions;
  if (!view)
    return {std::move(reading), {view.problem().words, "this run reads the tree as it stands"}};
  reading.view = std::move(*view);
  return {std::move(reading),
          {"a run before this one was stopped; the next run that writes carries out its journal, " +
           disk::shownOf(disk::joinedPath(scripts, journalName())) +
           ", and this run reads the tree as that would leave it"}};
}

disk::Problem Session::close() {
  const std::error_code error = lock_->remove();
  lock_.reset();
  return problemAt("remove the lock file", lockOf(scripts_), error);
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
