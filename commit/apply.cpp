#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "commit/work.h"

namespace tinkery::commit {

Work::Work(disk::Disk& disk, const fs::path& scripts, const std::vector<Replacement>& replacements,
           const std::vector<fs::path>& emptied, Outcome& outcome)
    : disk_(disk), scripts_(scripts), outcome_(outcome) {
  for (const Replacement& replacement : replacements) {
    Step step{};
    step.replacement = &replacement;
    step.relative = disk::pathOfUtf8(replacement.shown);
    step.file = replacement.target;
    steps_.push_back(std::move(step));
  }
  for (const fs::path& folder : emptied) {
    emptied_.push_back(disk::pathBelow(disk_, scripts_, folder));
  }
}

void Work::run() {
  if (!check()) {
    outcome_.state = Outcome::State::unchanged;  // nothing was done yet
    return;
  }
  // Every byte is written before the first change: the way back, each
  // file's new bytes and its old ones, and the way forward.
  if (!writeBackJournal() || !makeFolders() || !writeTemporaries() || !stillAsPlanned()) {
    return undo();
  }
  // The commit point: the way forward renamed into force.
  const Journaled forward = writeJournal(disk_, scripts_, forwardActions());
  // A journal in place may be the one a stop leaves, synced or not.
  forwardJournal_ = forward.written != Written::no;
  if (forward.written != Written::done) {
    failed(forward.problem);
    return undo();
  }
  if (!renameAll()) return undo();
  tidy();
}

void Work::tidy() {
  outcome_.state = Outcome::State::done;
  const std::size_t told = outcome_.messages.size();
  if (tidied()) return;
  for (std::size_t message = told; message < outcome_.messages.size(); ++message) {
    outcome_.messages[message] += "; every file is in place";
  }
}

bool Work::tidied() {
  // Every folder whose entries changed is synced once before the journal
  // goes: until then it is what finishes the run after a power loss.
  std::vector<fs::path> removed;
  for (const Step& step : steps_) removed.push_back(step.file);
  for (const Step& step : steps_) {
    if (!step.replacement->before) continue;
    const std::error_code error = disk_.remove(step.old);
    if (error && error != std::errc::no_such_file_or_directory) {
      return failed(cannot("remove", step.old, error));
    }
    removed.push_back(step.old);
  }
  if (!removeEmptied()) return false;
  for (const fs::path& folder : emptied_) removed.push_back(scripts_ / folder);
  if (!syncFolders(removed)) return false;
  const fs::path back = journalPath(scripts_, kOldSuffix);
  if (const std::error_code error = disk_.remove(back))
    return failed(cannot("remove", back, error));
  // The journal goes last; should its removal not last, the next run finds
  // every step of it done.
  if (const disk::Problem problem = removeJournal(disk_, scripts_, false)) return failed(problem);
  if (const std::error_code error = disk_.syncFolder(scripts_)) {
    return failed(cannot("sync the folder", scripts_, error));
  }
  return true;
}

bool Work::writeBackJournal() {
  const std::vector<Action> back = backActions();
  if (const disk::Problem stale = removeStaleJournalTemporary(disk_, scripts_, kOldSuffix)) {
    return failed(stale);
  }
  if (const Journaled written = writeJournal(disk_, scripts_, back);
      written.written != Written::done) {
    return failed(written.problem);
  }
  // A second name of the journal, synced already, where the file system
  // allows one; its entry lasts with the folder's next sync, before the
  // commit point.
  const fs::path copy = journalPath(scripts_, kOldSuffix);
  bool made = false;
  bool linked = false;
  if (const std::error_code error = secondName(disk_, journalPath(scripts_), copy,
                                               journalBytes(back), nullptr, made, linked)) {
    return failed(cannot("write the journal", copy, error));
  }
  return true;
}

// Which of the names on the way to the step's file are links, and so where
// its bytes go. The tool's own files are never reached through one.
bool Work::findLinks(Step& step) {
  std::string link;
  fs::path at;
  if (const std::error_code error = firstLinkOnTheWay(disk_, scripts_, step.relative, link, at)) {
    return failed(cannot("look at", at, error));
  }
  if (link.empty()) return true;
  if (inOwnFolder(step.relative)) {
    return failed("cannot write " + shown(step) + ": " + link +
                  " is a symbolic link, and the tool's own files are never written through one");
  }
  step.throughLink = true;
  fs::path resolved;
  if (const std::error_code error = whereLinksLead(disk_, step.file, resolved)) {
    return failed(disk::cannot("find where", shown(step) + " leads", error));
  }
  step.file = resolved;
  return true;
}

std::string Work::changedMeanwhile(const Step& step) const {
  // A copy's bytes are those of the file it keeps, which is what changed.
  std::string_view file = shown(step);
  if (!step.replacement->copies.empty() && file.ends_with(kOriginalSuffix)) {
    file.remove_suffix(kOriginalSuffix.size());
  }
  return std::string(file) +
         " changed while tinkery-add was working; run it again to plan from the new bytes";
}

// "cannot write X (through X.tinkery-add-new): reason".
std::string Work::cannotWriteThrough(const Step& step, const fs::path& temporary,
                                     std::error_code error) const {
  return disk::cannot("write",
                      shown(step) + " (through " + disk::utf8Of(temporary.filename()) + ")", error);
}

bool Work::check() {
  std::map<std::pair<std::uint64_t, std::uint64_t>, const Step*> files;
  for (Step& step : steps_) {
    if (!staysInside(step.relative)) {
      return failed("cannot change " + shown(step) + ": it is outside the scripts folder");
    }
    if (!findLinks(step)) return false;
    if (!step.removal()) {
      step.temporary = step.file;
      step.temporary += kNewSuffix;
    }
    step.old = step.file;
    step.old += kOldSuffix;
    disk::Status status;
    if (const std::error_code error = disk_.status(step.file, true, status)) {
      return failed(disk::cannot("look at", shown(step), error));
    }
    if (status.kind != disk::Kind::missing) {
      const auto key = std::make_pair(status.identity.volume, status.identity.file);
      const auto [at, added] = files.emplace(key, &step);
      if (!added) {
        return failed(shown(*at->second) + " and " + shown(step) +
                      " are one file, reached by two paths; tinkery-add changes a file once");
      }
      if (const std::error_code error = disk_.canReplace(step.file)) {
        return failed(disk::cannot("replace", shown(step), error));
      }
      // Only the file's owner (or root) can give the new file its owner.
      if (const std::uint64_t account = disk_.account(); account != 0 && status.owner != account) {
        return failed("cannot " + std::string(step.removal() ? "remove " : "replace ") +
                      shown(step) + ": it belongs to " + disk::accountName(status.owner) +
                      ", not to " + disk::accountName(account) +
                      ", the account tinkery-add works as");
      }
    }
    const bool own = inOwnFolder(step.relative) ? ownFileName(step.relative)
                                                : shown(step).ends_with(kOriginalSuffix);
    if ((step.removal() || !step.replacement->before) && !own) {
      return failed("cannot " + std::string(step.removal() ? "remove " : "create ") + shown(step) +
                    ": the tool makes and removes only its own files and .orig copies");
    }
    if (step.removal() && step.throughLink) {
      return failed("cannot remove " + shown(step) + ": it is reached through a symbolic link");
    }
    if (!readSeen(step)) return false;
    for (const fs::path* temporary : {&step.temporary, &step.old}) {
      if (temporary->empty()) continue;
      disk::Status there;
      const std::error_code error = disk_.status(*temporary, false, there);
      if (error || there.kind != disk::Kind::missing) {
        return failed(cannotWriteThrough(
            step, *temporary, error ? error : std::make_error_code(std::errc::file_exists)));
      }
    }
  }
  // A copy keeps the file that a later step replaces, whose bytes are
  // checked again: both looked at the one file.
  for (const Step& copy : steps_) {
    if (copy.replacement->copies.empty()) continue;
    for (const Step& kept : steps_) {
      if (kept.replacement->before && kept.file == copy.source &&
          !(kept.seen.identity == copy.seen.identity)) {
        return failed(changedMeanwhile(copy));
      }
    }
  }
  for (const fs::path& folder : emptied_) {
    if (folder != fs::path(kOwnFolder)) {
      return failed("cannot remove the folder " + disk::utf8Of(folder) +
                    ": the tool removes only its own folders");
    }
  }
  return findFolders();
}

bool Work::readSeen(Step& step) {
  const Replacement& replacement = *step.replacement;
  const fs::path* file = &step.file;
  if (replacement.copies.empty()) {
    if (!replacement.before) return true;  // a new file: there is none yet
  } else {
    // The file the copy keeps, where a link there leads.
    disk::Status kept;
    std::error_code error = disk_.status(replacement.copies, false, kept);
    step.source = replacement.copies;
    if (!error && kept.kind == disk::Kind::link) {
      error = whereLinksLead(disk_, replacement.copies, step.source);
    }
    if (error) return failed(disk::cannot("find where", shown(step) + " leads", error));
    file = &step.source;
  }
  // The file itself, never where a link put there since leads; its bytes,
  // and that the open file that holds them tells the same owner and mode,
  // are checked once every temporary is written (stillAsPlanned).
  if (const std::error_code error = disk_.status(*file, false, step.seen)) {
    return failed(disk::cannot("look at", shown(step), error));
  }
  if (step.seen.kind != disk::Kind::file) return failed(changedMeanwhile(step));
  return true;
}

bool Work::findFolders() {
  for (const Step& step : steps_) {
    if (step.removal() || step.throughLink) continue;
    std::vector<fs::path> missing;
    for (fs::path at = step.relative.parent_path(); !at.empty(); at = at.parent_path()) {
      disk::Status status;
      if (const std::error_code error = disk_.status(scripts_ / at, true, status)) {
        return failed(cannot("look at", scripts_ / at, error));
      }
      if (status.kind != disk::Kind::missing) break;
      if (at != fs::path(kOwnFolder)) {
        return failed("cannot write " + shown(step) + ": its folder " + disk::utf8Of(at) +
                      " is missing");
      }
      missing.push_back(at);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (std::find(folders_.begin(), folders_.end(), *it) == folders_.end()) {
        folders_.push_back(*it);
      }
    }
  }
  return true;
}

std::vector<Action> Work::backActions() const {
  std::vector<Action> actions;
  for (const Step& step : steps_) {
    const Replacement& replacement = *step.replacement;
    const Expected now = Expected::of(replacement.after);
    actions.push_back(
        actionOf(replacement.before ? Action::Kind::putOld : Action::Kind::remove, step, now));
  }
  for (const Step& step : steps_) {
    if (!step.removal()) actions.push_back(actionOf(Action::Kind::dropNew, step));
  }
  for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
    actions.push_back({Action::Kind::removeFolder, *it, false, {}});
  }
  return actions;
}

std::vector<Action> Work::forwardActions() const {
  std::vector<Action> actions;
  const auto expected = [](const Step& step) { return Expected::of(step.replacement->before); };
  for (const Step& step : steps_) {
    actions.push_back(actionOf(step.removal() ? Action::Kind::remove : Action::Kind::putNew, step,
                               expected(step)));
  }
  // The old names go once every file is in place.
  for (const Step& step : steps_) {
    if (step.replacement->before) actions.push_back(actionOf(Action::Kind::dropOld, step));
  }
  for (const fs::path& folder : emptied_) {
    actions.push_back({Action::Kind::removeFolder, folder, false, {}});
  }
  return actions;
}

bool Work::makeFolders() {
  for (const fs::path& folder : folders_) {
    if (const std::error_code error = disk_.makeFolder(scripts_ / folder)) {
      return failed(cannot("create the folder", scripts_ / folder, error));
    }
  }
  // A new folder's entry is in the folder above it.
  std::vector<fs::path> made;
  for (const fs::path& folder : folders_) made.push_back(scripts_ / folder);
  return syncFolders(made);
}

bool Work::writeTemporaries() {
  // Every temporary is written first and all are synced after, so that the
  // system can bring them to the disk together; then each folder once.
  struct Open {
    const Step* step;
    std::unique_ptr<disk::File> file;
  };
  std::vector<Open> open;
  const auto cannotWrite = [this](const Step& step, std::error_code error) {
    return failed(cannotWriteThrough(step, step.temporary, error));
  };
  std::vector<fs::path> written;
  for (Step& step : steps_) {
    const Replacement& replacement = *step.replacement;
    if (step.removal()) continue;
    if (!replacement.copies.empty()) {
      // A copy is a second name of the file it keeps where the file system
      // allows one: its bytes, owner and mode are that file's, and nothing
      // is written. The rename that replaces the file leaves it the copy.
      const std::error_code error = disk_.link(step.source, step.temporary);
      if (!error) {
        if (!linkedToSeen(step, step.temporary)) return false;
        step.written = step.seen.identity;
        written.push_back(step.temporary);
        continue;
      }
      if (!noHardLinkHere(error)) return cannotWrite(step, error);
    }
    // A new file is the account's own; any other takes the owner and mode
    // of the file it replaces or keeps, as its open file told them.
    const bool keeps = replacement.before || !replacement.copies.empty();
    std::unique_ptr<disk::File> file;
    std::error_code error = disk_.createNew(step.temporary, file);
    if (!error) step.written = file->identity();
    if (!error && keeps) error = file->keepOwnerAndMode(step.seen);
    if (!error) error = file->write(*replacement.after);
    if (error) return cannotWrite(step, error);
    open.push_back({&step, std::move(file)});
  }
  for (Open& each : open) {
    std::error_code error = each.file->sync();
    if (!error) error = each.file->close();
    if (error) return cannotWrite(*each.step, error);
    written.push_back(each.step->temporary);
  }
  for (Step& step : steps_) {
    if (step.replacement->before && !keepOld(step, written)) return false;
  }
  return syncFolders(written);
}

bool Work::keepOld(Step& step, std::vector<fs::path>& written) {
  bool made = false;
  bool linked = false;
  const std::error_code error =
      secondName(disk_, step.file, step.old, *step.replacement->before, &step.seen, made, linked);
  if (made) written.push_back(step.old);
  if (error) return failed(cannotWriteThrough(step, step.old, error));
  return !linked || linkedToSeen(step, step.old);
}

bool Work::linkedToSeen(const Step& step, const fs::path& name) {
  disk::Status made;
  if (const std::error_code error = disk_.status(name, false, made)) {
    return failed(cannotWriteThrough(step, name, error));
  }
  // Made from the file the plan read, or the name held another since.
  if (made.kind != disk::Kind::file || !(made.identity == step.seen.identity)) {
    return failed(changedMeanwhile(step));
  }
  return true;
}

bool Work::syncFolders(const std::vector<fs::path>& paths) {
  const std::vector<std::string> failures = syncFoldersOf(disk_, paths);
  if (failures.empty()) return true;
  return failed(failures.front());
}

bool Work::stillAsPlanned() {
  for (const Step& step : steps_) {
    const Replacement& replacement = *step.replacement;
    disk::Status status;
    std::error_code error = disk_.status(step.file, false, status);
    // Compared piece by piece: a large file is not held a second time. The
    // bytes, not the size: an edit may keep the size.
    bool same = true;
    disk::Status seen;
    if (!error && status.kind != disk::Kind::missing && replacement.before) {
      error = disk_.holds(step.file, *replacement.before, same, seen);
      // Still the file whose owner and mode the new one took, as the open
      // file that holds the bytes tells them.
      same = same && seen.identity == step.seen.identity && seen.owner == step.seen.owner &&
             seen.group == step.seen.group && seen.mode == step.seen.mode;
    }
    if (error) return failed(disk::cannot("read", shown(step) + " again", error));
    if ((status.kind == disk::Kind::missing) != !replacement.before || !same) {
      return failed(changedMeanwhile(step));
    }
  }
  return true;
}

bool Work::renameAll() {
  for (Step& step : steps_) {
    if (step.removal()) {
      if (const std::error_code error = disk_.remove(step.file)) {
        return failed(disk::cannot("remove", shown(step), error));
      }
      step.renamed = true;
      continue;
    }
    // The name still holds the file this run wrote, and reaches it from the
    // scripts folder: no other file is renamed into place, and a folder
    // moved away meanwhile is found here.
    disk::Status temporary;
    if (const std::error_code error = disk_.status(step.temporary, false, temporary)) {
      return failed(disk::cannot("replace", shown(step), error));
    }
    if (temporary.kind != disk::Kind::file || !(temporary.identity == step.written)) {
      return failed("cannot replace " + shown(step) + ": " +
                    disk::utf8Of(step.temporary.filename()) +
                    " is no longer the file this run wrote there (moved, or changed by another "
                    "program); nothing more is put in place");
    }
    if (const std::error_code error = disk_.rename(step.temporary, step.file)) {
      return failed(disk::cannot("replace", shown(step), error));
    }
    step.renamed = true;
  }
  return true;
}

bool Work::removeEmptied() {
  for (const fs::path& folder : emptied_) {
    std::vector<disk::Entry> entries;
    if (const std::error_code error = disk_.list(scripts_ / folder, entries)) {
      return failed(cannot("list", scripts_ / folder, error));
    }
    if (!entries.empty()) {
      tellHeld(folder, entries);
      continue;
    }
    if (const std::error_code error = disk_.removeFolder(scripts_ / folder)) {
      return failed(cannot("remove the folder", scripts_ / folder, error));
    }
  }
  return true;
}

// On Windows a removed file that another program still holds open stays
// listed until that program closes it, and keeps its folder from going.
void Work::tellHeld(const fs::path& folder, const std::vector<disk::Entry>& entries) {
  std::string held;
  for (const disk::Entry& entry : entries) {
    // The file removed, or its old name: both stay listed while it is held.
    fs::path named = folder / entry.name;
    if (std::string name = disk::utf8Of(entry.name); name.ends_with(kOldSuffix)) {
      name.resize(name.size() - kOldSuffix.size());
      named.replace_filename(disk::pathOfUtf8(name));
    }
    const auto removed = std::find_if(steps_.begin(), steps_.end(), [&](const Step& step) {
      return step.removal() && step.relative == named;
    });
    if (removed == steps_.end()) return;  // something else is in it: it stays
    if (named == folder / entry.name) held += (held.empty() ? "" : ", ") + shown(*removed);
  }
  if (held.empty()) return;
  outcome_.notes.push_back("the folder " + disk::utf8Of(folder) + "/ stays, empty once " + held +
                           " is closed: another program still holds it; remove the folder then");
}

Outcome Session::apply(const std::vector<Replacement>& replacements,
                       const std::vector<fs::path>& emptied) {
  Outcome outcome;
  Work(disk_, scripts_, replacements, emptied, outcome).run();
  return outcome;
}

}  // namespace tinkery::commit
