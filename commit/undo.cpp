#include <algorithm>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "commit/work.h"

namespace tinkery::commit {

void Work::undoPreparation() {
  // The journal on disk, if it was written, undoes just this.
  int renamed = 0;
  int removed = 0;
  std::vector<std::string> failures = carryOut(disk_, prepareActions(), renamed, removed);
  disk::Status journal;
  if (failures.empty() && !disk_.status(scripts_ / kJournalName, false, journal) &&
      journal.kind != disk::Kind::missing) {
    if (std::string error = removeJournal(disk_, scripts_, false); !error.empty()) {
      failures.push_back(std::move(error));
    }
  }
  outcome_.messages.insert(outcome_.messages.end(), failures.begin(), failures.end());
  outcome_.unchanged = failures.empty();
}

void Work::undo() {
  const bool renamedAny =
      std::any_of(steps_.begin(), steps_.end(), [](const Step& step) { return step.renamed; });
  if (!renamedAny && !forwardJournal_) return undoPreparation();
  // A folder that a removal emptied holds its file again.
  for (auto it = removed_.rbegin(); it != removed_.rend(); ++it) {
    if (const std::error_code error = disk_.makeFolder(*it)) {
      return giveUp("cannot create the folder " + disk::utf8Of(*it) + " again: " + error.message(),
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
      // A removed file is gone, so there is no owner or mode to copy from.
      const fs::path* like = step.removal() ? nullptr : &replacement.target;
      bool made = false;
      const std::error_code error = writeNew(old, *replacement.before, like, made);
      if (made) olds.push_back(old);
      if (error) return giveUp("cannot write " + disk::utf8Of(old) + ": " + error.message(), olds);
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
    if (std::string error = removeJournal(disk_, scripts_, false); !error.empty()) {
      failures.push_back(std::move(error));
    }
  }
  if (failures.empty()) {
    outcome_.unchanged = true;
    return;
  }
  outcome_.messages.insert(outcome_.messages.end(), failures.begin(), failures.end());
  tellWhatDiffers("the next run of tinkery-add finishes putting them back");
}

void Work::giveUp(const std::string& message, const std::vector<fs::path>& olds) {
  fail(message);
  for (const fs::path& old : olds) disk_.remove(old);
  tellWhatDiffers("the next run of tinkery-add finishes putting the changes in place");
}

void Work::tellWhatDiffers(const std::string& next) {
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

}  // namespace tinkery::commit
