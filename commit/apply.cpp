#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "commit/commit.h"

namespace tinkery::commit {

namespace {

// One file on its way: its new bytes in `temporary` until the rename.
struct Step {
  const Replacement* replacement;
  fs::path temporary;    // empty for a removal
  bool made = false;     // the temporary exists
  bool renamed = false;  // the target holds the new bytes, or is gone
  bool removal() const { return !replacement->after; }
};

// The folders of `paths`, each once.
std::vector<fs::path> foldersOf(const std::vector<fs::path>& paths) {
  std::vector<fs::path> folders;
  folders.reserve(paths.size());
  for (const fs::path& path : paths) folders.push_back(path.parent_path());
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

// One apply(): the steps in the order the header gives, and the undo.
class Work {
 public:
  Work(disk::Disk& disk, const fs::path& scripts, const std::vector<Replacement>& replacements,
       const std::vector<fs::path>& emptied, Outcome& outcome)
      : disk_(disk), scripts_(scripts), emptied_(emptied), outcome_(outcome) {
    for (const Replacement& replacement : replacements) {
      fs::path temporary;
      if (replacement.after) {
        temporary = replacement.target;
        temporary += kNewSuffix;
      }
      steps_.push_back({&replacement, std::move(temporary)});
    }
  }

  void run() {
    if (!check()) {
      outcome_.unchanged = true;  // nothing was done yet
      return;
    }
    if (!fail(writeJournal(disk_, scripts_, prepareActions()))) return undo();
    if (!makeFolders() || !writeTemporaries() || !stillAsPlanned()) return undo();
    if (!fail(writeJournal(disk_, scripts_, forwardActions()))) return undo();
    forwardJournal_ = true;
    std::vector<fs::path> entries = targets();
    entries.insert(entries.end(), made_.begin(), made_.end());
    entries.insert(entries.end(), emptied_.begin(), emptied_.end());
    if (!renameAll() || !removeEmptied() || !syncFolders(entries) || !removeJournal()) {
      return undo();
    }
    outcome_.done = true;
  }

 private:
  // Records `message` as the fault when there is one; true when there is none.
  bool fail(const std::string& message) {
    if (!message.empty()) outcome_.messages.push_back(message);
    return message.empty();
  }
  bool fail(const std::string& what, const fs::path& path, std::error_code error) {
    return !error || fail("cannot " + what + " " + displayed(path) + ": " + error.message());
  }
  const std::string& shown(const Step& step) const { return step.replacement->shown; }

  std::vector<fs::path> targets() const {
    std::vector<fs::path> paths;
    for (const Step& step : steps_) paths.push_back(step.replacement->target);
    return paths;
  }

  // Before anything is made: one path to each file, nothing in the way of a
  // temporary, every target replaceable, and the folders to make.
  bool check() {
    std::map<std::pair<std::uint64_t, std::uint64_t>, const Step*> files;
    for (const Step& step : steps_) {
      disk::Status status;
      if (const std::error_code error = disk_.status(step.replacement->target, true, status)) {
        return fail("cannot look at " + shown(step) + ": " + error.message());
      }
      if (status.kind != disk::Kind::missing) {
        const auto key = std::make_pair(status.identity.volume, status.identity.file);
        const auto [at, added] = files.emplace(key, &step);
        if (!added) {
          return fail(shown(*at->second) + " and " + shown(step) +
                      " are one file, reached by two paths; tinkery-add changes a file once");
        }
        if (const std::error_code error = disk_.canReplace(step.replacement->target)) {
          return fail("cannot replace " + shown(step) + ": " + error.message());
        }
      }
      if (step.removal()) continue;
      disk::Status temporary;
      const std::error_code error = disk_.status(step.temporary, false, temporary);
      if (error || temporary.kind != disk::Kind::missing) {
        return fail(
            "cannot write " + shown(step) + " (through " + displayed(step.temporary.filename()) +
            "): " + (error ? error : std::make_error_code(std::errc::file_exists)).message());
      }
    }
    return findFolders();
  }

  // The folders above the targets that are missing, outermost first.
  bool findFolders() {
    std::vector<fs::path> created;
    for (const Step& step : steps_) {
      if (!step.removal()) created.push_back(step.replacement->target);
    }
    for (const fs::path& folder : foldersOf(created)) {
      std::vector<fs::path> missing;
      for (fs::path at = folder; at != scripts_ && at.has_relative_path(); at = at.parent_path()) {
        disk::Status status;
        if (!fail("look at", at, disk_.status(at, true, status))) return false;
        if (status.kind != disk::Kind::missing) break;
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

  // What undoes the making of the temporaries and folders.
  std::vector<Action> prepareActions() const {
    std::vector<Action> actions;
    for (const Step& step : steps_) {
      if (!step.removal()) actions.push_back({Action::Kind::remove, step.temporary, {}});
    }
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
      actions.push_back({Action::Kind::removeFolder, *it, {}});
    }
    return actions;
  }

  std::vector<Action> forwardActions() const {
    std::vector<Action> actions;
    for (const Step& step : steps_) {
      if (step.removal()) {
        actions.push_back({Action::Kind::remove, step.replacement->target, {}});
      } else {
        actions.push_back({Action::Kind::rename, step.temporary, step.replacement->target});
      }
    }
    for (const fs::path& folder : emptied_)
      actions.push_back({Action::Kind::removeFolder, folder, {}});
    return actions;
  }

  bool makeFolders() {
    for (const fs::path& folder : folders_) {
      if (const std::error_code error = disk_.makeFolder(folder)) {
        return fail("cannot create the folder " + displayed(folder) + ": " + error.message());
      }
      made_.push_back(folder);
    }
    return true;
  }

  // Writes `bytes` into a new file at `path`, synced and closed, with the
  // owner and mode of `like` when it is there. Sets `made` once it exists.
  std::error_code writeNew(const fs::path& path, const std::string& bytes, const fs::path* like,
                           bool& made) {
    std::unique_ptr<disk::File> file;
    std::error_code error = disk_.createNew(path, file);
    if (error) return error;
    made = true;
    if (!(error = file->write(bytes)) && !(error = file->sync())) error = file->close();
    file.reset();
    if (!error && like != nullptr) error = disk_.keepOwnerAndMode(*like, path);
    return error;
  }

  bool writeTemporaries() {
    std::vector<fs::path> written;
    for (Step& step : steps_) {
      const Replacement& replacement = *step.replacement;
      if (step.removal()) continue;
      const fs::path* like = replacement.before ? &replacement.target : nullptr;
      if (const std::error_code error =
              writeNew(step.temporary, *replacement.after, like, step.made)) {
        return fail("cannot write " + shown(step) + " (through " +
                    displayed(step.temporary.filename()) + "): " + error.message());
      }
      written.push_back(step.temporary);
    }
    return syncFolders(written);
  }

  // Syncs the folders of `paths` that are there: a removed folder's entry
  // is in the folder above it.
  bool syncFolders(const std::vector<fs::path>& paths) {
    for (const fs::path& folder : foldersOf(paths)) {
      disk::Status status;
      if (!fail("look at", folder, disk_.status(folder, false, status))) return false;
      if (status.kind == disk::Kind::missing) continue;
      if (!fail("sync the folder", folder, disk_.syncFolder(folder))) return false;
    }
    return true;
  }

  // Every file holds the bytes the plan was made from, and no new one has
  // appeared: what another program changed meanwhile is not written over.
  bool stillAsPlanned() {
    for (const Step& step : steps_) {
      const Replacement& replacement = *step.replacement;
      disk::Status status;
      std::error_code error = disk_.status(replacement.target, false, status);
      std::string bytes;
      if (!error && status.kind != disk::Kind::missing && replacement.before) {
        error = disk_.read(replacement.target, bytes);
      }
      if (error) return fail("cannot read " + shown(step) + " again: " + error.message());
      if ((status.kind == disk::Kind::missing) != !replacement.before ||
          (replacement.before && bytes != *replacement.before)) {
        return fail(shown(step) + " changed while tinkery-add was working; run it again to " +
                    "plan from the new bytes");
      }
    }
    return true;
  }

  bool renameAll() {
    for (Step& step : steps_) {
      if (step.removal()) {
        if (const std::error_code error = disk_.remove(step.replacement->target)) {
          return fail("cannot remove " + shown(step) + ": " + error.message());
        }
        step.renamed = true;
        continue;
      }
      if (const std::error_code error = disk_.rename(step.temporary, step.replacement->target)) {
        return fail("cannot replace " + shown(step) + ": " + error.message());
      }
      step.made = false;
      step.renamed = true;
    }
    return true;
  }

  // The folders that the removals left empty, deepest first.
  bool removeEmptied() {
    for (const fs::path& folder : emptied_) {
      std::vector<disk::Entry> entries;
      if (!fail("list", folder, disk_.list(folder, entries))) return false;
      if (!entries.empty()) continue;
      if (!fail("remove the folder", folder, disk_.removeFolder(folder))) return false;
      removed_.push_back(folder);
    }
    return true;
  }

  bool removeJournal() {
    return fail("remove", scripts_ / kJournalName, disk_.remove(scripts_ / kJournalName)) &&
           fail("sync the folder", scripts_, disk_.syncFolder(scripts_));
  }

  // Puts every file back as it was and removes what the run made. The old
  // bytes go into temporaries of their own first, and a journal of the undo
  // replaces the journal of the run before anything is put back.
  void undo() {
    const bool renamedAny =
        std::any_of(steps_.begin(), steps_.end(), [](const Step& step) { return step.renamed; });
    if (!renamedAny && !forwardJournal_) {
      // The journal on disk, if it was written, undoes just this.
      int renamed = 0;
      int removed = 0;
      std::vector<std::string> failures = carryOut(disk_, prepareActions(), renamed, removed);
      disk::Status journal;
      if (failures.empty() && !disk_.status(scripts_ / kJournalName, false, journal) &&
          journal.kind != disk::Kind::missing) {
        if (const std::error_code error = disk_.remove(scripts_ / kJournalName)) {
          failures.push_back("cannot remove " + displayed(scripts_ / kJournalName) + ": " +
                             error.message());
        }
      }
      outcome_.messages.insert(outcome_.messages.end(), failures.begin(), failures.end());
      outcome_.unchanged = failures.empty();
      return;
    }
    // A folder that a removal emptied holds its file again.
    for (auto it = removed_.rbegin(); it != removed_.rend(); ++it) {
      if (const std::error_code error = disk_.makeFolder(*it)) {
        return giveUp("cannot create the folder " + displayed(*it) + " again: " + error.message(),
                      {});
      }
    }
    std::vector<Action> actions;
    std::vector<fs::path> olds;
    for (const Step& step : steps_) {
      const Replacement& replacement = *step.replacement;
      if (step.renamed && replacement.before) {
        fs::path old = replacement.target;
        old += kOldSuffix;
        bool made = false;
        const std::error_code error = writeNew(old, *replacement.before, &replacement.target, made);
        if (made) olds.push_back(old);
        if (error) return giveUp("cannot write " + displayed(old) + ": " + error.message(), olds);
        actions.push_back({Action::Kind::rename, old, replacement.target});
      } else if (step.renamed) {
        actions.push_back({Action::Kind::remove, replacement.target, {}});
      } else if (!step.removal()) {
        actions.push_back({Action::Kind::remove, step.temporary, {}});
      }
    }
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
      actions.push_back({Action::Kind::removeFolder, *it, {}});
    }
    if (!syncFolders(olds)) return giveUp("", olds);
    if (const std::string error = writeJournal(disk_, scripts_, actions); !error.empty()) {
      return giveUp(error, olds);
    }
    int renamed = 0;
    int removed = 0;
    std::vector<std::string> failures = carryOut(disk_, actions, renamed, removed);
    if (failures.empty()) {
      if (const std::error_code error = disk_.remove(scripts_ / kJournalName)) {
        failures.push_back("cannot remove " + displayed(scripts_ / kJournalName) + ": " +
                           error.message());
      }
    }
    if (failures.empty()) {
      outcome_.unchanged = true;
      return;
    }
    outcome_.messages.insert(outcome_.messages.end(), failures.begin(), failures.end());
    tellWhatDiffers("the next run of tinkery-add finishes putting them back");
  }

  // The undo could not be prepared: what the run renamed stays, and the
  // run's own journal, still on disk, is what the next run carries out.
  void giveUp(const std::string& message, const std::vector<fs::path>& olds) {
    fail(message);
    for (const fs::path& old : olds) disk_.remove(old);
    tellWhatDiffers("the next run of tinkery-add finishes putting the changes in place");
  }

  // Names each file that does not hold the bytes it held before the run.
  void tellWhatDiffers(const std::string& next) {
    std::string names;
    for (const Step& step : steps_) {
      const Replacement& replacement = *step.replacement;
      std::string bytes;
      disk::Status status;
      const bool there =
          !disk_.status(replacement.target, false, status) && status.kind != disk::Kind::missing;
      const bool same = replacement.before ? there && !disk_.read(replacement.target, bytes) &&
                                                 bytes == *replacement.before
                                           : !there;
      if (!same) names += (names.empty() ? "" : ", ") + shown(step);
    }
    outcome_.messages.push_back("these files differ from before the run: " +
                                (names.empty() ? std::string("none") : names) + "; " + next);
  }

  disk::Disk& disk_;
  const fs::path& scripts_;
  const std::vector<fs::path>& emptied_;  // to remove once empty, deepest first
  std::vector<fs::path> removed_;         // of those, removed by this run
  Outcome& outcome_;
  std::vector<Step> steps_;
  std::vector<fs::path> folders_;  // to make, outermost first
  std::vector<fs::path> made_;     // made by this run
  bool forwardJournal_ = false;    // the journal on disk renames forward
};

}  // namespace

Outcome Session::apply(const std::vector<Replacement>& replacements,
                       const std::vector<fs::path>& emptied) {
  Outcome outcome;
  Work(disk_, scripts_, replacements, emptied, outcome).run();
  return outcome;
}

}  // namespace tinkery::commit
