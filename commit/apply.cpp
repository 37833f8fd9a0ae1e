// One Session::apply: the checks, every byte written before the first
// change, the way forward and the undo, both carried out as journals.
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
  bool removal() const { return !replacement->after; }
  const std::string& shown() const { return replacement->path.text(); }
  Place temporary() const { return file.with(kNewSuffix); }
  Place old() const { return file.with(kOldSuffix); }
  Action action(Action::Kind kind, Expected expected = {}) const {
    return {kind, shown(), throughLink, expected};
  }
};

// "cannot write X (through X.tinkery-add-new): reason".
disk::Problem cannotWriteThrough(const Step& step, const Place& temporary, std::error_code error) {
  return disk::problemOf(
      "write", step.shown() + " (through " + std::string(temporary.path.name()) + ")", error);
}

// "X changed while tinkery-add was working; ...".
disk::Problem changedMeanwhile(const Step& step) {
  // A copy's bytes are those of the file it keeps, which is what changed.
  std::string_view file = step.shown();
  if (step.replacement->copies && file.ends_with(kOriginalSuffix)) {
    file.remove_suffix(kOriginalSuffix.size());
  }
  return told(std::string(file) +
              " changed while tinkery-add was working; run it again to plan from the new bytes");
}

// The tool makes and removes only its own files, and removes none reached
// through a link.
disk::Problem checkOwnFiles(const Step& step) {
  const std::string& path = step.shown();
  const bool own = inOwnFolder(path) ? isOwnFile(path) : path.ends_with(kOriginalSuffix);
  if ((step.removal() || !step.replacement->before) && !own) {
    return told("cannot " + std::string(step.removal() ? "remove " : "create ") + path +
                ": the tool makes and removes only its own files and .orig copies");
  }
  if (step.removal() && step.throughLink) {
    return told("cannot remove " + path + ": it is reached through a symbolic link");
  }
  return {};
}

class Work {
 public:
  Work(disk::Disk& disk, const fs::path& scripts, const std::vector<Replacement>& replacements,
       const std::vector<disk::RelPath>& emptied)
      : disk_(disk), scripts_(scripts), emptied_(emptied) {
    for (const Replacement& replacement : replacements) {
      steps_.push_back({&replacement, {scripts, replacement.path}});
    }
    written_.resize(steps_.size());
  }

  Outcome run() {
    if (tell(check())) {
      outcome_.state = Outcome::State::unchanged;  // nothing was done yet
      return outcome_;
    }
    // Every byte is written before the first change: the way back, each
    // file's new bytes and its old ones, and the way forward.
    if (tell(writeBackJournal()) || tell(makeFolders()) || tell(writeTemporaries()) ||
        tell(stillAsPlanned())) {
      return undo();
    }
    // The commit point: the way forward renamed into force. From here on
    // nothing is written, so a full disk cannot stop an undo.
    committing_ = true;
    if (tell(writeJournal(disk_, scripts_, forwardActions()))) return undo();
    Carried carried = carryOut(disk_, scripts_, forwardActions(), &written_);
    if (!carried.inPlace) {
      tell(carried.refused);
      tellAll(carried.failures);
      return undo();
    }
    // Once every file is in place nothing is undone: what fails is told,
    // and the journal in force stays for the next run to finish.
    outcome_.state = Outcome::State::done;
    for (const std::string& failure : carried.failures) {
      outcome_.messages.push_back(failure + "; every file is in place");
    }
    outcome_.notes = std::move(carried.notes);
    return outcome_;
  }

 private:
  // Records the problem's words as the fault; whether there was one.
  bool tell(const disk::Problem& problem) {
    if (problem) outcome_.messages.push_back(problem.words);
    return static_cast<bool>(problem);
  }
  void tellAll(const std::vector<std::string>& words) {
    outcome_.messages.insert(outcome_.messages.end(), words.begin(), words.end());
  }
  Place inScripts(const disk::RelPath& path) const { return {scripts_, path}; }

  // Before anything is made: links found, one path to each file, nothing
  // in the way of a temporary, every target replaceable, and the folders
  // to make.
  disk::Problem check() {
    std::map<std::pair<std::uint64_t, std::uint64_t>, const Step*> files;
    for (Step& step : steps_) {
      if (disk::Problem problem = findLinks(step)) return problem;
      if (disk::Problem problem = checkOwnFiles(step)) return problem;
      if (disk::Problem problem = checkFile(step, files)) return problem;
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

  // Where `path` is reached: there, or where the links on the way lead.
  disk::Result<Place> reach(const disk::RelPath& path) {
    const disk::Result<disk::Status> status = disk_.status(scripts_, path, false);
    if (linked(status)) return locate(disk_, scripts_, path);
    if (!status) return problemAt("look at", inScripts(path), status.error());
    return inScripts(path);
  }

  // Which of the names on the way to the step's file are links, and so
  // where its bytes go. The tool's own files are never reached through one.
  disk::Problem findLinks(Step& step) {
    const disk::RelPath& path = step.replacement->path;
    const disk::Result<disk::Status> status = disk_.status(scripts_, path, false);
    if (!linked(status)) return problemAt("look at", step.file, status.error());
    if (inOwnFolder(path.text())) {
      // The tool's folder itself, or the file in it.
      const bool folder = linked(disk_.status(scripts_, *disk::RelPath::of(path.first()), false));
      return told("cannot write " + step.shown() + ": " +
                  (folder ? std::string(path.first()) : path.text()) +
                  " is a symbolic link, and the tool's own files are never written through one");
    }
    step.throughLink = true;
    const disk::Result<Place> led = locate(disk_, scripts_, path);
    if (!led) return led.problem();
    step.file = *led;
    return {};
  }

  // The step's file, when it is there: reached by no other step's path,
  // replaceable, and of an owner that the new file can be given. Then what
  // the file the step changes (or, for a copy, keeps) is, in `seen`: its
  // bytes, and that the open file that holds them tells the same owner and
  // mode, are checked once every temporary is written (stillAsPlanned).
  disk::Problem checkFile(Step& step,
                          std::map<std::pair<std::uint64_t, std::uint64_t>, const Step*>& files) {
    const disk::Result<disk::Status> status = disk_.status(step.file.root, step.file.path, false);
    if (!status) return disk::problemOf("look at", step.shown(), status.error());
    if (status->kind != disk::Kind::missing) {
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
        return told("cannot " + std::string(step.removal() ? "remove " : "replace ") +
                    step.shown() + ": it belongs to " + disk::accountName(status->owner) +
                    ", not to " + disk::accountName(account) +
                    ", the account tinkery-add works as");
      }
    }
    const Replacement& replacement = *step.replacement;
    step.seen = *status;
    if (replacement.copies) {
      // The file the copy keeps, where the links on the way lead.
      const disk::Result<Place> kept = reach(*replacement.copies);
      if (!kept) return kept.problem();
      step.source = *kept;
      const disk::Result<disk::Status> seen =
          disk_.status(step.source.root, step.source.path, false);
      if (!seen) return disk::problemOf("look at", step.shown(), seen.error());
      step.seen = *seen;
    } else if (!replacement.before) {
      return {};  // a new file: there is none yet
    }
    // The file itself, never where a link put there since leads.
    if (step.seen.kind != disk::Kind::file) return changedMeanwhile(step);
    return {};
  }

  // Nothing stands at the names of the step's temporaries. The journal of
  // a stopped run was carried out before the checks: no journal names one
  // that is there.
  disk::Problem checkTemporaries(const Step& step) const {
    for (const Place& temporary : {step.temporary(), step.old()}) {
      if (step.removal() && temporary == step.temporary()) continue;
      const disk::Result<disk::Status> there = disk_.status(temporary.root, temporary.path, false);
      if (there && there->kind == disk::Kind::missing) continue;
      disk::Problem problem = cannotWriteThrough(
          step, temporary, there ? disk::systemErrorOf(std::errc::file_exists) : there.error());
      if (there && there->kind == disk::Kind::file) {
        problem.words +=
            "; no journal names " +
            (temporary.root == scripts_ ? temporary.path.text() : disk::shownOf(temporary.full())) +
            ", so it is left from a run that was stopped, or not the tool's: if it is not a file of yours, remove it and run tinkery-add again";
      }
      return problem;
    }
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

  // The way forward from the commit point, a step for each file first (in
  // the order of `written_`); the old names go once every file is in place,
  // then the folders that the removals left empty.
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
  // beside it that an undo renames into force. The copy is a second name
  // of the journal, synced already, where the file system allows one; its
  // entry lasts with the folder's next sync, before the commit point.
  disk::Problem writeBackJournal() {
    const std::vector<Action> back = backActions();
    if (disk::Problem problem = writeJournal(disk_, scripts_, back)) return problem;
    const Place copy = inScripts(journalName(kOldSuffix));
    const disk::Result<bool> made =
        secondName(disk_, inScripts(journalName()), copy, journalBytes(back), nullptr);
    return problemAt("write the journal", copy, made.error());
  }

  disk::Problem makeFolders() {
    std::vector<Place> made;
    for (const disk::RelPath& folder : folders_) {
      const std::error_code error = disk_.makeFolder(scripts_, folder);
      if (error) return problemAt("create the folder", inScripts(folder), error);
      made.push_back(inScripts(folder));  // its entry is in the folder above it
    }
    return syncFoldersOf(disk_, made);
  }

  // Each file's new bytes as X.tinkery-add-new, synced, and X.tinkery-add-old
  // as a second name of each file replaced or removed (a copy where the file
  // system makes no hard link); then each folder once. A new file is the
  // account's own; any other takes the owner and mode of the file it
  // replaces or keeps, as its open file told them. An .orig copy is a
  // second name of the file it keeps where it can be: its bytes, owner and
  // mode are that file's.
  disk::Problem writeTemporaries() {
    std::vector<Place> written;
    for (std::size_t at = 0; at < steps_.size(); ++at) {
      const Step& step = steps_[at];
      const Replacement& replacement = *step.replacement;
      bool linked = false;
      if (replacement.copies) {
        const disk::Result<bool> made = secondNameOf(step, step.source, step.temporary(), {});
        if (!made) return made.problem();
        linked = *made;
        written_[at] = step.seen.identity;
      }
      const disk::Status* like = replacement.before || replacement.copies ? &step.seen : nullptr;
      if (!step.removal() && !linked) {
        const disk::Result<disk::Identity> made =
            writeNewFile(disk_, step.temporary(), *replacement.after, like);
        if (!made) return cannotWriteThrough(step, step.temporary(), made.error());
        written_[at] = *made;
      }
      if (!step.removal()) written.push_back(step.temporary());
      if (!replacement.before) continue;
      const disk::Result<bool> made = secondNameOf(step, step.file, step.old(), replacement.before);
      if (!made) return made.problem();
      written.push_back(step.old());
    }
    return syncFoldersOf(disk_, written);
  }

  // `to` as a second name of `from`, the file the step looked at (true), or,
  // given `copy`, a copy of those bytes where it can be none. A hard link
  // must be the file the plan read: one made after the name came to hold
  // another is told as a change.
  disk::Result<bool> secondNameOf(const Step& step, const Place& from, const Place& to,
                                  std::optional<std::string_view> copy) {
    const disk::Result<bool> linked = secondName(disk_, from, to, copy, &step.seen);
    if (!linked) return cannotWriteThrough(step, to, linked.problem().error);
    if (!*linked) return false;
    const disk::Result<disk::Status> made = disk_.status(to.root, to.path, false);
    if (!made) return cannotWriteThrough(step, to, made.error());
    if (made->kind != disk::Kind::file || !(made->identity == step.seen.identity)) {
      return changedMeanwhile(step);
    }
    return true;
  }

  // Whether the step's file is as it was before the run: no file where
  // there was none, or one that holds the bytes the plan read (compared
  // piece by piece, so a large file is not held a second time; the bytes,
  // not the size, since an edit may keep the size). Then the status that
  // the open file told, or a missing one.
  disk::Result<std::optional<disk::Status>> asBefore(const Step& step) {
    const std::optional<std::string_view>& before = step.replacement->before;
    const Place& file = step.file;
    const disk::Result<disk::Status> status = disk_.status(file.root, file.path, false);
    if (!status) return problemAt("look at", file, status.error());
    if ((status->kind != disk::Kind::missing) != before.has_value()) return {std::nullopt};
    if (!before) return std::optional(*status);
    const disk::Result<disk::Compared> compared = disk_.holds(file.root, file.path, *before);
    if (!compared) return problemAt("read", file, compared.error());
    return compared->same ? std::optional(compared->seen) : std::nullopt;
  }

  // Every file holds the bytes the plan was made from, and no new one has
  // appeared: what another program changed meanwhile is not written over.
  // Each is still the file whose owner and mode the new one took.
  disk::Problem stillAsPlanned() {
    for (const Step& step : steps_) {
      const disk::Result<std::optional<disk::Status>> now = asBefore(step);
      if (!now) return disk::problemOf("read", step.shown() + " again", now.problem().error);
      const std::optional<disk::Status>& seen = *now;
      if (!seen) return changedMeanwhile(step);
      if (step.replacement->before &&
          (!(seen->identity == step.seen.identity) || seen->owner != step.seen.owner ||
           seen->group != step.seen.group || seen->mode != step.seen.mode)) {
        return changedMeanwhile(step);
      }
    }
    return {};
  }

  // Puts every file back as it was and removes what the run made. Before
  // the commit point the way back is in force (when it was written at all);
  // after it, the way back goes back into force in one rename, and from any
  // state of the way forward it puts every file back. Nothing is written.
  Outcome undo() {
    if (committing_) {
      const Place copy = inScripts(journalName(kOldSuffix));
      if (const std::error_code error = disk_.rename(scripts_, copy.path, journalName())) {
        // What the run renamed stays, and the way forward, still in force,
        // is what the next run carries out.
        tell(problemAt("put back the journal", copy, error));
        tellWhatDiffers("the next run of tinkery-add finishes putting the changes in place",
                        "the next run of tinkery-add puts the changes in place");
        return outcome_;
      }
      // Unsynced, it is still what a stop leaves; a power loss may bring back
      // the way forward instead, which the next run finishes.
      tell(problemAt("sync the folder", inScripts({}), disk_.syncFolder(scripts_, {})));
    }
    Carried carried = carryOut(disk_, scripts_, backActions());
    std::vector<std::string>& failures = carried.failures;
    if (carried.refused) failures.push_back(carried.refused.words);
    for (const std::string& file : carried.leftAsFound) {
      failures.push_back(
          file + " was changed by another program during the run, and is left as it was found");
    }
    tellAll(failures);
    outcome_.state = failures.empty() ? Outcome::State::unchanged : Outcome::State::differs;
    if (!failures.empty()) {
      tellWhatDiffers("the next run of tinkery-add finishes putting them back",
                      "the next run of tinkery-add removes what this one left");
    }
    return outcome_;
  }

  // Names each file that does not hold the bytes it held before the run,
  // and what the next run does then (`next`), or says that none differs
  // and what the next run does with what is left (`nextIfNone`): the
  // tool's own files, which the journal names.
  void tellWhatDiffers(const std::string& next, const std::string& nextIfNone) {
    std::string names;
    for (const Step& step : steps_) {
      const disk::Result<std::optional<disk::Status>> now = asBefore(step);
      // A file that cannot be looked at is taken as missing.
      const bool same = now ? now->has_value() : !step.replacement->before;
      if (!same) names += (names.empty() ? "" : ", ") + step.shown();
    }
    outcome_.messages.push_back(
        names.empty() ? "every file holds what it held before the run; " + nextIfNone
                      : "these files differ from before the run: " + names + "; " + next);
  }

  disk::Disk& disk_;
  const fs::path& scripts_;
  const std::vector<disk::RelPath>& emptied_;  // to remove once empty, deepest first
  Outcome outcome_;
  std::vector<Step> steps_;
  std::vector<disk::Identity> written_;  // of each step's X.tinkery-add-new, as its file told it
  std::vector<disk::RelPath> folders_;   // to make, outermost first
  bool committing_ = false;              // the journal on disk may be the way forward
};

}  // namespace

Outcome Session::apply(const std::vector<Replacement>& replacements,
                       const std::vector<disk::RelPath>& emptied) {
  return Work(disk_, scripts_, replacements, emptied).run();
}

}  // namespace tinkery::commit
