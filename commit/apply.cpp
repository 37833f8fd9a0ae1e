// One Session::apply: the checks, every byte written before the first
// change, the renames, and the undo.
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

namespace {

// One file on its way: its new bytes in X.tinkery-add-new until the rename,
// its old ones under X.tinkery-add-old until every file is in place.
struct Step {
  const Replacement* replacement;
  Place file;                // where the bytes go
  bool throughLink = false;  // a link stands on the way: `file` is where it leads
  Place source{};            // of an .orig copy: the file it keeps
  // The file the plan read (or, for a copy, the one it keeps), as it stood
  // when the run looked at it: the owner and mode that the new file takes,
  // and the identity it must keep, which the open file that holds the
  // plan's bytes confirms (stillAsPlanned).
  disk::Status seen{};
  disk::Identity written{};  // of the temporary, as the open file told it
  bool renamed = false;      // the file holds the new bytes, or is gone
  bool removal() const { return !replacement->after; }
  const std::string& shown() const { return replacement->path.text(); }
  Place temporary() const { return file.with(kNewSuffix); }
  Place old() const { return file.with(kOldSuffix); }
  Action action(Action::Kind kind, Expected expected = {}) const {
    return {kind, shown(), throughLink, expected};
  }
};

// What a step says when it fails: the words alone, where no call of the
// disk failed.
disk::Problem told(std::string words) { return {{}, std::move(words)}; }

// Whether a look found something at its path (one that failed found nothing).
bool isThere(const disk::Result<disk::Status>& status) {
  return status && status->kind != disk::Kind::missing;
}

class Work {
 public:
  Work(disk::Disk& disk, const fs::path& scripts, const std::vector<Replacement>& replacements,
       const std::vector<disk::RelPath>& emptied, Outcome& outcome)
      : disk_(disk), scripts_(scripts), emptied_(emptied), outcome_(outcome) {
    for (const Replacement& replacement : replacements) {
      steps_.push_back({&replacement, {scripts, replacement.path}});
    }
  }

  void run() {
    if (tell(check())) {
      outcome_.state = Outcome::State::unchanged;  // nothing was done yet
      return;
    }
    // Every byte is written before the first change: the way back, each
    // file's new bytes and its old ones, and the way forward.
    if (tell(writeBackJournal()) || tell(makeFolders()) || tell(writeTemporaries()) ||
        tell(stillAsPlanned())) {
      return undo();
    }
    // The commit point: the way forward renamed into force.
    const Journaled forward = writeJournal(disk_, scripts_, forwardActions());
    // A journal in place may be the one a stop leaves, synced or not.
    forwardJournal_ = forward.written != Written::no;
    if (forward.written != Written::done) {
      tell(forward.problem);
      return undo();
    }
    if (tell(renameAll())) return undo();
    outcome_.state = Outcome::State::done;
    if (disk::Problem problem = tidied()) {
      outcome_.messages.push_back(std::move(problem.words) + "; every file is in place");
    }
  }

 private:
  // Records the problem's words as the fault; whether there was one.
  bool tell(const disk::Problem& problem) {
    if (problem) outcome_.messages.push_back(problem.words);
    return static_cast<bool>(problem);
  }
  Place inScripts(const disk::RelPath& path) const { return {scripts_, path}; }

  // "cannot write X (through X.tinkery-add-new): reason".
  static disk::Problem cannotWriteThrough(const Step& step, const Place& temporary,
                                          std::error_code error) {
    return disk::problemOf(
        "write", step.shown() + " (through " + std::string(temporary.path.name()) + ")", error);
  }

  // "cannot write X (through X.tinkery-add-new): File exists; ...", for a
  // file at a temporary's name. The journal of a stopped run was carried
  // out before the checks: no journal names it.
  disk::Problem staleTemporary(const Step& step, const Place& temporary) const {
    const std::string shown =
        temporary.root == scripts_ ? temporary.path.text() : disk::shownOf(temporary.full());
    disk::Problem problem =
        cannotWriteThrough(step, temporary, disk::systemErrorOf(std::errc::file_exists));
    problem.words +=
        "; no journal names " + shown +
        ", so it is left from a run that was stopped, or not the tool's: if it is not a file of yours, remove it and run tinkery-add again";
    return problem;
  }

  // "X changed while tinkery-add was working; ...".
  static disk::Problem changedMeanwhile(const Step& step) {
    // A copy's bytes are those of the file it keeps, which is what changed.
    std::string_view file = step.shown();
    if (step.replacement->copies && file.ends_with(kOriginalSuffix)) {
      file.remove_suffix(kOriginalSuffix.size());
    }
    return told(std::string(file) +
                " changed while tinkery-add was working; run it again to plan from the new bytes");
  }

  // Before anything is made: links found, one path to each file, nothing
  // in the way of a temporary, every target replaceable, and the folders
  // to make.
  disk::Problem check() {
    std::map<std::pair<std::uint64_t, std::uint64_t>, const Step*> files;
    for (Step& step : steps_) {
      if (disk::Problem problem = findLinks(step)) return problem;
      if (disk::Problem problem = checkTarget(step, files)) return problem;
      if (disk::Problem problem = checkOwnFiles(step)) return problem;
      if (disk::Problem problem = readSeen(step)) return problem;
      if (disk::Problem problem = checkTemporaries(step)) return problem;
    }
    // A copy keeps the file that a later step replaces, whose bytes are
    // checked again: both looked at the one file.
    for (const Step& copy : steps_) {
      for (const Step& kept : steps_) {
        if (copy.replacement->copies && kept.replacement->before && kept.file == copy.source &&
            !(kept.seen.identity == copy.seen.identity)) {
          return changedMeanwhile(copy);
        }
      }
    }
    for (const disk::RelPath& folder : emptied_) {
      if (!isOwnFolderName(folder.text())) {
        return told("cannot remove the folder " + folder.text() +
                    ": the tool removes only its own folders");
      }
    }
    return findFolders();
  }

  // The step's file, when it is there: reached by no other step's path,
  // replaceable, and of an owner that the new file can be given.
  disk::Problem checkTarget(const Step& step,
                            std::map<std::pair<std::uint64_t, std::uint64_t>, const Step*>& files) {
    const disk::Result<disk::Status> status = disk_.status(step.file.root, step.file.path, false);
    if (!status) return disk::problemOf("look at", step.shown(), status.error());
    if (status->kind == disk::Kind::missing) return {};
    const auto key = std::make_pair(status->identity.volume, status->identity.file);
    const auto [at, added] = files.emplace(key, &step);
    if (!added) {
      return told(at->second->shown() + " and " + step.shown() +
                  " are one file, reached by two paths; tinkery-add changes a file once");
    }
    if (const std::error_code error = disk_.canReplace(step.file.root, step.file.path)) {
      return disk::problemOf("replace", step.shown(), error);
    }
    // Only the file's owner (or root) can give the new file its owner.
    if (const std::uint64_t account = disk_.account(); account != 0 && status->owner != account) {
      return told("cannot " + std::string(step.removal() ? "remove " : "replace ") + step.shown() +
                  ": it belongs to " + disk::accountName(status->owner) + ", not to " +
                  disk::accountName(account) + ", the account tinkery-add works as");
    }
    return {};
  }

  // The tool makes and removes only its own files, and removes none
  // reached through a link.
  static disk::Problem checkOwnFiles(const Step& step) {
    const disk::RelPath& path = step.replacement->path;
    const bool own =
        inOwnFolder(path.text()) ? isOwnFile(path.text()) : step.shown().ends_with(kOriginalSuffix);
    if ((step.removal() || !step.replacement->before) && !own) {
      return told("cannot " + std::string(step.removal() ? "remove " : "create ") + step.shown() +
                  ": the tool makes and removes only its own files and .orig copies");
    }
    if (step.removal() && step.throughLink) {
      return told("cannot remove " + step.shown() + ": it is reached through a symbolic link");
    }
    return {};
  }

  // Nothing stands at the names of the step's temporaries.
  disk::Problem checkTemporaries(const Step& step) const {
    for (const Place& temporary : {step.temporary(), step.old()}) {
      if (step.removal() && temporary == step.temporary()) continue;
      const disk::Result<disk::Status> there = disk_.status(temporary.root, temporary.path, false);
      if (there && there->kind == disk::Kind::file) return staleTemporary(step, temporary);
      if (!there || there->kind != disk::Kind::missing) {
        return cannotWriteThrough(
            step, temporary, there ? disk::systemErrorOf(std::errc::file_exists) : there.error());
      }
    }
    return {};
  }

  // Which of the names on the way to the step's file are links, and so
  // where its bytes go. The tool's own files are never reached through one.
  disk::Problem findLinks(Step& step) {
    const disk::RelPath& path = step.replacement->path;
    const disk::Result<std::string> link = firstLinkOnTheWay(disk_, scripts_, path);
    if (!link) return link.problem();
    if (link->empty()) return {};
    if (inOwnFolder(path.text())) {
      return told("cannot write " + step.shown() + ": " + *link +
                  " is a symbolic link, and the tool's own files are never written through one");
    }
    step.throughLink = true;
    const disk::Result<Place> led = whereLinksLead(disk_, step.file.full(), step.shown());
    if (!led) return led.problem();
    step.file = *led;
    return {};
  }

  // Looks at the file the step changes (or, for a copy, keeps), without
  // following a link, and keeps what it is in `seen`.
  disk::Problem readSeen(Step& step) {
    const Replacement& replacement = *step.replacement;
    const Place* file = &step.file;
    if (!replacement.copies) {
      if (!replacement.before) return {};  // a new file: there is none yet
    } else {
      // The file the copy keeps, where the links on the way lead.
      const disk::Result<Place> kept = placeOf(disk_, scripts_, *replacement.copies);
      if (!kept) return kept.problem();
      step.source = *kept;
      file = &step.source;
    }
    // The file itself, never where a link put there since leads; its bytes,
    // and that the open file that holds them tells the same owner and mode,
    // are checked once every temporary is written (stillAsPlanned).
    const disk::Result<disk::Status> seen = disk_.status(file->root, file->path, false);
    if (!seen) return disk::problemOf("look at", step.shown(), seen.error());
    step.seen = *seen;
    if (step.seen.kind != disk::Kind::file) return changedMeanwhile(step);
    return {};
  }

  // The folders above the targets that are missing, outermost first: only
  // the tool's own folder is made.
  disk::Problem findFolders() {
    for (const Step& step : steps_) {
      if (step.removal() || step.throughLink) continue;
      std::vector<disk::RelPath> missing;
      for (disk::RelPath at = step.replacement->path.parent(); !at.isRoot(); at = at.parent()) {
        const disk::Result<disk::Status> status = disk_.status(scripts_, at, false);
        if (!status) return problemAt("look at", inScripts(at), status.error());
        if (status->kind != disk::Kind::missing) break;
        if (!isOwnFolderName(at.text())) {
          return told("cannot write " + step.shown() + ": its folder " + at.text() + " is missing");
        }
        missing.push_back(at);
      }
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (std::find(folders_.begin(), folders_.end(), *it) == folders_.end()) {
          folders_.push_back(*it);
        }
      }
    }
    return {};
  }

  // The way back from any state of the run: each file's -old name put back
  // over it once it holds the new bytes (or dropped while it is still the
  // file), each new file removed, every -new dropped and every folder made
  // removed. In force from before anything is made to the commit point, and
  // put in force again by a rename for an undo.
  std::vector<Action> backActions() const {
    std::vector<Action> actions;
    for (const Step& step : steps_) {
      actions.push_back(
          step.action(step.replacement->before ? Action::Kind::putOld : Action::Kind::remove,
                      Expected::of(step.replacement->after)));
    }
    for (const Step& step : steps_) {
      if (!step.removal()) actions.push_back(step.action(Action::Kind::dropNew));
    }
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
      actions.push_back({Action::Kind::removeFolder, it->text(), false, {}});
    }
    return actions;
  }

  // The way forward from the commit point; the old names go once every
  // file is in place.
  std::vector<Action> forwardActions() const {
    std::vector<Action> actions;
    for (const Step& step : steps_) {
      actions.push_back(step.action(step.removal() ? Action::Kind::remove : Action::Kind::putNew,
                                    Expected::of(step.replacement->before)));
    }
    for (const Step& step : steps_) {
      if (step.replacement->before) actions.push_back(step.action(Action::Kind::dropOld));
    }
    for (const disk::RelPath& folder : emptied_) {
      actions.push_back({Action::Kind::removeFolder, folder.text(), false, {}});
    }
    return actions;
  }

  // Writes the way back twice: as the journal in force, and as its copy
  // beside it that an undo renames into force.
  disk::Problem writeBackJournal() {
    const std::vector<Action> back = backActions();
    if (disk::Problem stale = removeStaleJournalTemporary(disk_, scripts_, kOldSuffix)) {
      return stale;
    }
    if (Journaled written = writeJournal(disk_, scripts_, back); written.written != Written::done) {
      return std::move(written.problem);
    }
    // A second name of the journal, synced already, where the file system
    // allows one; its entry lasts with the folder's next sync, before the
    // commit point.
    const Place copy = inScripts(journalName(kOldSuffix));
    bool made = false;
    bool linked = false;
    if (const std::error_code error = secondName(disk_, inScripts(journalName()), copy,
                                                 journalBytes(back), nullptr, made, linked)) {
      return problemAt("write the journal", copy, error);
    }
    return {};
  }

  disk::Problem makeFolders() {
    std::vector<Place> made;
    for (const disk::RelPath& folder : folders_) {
      if (const std::error_code error = disk_.makeFolder(scripts_, folder)) {
        return problemAt("create the folder", inScripts(folder), error);
      }
      made.push_back(inScripts(folder));  // its entry is in the folder above it
    }
    return syncFolders(made);
  }

  // Each file's new bytes as X.tinkery-add-new and, for each file replaced
  // or removed, X.tinkery-add-old as a second name of the file the plan
  // read (a copy where the file system makes no hard link). Every
  // temporary is written first and all are synced after, so that the
  // system can bring them to the disk together; then each folder once.
  disk::Problem writeTemporaries() {
    std::vector<std::pair<const Step*, std::unique_ptr<disk::File>>> open;
    std::vector<Place> written;
    for (Step& step : steps_) {
      if (step.removal()) continue;
      bool linked = false;
      if (disk::Problem problem = linkCopy(step, linked)) return problem;
      if (linked) {
        written.push_back(step.temporary());
        continue;
      }
      std::unique_ptr<disk::File> file;
      if (disk::Problem problem = startNewBytes(step, file)) return problem;
      open.emplace_back(&step, std::move(file));
    }
    for (auto& [step, file] : open) {
      std::error_code error = file->sync();
      if (!error) error = file->close();
      if (error) return cannotWriteThrough(*step, step->temporary(), error);
      written.push_back(step->temporary());
    }
    for (Step& step : steps_) {
      if (disk::Problem problem = keepOld(step, written)) return problem;
    }
    return syncFolders(written);
  }

  // A copy as a second name of the file it keeps, where the file system
  // allows one and the undo can always remove it (`linked`): its bytes,
  // owner and mode are that file's, and nothing is written. The rename that
  // replaces the file leaves it the copy.
  disk::Problem linkCopy(Step& step, bool& linked) {
    linked = false;
    if (!step.replacement->copies) return {};
    const Place temporary = step.temporary();
    if (const std::error_code error = linkWherever(disk_, step.source, temporary, linked)) {
      return cannotWriteThrough(step, temporary, error);
    }
    if (!linked) return {};
    if (disk::Problem problem = linkedToSeen(step, temporary)) return problem;
    step.written = step.seen.identity;
    linked = true;
    return {};
  }

  // The step's new bytes written into X.tinkery-add-new, still open. A new
  // file is the account's own; any other takes the owner and mode of the
  // file it replaces or keeps, as its open file told them.
  disk::Problem startNewBytes(Step& step, std::unique_ptr<disk::File>& file) {
    const Replacement& replacement = *step.replacement;
    const Place temporary = step.temporary();
    disk::Result<std::unique_ptr<disk::File>> made =
        disk_.createNew(temporary.root, temporary.path);
    std::error_code error = made.error();
    if (made) file = std::move(*made);
    if (!error) step.written = file->identity();
    if (!error && (replacement.before || replacement.copies)) {
      error = file->keepOwnerAndMode(step.seen);
    }
    if (!error) error = file->write(*replacement.after);
    if (error) return cannotWriteThrough(step, temporary, error);
    return {};
  }

  // X.tinkery-add-old for a file the step replaces or removes, kept in
  // `written` once it is made.
  disk::Problem keepOld(const Step& step, std::vector<Place>& written) {
    if (!step.replacement->before) return {};
    bool made = false;
    bool linked = false;
    const std::error_code error = secondName(disk_, step.file, step.old(),
                                             *step.replacement->before, &step.seen, made, linked);
    if (made) written.push_back(step.old());
    if (error) return cannotWriteThrough(step, step.old(), error);
    if (linked) return linkedToSeen(step, step.old());
    return {};
  }

  // Whether the hard link just made at `name` is the file the step looked
  // at; told as a change when it is not.
  disk::Problem linkedToSeen(const Step& step, const Place& name) {
    const disk::Result<disk::Status> made = disk_.status(name.root, name.path, false);
    if (!made) return cannotWriteThrough(step, name, made.error());
    // Made from the file the plan read, or the name held another since.
    if (made->kind != disk::Kind::file || !(made->identity == step.seen.identity)) {
      return changedMeanwhile(step);
    }
    return {};
  }

  disk::Problem syncFolders(const std::vector<Place>& places) {
    const std::vector<std::string> failures = syncFoldersOf(disk_, places);
    return failures.empty() ? disk::Problem{} : told(failures.front());
  }

  // Every file holds the bytes the plan was made from, and no new one has
  // appeared: what another program changed meanwhile is not written over.
  disk::Problem stillAsPlanned() {
    for (const Step& step : steps_) {
      const Replacement& replacement = *step.replacement;
      const disk::Result<disk::Status> status = disk_.status(step.file.root, step.file.path, false);
      std::error_code error = status.error();
      // Compared piece by piece: a large file is not held a second time. The
      // bytes, not the size: an edit may keep the size.
      bool same = true;
      if (status && status->kind != disk::Kind::missing && replacement.before) {
        const disk::Result<disk::Compared> held =
            disk_.holds(step.file.root, step.file.path, *replacement.before);
        error = held.error();
        // Still the file whose owner and mode the new one took, as the open
        // file that holds the bytes tells them.
        same = held && held->same && held->seen.identity == step.seen.identity &&
               held->seen.owner == step.seen.owner && held->seen.group == step.seen.group &&
               held->seen.mode == step.seen.mode;
      }
      if (error) return disk::problemOf("read", step.shown() + " again", error);
      if ((status->kind == disk::Kind::missing) != !replacement.before || !same) {
        return changedMeanwhile(step);
      }
    }
    return {};
  }

  disk::Problem renameAll() {
    for (Step& step : steps_) {
      const Place temporary = step.temporary();
      std::error_code error;
      if (step.removal()) {
        error = disk_.remove(step.file.root, step.file.path);
      } else {
        // The name still holds the file this run wrote, and reaches it from
        // the root: no other file is renamed into place, and a folder moved
        // away meanwhile is found here.
        const disk::Result<disk::Status> status =
            disk_.status(temporary.root, temporary.path, false);
        if (!status) return disk::problemOf("replace", step.shown(), status.error());
        if (status->kind != disk::Kind::file || !(status->identity == step.written)) {
          return told(
              "cannot replace " + step.shown() + ": " + std::string(temporary.path.name()) +
              " is no longer the file this run wrote there (moved, or changed by another program); nothing more is put in place");
        }
        error = disk_.rename(temporary.root, temporary.path, step.file.path);
      }
      if (error) return disk::problemOf(step.removal() ? "remove" : "replace", step.shown(), error);
      step.renamed = true;
    }
    return {};
  }

  // Once every file is in place and lasts: the -old names, the folders that
  // the removals left empty, the copy of the way back and the journal go.
  // Nothing is undone from here on; what fails is told, and the journal in
  // force stays for the next run to finish. Every folder whose entries
  // changed is synced once before the journal goes: until then it is what
  // finishes the run after a power loss.
  disk::Problem tidied() {
    std::vector<Place> changed;
    for (const Step& step : steps_) changed.push_back(step.file);
    for (const Step& step : steps_) {
      if (!step.replacement->before) continue;
      const std::error_code error = disk_.remove(step.file.root, step.old().path);
      if (error && error != std::errc::no_such_file_or_directory) {
        return problemAt("remove", step.old(), error);
      }
      changed.push_back(step.old());
    }
    if (disk::Problem problem = removeEmptied()) return problem;
    for (const disk::RelPath& folder : emptied_) changed.push_back(inScripts(folder));
    if (disk::Problem problem = syncFolders(changed)) return problem;
    if (const std::error_code error = disk_.remove(scripts_, journalName(kOldSuffix))) {
      return problemAt("remove", inScripts(journalName(kOldSuffix)), error);
    }
    // The journal goes last; should its removal not last, the next run finds
    // every step of it done.
    if (disk::Problem problem = removeJournal(disk_, scripts_, false)) return problem;
    if (const std::error_code error = disk_.syncFolder(scripts_, {})) {
      return problemAt("sync the folder", inScripts({}), error);
    }
    return {};
  }

  // The folders that the removals left empty, deepest first.
  disk::Problem removeEmptied() {
    for (const disk::RelPath& folder : emptied_) {
      const disk::Result<std::vector<disk::Entry>> entries = disk_.list(scripts_, folder);
      if (!entries) return problemAt("list", inScripts(folder), entries.error());
      if (!entries->empty()) {
        tellHeld(folder, *entries);
      } else if (const std::error_code error = disk_.removeFolder(scripts_, folder)) {
        return problemAt("remove the folder", inScripts(folder), error);
      }
    }
    return {};
  }

  // On Windows a removed file that another program still holds open stays
  // listed until that program closes it, and keeps its folder from going.
  void tellHeld(const disk::RelPath& folder, const std::vector<disk::Entry>& entries) {
    std::string held;
    for (const disk::Entry& entry : entries) {
      // The file removed, or its old name: both stay listed while it is held.
      const std::string name = folder.text() + "/" + disk::utf8Of(entry.name);
      std::string_view named = name;
      if (named.ends_with(kOldSuffix)) named.remove_suffix(kOldSuffix.size());
      const auto removed = std::find_if(steps_.begin(), steps_.end(), [&](const Step& step) {
        return step.removal() && step.shown() == named;
      });
      if (removed == steps_.end()) return;  // something else is in it: it stays
      if (named == name) held += (held.empty() ? "" : ", ") + removed->shown();
    }
    if (held.empty()) return;
    outcome_.notes.push_back("the folder " + folder.text() + "/ stays, empty once " + held +
                             " is closed: another program still holds it; remove the folder then");
  }

  // Puts every file back as it was and removes what the run made. Before
  // the commit point the way back is in force (when it was written at all);
  // after it, the way back goes back into force in one rename, and from any
  // state of the renames it puts every file back. Nothing is written, so a
  // full disk cannot stop it.
  void undo() {
    const bool committed =
        forwardJournal_ ||
        std::any_of(steps_.begin(), steps_.end(), [](const Step& step) { return step.renamed; });
    if (committed) {
      if (const std::error_code error =
              disk_.rename(scripts_, journalName(kOldSuffix), journalName())) {
        // What the run renamed stays, and the way forward, still in force,
        // is what the next run carries out.
        tell(problemAt("put back the journal", inScripts(journalName(kOldSuffix)), error));
        return tellWhatDiffers("the next run of tinkery-add finishes putting the changes in place",
                               "the next run of tinkery-add puts the changes in place");
      }
      // Unsynced, it is still what a stop leaves; a power loss may bring back
      // the way forward instead, which the next run finishes.
      if (const std::error_code error = disk_.syncFolder(scripts_, {})) {
        tell(problemAt("sync the folder", inScripts({}), error));
      }
    }
    Carried carried = carryOut(disk_, scripts_, backActions());
    std::vector<std::string>& failures = carried.failures;
    if (carried.refused) failures.push_back(carried.refused.words);
    for (const std::string& file : carried.leftAsFound) {
      failures.push_back(
          file + " was changed by another program during the run, and is left as it was found");
    }
    // The journal goes only once the files it names are put back.
    if (failures.empty() && isThere(disk_.status(scripts_, journalName(), false))) {
      if (disk::Problem problem = removeJournal(disk_, scripts_, false)) {
        failures.push_back(std::move(problem.words));
      }
    }
    if (failures.empty() && !committed) {
      if (disk::Problem problem = removeStaleJournalTemporary(disk_, scripts_, kOldSuffix)) {
        failures.push_back(std::move(problem.words));
      }
    }
    outcome_.messages.insert(outcome_.messages.end(), failures.begin(), failures.end());
    outcome_.state = failures.empty() ? Outcome::State::unchanged : Outcome::State::differs;
    if (!failures.empty()) {
      tellWhatDiffers("the next run of tinkery-add finishes putting them back",
                      "the next run of tinkery-add removes what this one left");
    }
  }

  // Names each file that does not hold the bytes it held before the run,
  // and what the next run does then (`next`), or says that none differs
  // and what the next run does with what is left (`nextIfNone`): the
  // tool's own files, which the journal names.
  void tellWhatDiffers(const std::string& next, const std::string& nextIfNone) {
    std::string names;
    for (const Step& step : steps_) {
      const bool there = isThere(disk_.status(step.file.root, step.file.path, false));
      bool same = !there && !step.replacement->before;
      if (there && step.replacement->before) {
        const disk::Result<std::string> bytes = disk_.read(step.file.root, step.file.path);
        same = bytes && *bytes == *step.replacement->before;
      }
      if (!same) names += (names.empty() ? "" : ", ") + step.shown();
    }
    outcome_.messages.push_back(
        names.empty() ? "every file holds what it held before the run; " + nextIfNone
                      : "these files differ from before the run: " + names + "; " + next);
  }

  disk::Disk& disk_;
  const fs::path& scripts_;
  const std::vector<disk::RelPath>& emptied_;  // to remove once empty, deepest first
  Outcome& outcome_;
  std::vector<Step> steps_;
  std::vector<disk::RelPath> folders_;  // to make, outermost first
  bool forwardJournal_ = false;         // the journal on disk may rename forward
};

}  // namespace

Outcome Session::apply(const std::vector<Replacement>& replacements,
                       const std::vector<disk::RelPath>& emptied) {
  Outcome outcome;
  Work(disk_, scripts_, replacements, emptied, outcome).run();
  return outcome;
}

}  // namespace tinkery::commit
