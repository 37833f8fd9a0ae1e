#include <algorithm>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "commit/work.h"

namespace tinkery::commit {

void Work::undoPreparation() {
  // The journal on disk, if one was written, undoes just this; it goes
  // only once the files it names are gone.
  Carried carried = carryOut(disk_, scripts_, prepareActions());
  std::vector<std::string>& failures = carried.failures;
  if (!carried.refused.empty()) failures.push_back(carried.refused);
  disk::Status journal;
  if (failures.empty() && !disk_.status(scripts_ / kJournalName, false, journal) &&
      journal.kind != disk::Kind::missing) {
    if (std::string error = removeJournal(disk_, scripts_, false); !error.empty()) {
      failures.push_back(std::move(error));
    }
  }
  outcome_.messages.insert(outcome_.messages.end(), failures.begin(), failures.end());
  outcome_.state = failures.empty() ? Outcome::State::unchanged : Outcome::State::differs;
}

void Work::undo() {
  const bool renamedAny =
      std::any_of(steps_.begin(), steps_.end(), [](const Step& step) { return step.renamed; });
  if (!renamedAny && !forwardJournal_) return undoPreparation();
  // A folder that a removal emptied holds its file again.
  for (auto it = removed_.rbegin(); it != removed_.rend(); ++it) {
    if (const std::error_code error = disk_.makeFolder(scripts_ / *it)) {
      return giveUp(cannot("create the folder", scripts_ / *it, error) + " again");
    }
  }
  // The renames done so far are made to last first: the undo's journal is
  // written for a tree in which they stand, power lost or not.
  std::vector<fs::path> renamed;
  for (const Step& step : steps_) {
    if (step.renamed) renamed.push_back(step.file);
  }
  for (const fs::path& folder : removed_) renamed.push_back(scripts_ / folder);
  if (!syncFolders(renamed)) return giveUp("");
  // Each old file into a temporary of its own; the run's journal on disk
  // names them, so a stop now leaves none behind.
  std::vector<fs::path> olds;
  for (const Step& step : steps_) {
    const Replacement& replacement = *step.replacement;
    if (!step.renamed || !replacement.before) continue;
    // With the owner and mode the file had when the run read it.
    bool made = false;
    const std::error_code error =
        writeNewFile(disk_, step.old, *replacement.before, &step.seen, made);
    if (made) olds.push_back(step.old);
    if (error) return giveUp(cannot("write", step.old, error));
  }
  if (!syncFolders(olds)) return giveUp("");
  std::string failure;
  const std::vector<Action> actions = undoActions();
  if (writeJournal(disk_, scripts_, actions, failure) == Written::no) return giveUp(failure);
  // In place, synced or not: the undo's journal is what a stop now leaves,
  // so it is carried out, and removed only once its files are put back.
  if (!failure.empty()) outcome_.messages.push_back(failure);
  Carried carried = carryOut(disk_, scripts_, actions);
  std::vector<std::string>& failures = carried.failures;
  if (!carried.refused.empty()) failures.push_back(carried.refused);
  for (const std::string& file : carried.leftAsFound) {
    failures.push_back(
        file + " was changed by another program during the run, and is left as it was found");
  }
  if (failures.empty()) {
    if (std::string error = removeJournal(disk_, scripts_, false); !error.empty()) {
      failures.push_back(std::move(error));
    }
  }
  if (failures.empty()) {
    outcome_.state = Outcome::State::unchanged;
    return;
  }
  outcome_.messages.insert(outcome_.messages.end(), failures.begin(), failures.end());
  tellWhatDiffers("the next run of tinkery-add finishes putting them back");
}

void Work::giveUp(const std::string& message) {
  failed(message);
  // The run's own journal ends in removing these copies, should this fail.
  for (const Step& step : steps_) {
    disk::Status status;
    if (!disk_.status(step.old, false, status) && status.kind == disk::Kind::file) {
      disk_.remove(step.old);
    }
  }
  tellWhatDiffers("the next run of tinkery-add finishes putting the changes in place");
}

void Work::tellWhatDiffers(const std::string& next) {
  std::string names;
  for (const Step& step : steps_) {
    const Replacement& replacement = *step.replacement;
    std::string bytes;
    disk::Status status;
    const bool there =
        !disk_.status(step.file, false, status) && status.kind != disk::Kind::missing;
    const bool same = replacement.before
                          ? there && !disk_.read(step.file, bytes) && bytes == *replacement.before
                          : !there;
    if (!same) names += (names.empty() ? "" : ", ") + shown(step);
  }
  outcome_.messages.push_back("these files differ from before the run: " +
                              (names.empty() ? std::string("none") : names) + "; " + next);
}

}  // namespace tinkery::commit
