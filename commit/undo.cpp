#include <algorithm>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "commit/work.h"

namespace tinkery::commit {

void Work::undo() {
  // Before the commit point the way back is in force (when it was written
  // at all). After it, the way back goes back into force in one rename; from
  // any state of the renames it puts every file back.
  const bool committed =
      forwardJournal_ ||
      std::any_of(steps_.begin(), steps_.end(), [](const Step& step) { return step.renamed; });
  const fs::path back = journalPath(scripts_, kOldSuffix);
  if (committed) {
    if (const std::error_code error = disk_.rename(back, journalPath(scripts_))) {
      return giveUp(cannot("put back the journal", back, error));
    }
    // Unsynced, it is still what a stop leaves; a power loss may bring back
    // the way forward instead, which the next run finishes.
    if (const std::error_code error = disk_.syncFolder(scripts_)) {
      outcome_.messages.push_back(cannot("sync the folder", scripts_, error));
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
  disk::Status journal;
  if (failures.empty() && !disk_.status(scripts_ / kJournalName, false, journal) &&
      journal.kind != disk::Kind::missing) {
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
  if (!failures.empty() && committed) {
    tellWhatDiffers("the next run of tinkery-add finishes putting them back");
  }
}

// The way back could not be put in force: what the run renamed stays, and
// the way forward, still in force, is what the next run carries out.
void Work::giveUp(const std::string& message) {
  failed(message);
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
