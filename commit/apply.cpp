#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "commit/work.h"

namespace tinkery::commit {

void Work::run() {
  if (!check()) {
    outcome_.unchanged = true;  // nothing was done yet
    return;
  }
  if (!fail(writeJournal(disk_, scripts_, prepareActions()))) return undo();
  if (!makeFolders() || !writeTemporaries() || !stillAsPlanned()) return undo();
  if (!fail(writeJournal(disk_, scripts_, forwardActions()))) return undo();
  forwardJournal_ = true;
  std::vector<fs::path> entries = targets();
  entries.insert(entries.end(), folders_.begin(), folders_.end());
  entries.insert(entries.end(), emptied_.begin(), emptied_.end());
  if (!renameAll() || !removeEmptied() || !syncFolders(entries) ||
      !fail(removeJournal(disk_, scripts_, true))) {
    return undo();
  }
  outcome_.done = true;
}

bool Work::check() {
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
      return fail("cannot write " + shown(step) + " (through " +
                  disk::utf8Of(step.temporary.filename()) +
                  "): " + (error ? error : std::make_error_code(std::errc::file_exists)).message());
    }
  }
  return findFolders();
}

bool Work::findFolders() {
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

std::vector<Action> Work::prepareActions() const {
  std::vector<Action> actions;
  for (const Step& step : steps_) {
    if (!step.removal()) actions.push_back({Action::Kind::remove, step.temporary, {}});
  }
  for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
    actions.push_back({Action::Kind::removeFolder, *it, {}});
  }
  return actions;
}

std::vector<Action> Work::forwardActions() const {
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

bool Work::makeFolders() {
  for (const fs::path& folder : folders_) {
    if (const std::error_code error = disk_.makeFolder(folder)) {
      return fail("cannot create the folder " + disk::utf8Of(folder) + ": " + error.message());
    }
  }
  return true;
}

std::error_code Work::writeNew(const fs::path& path, const std::string& bytes, const fs::path* like,
                               bool& made) {
  return writeNewFile(disk_, path, bytes, like, made);
}

bool Work::writeTemporaries() {
  std::vector<fs::path> written;
  for (Step& step : steps_) {
    const Replacement& replacement = *step.replacement;
    if (step.removal()) continue;
    const fs::path* like = replacement.before ? &replacement.target : nullptr;
    bool made = false;
    if (const std::error_code error = writeNew(step.temporary, *replacement.after, like, made)) {
      return fail("cannot write " + shown(step) + " (through " +
                  disk::utf8Of(step.temporary.filename()) + "): " + error.message());
    }
    written.push_back(step.temporary);
  }
  return syncFolders(written);
}

bool Work::syncFolders(const std::vector<fs::path>& paths) {
  for (const fs::path& folder : foldersOf(paths)) {
    disk::Status status;
    if (!fail("look at", folder, disk_.status(folder, false, status))) return false;
    if (status.kind == disk::Kind::missing) continue;
    if (!fail("sync the folder", folder, disk_.syncFolder(folder))) return false;
  }
  return true;
}

bool Work::stillAsPlanned() {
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

bool Work::renameAll() {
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
    step.renamed = true;
  }
  return true;
}

bool Work::removeEmptied() {
  for (const fs::path& folder : emptied_) {
    std::vector<disk::Entry> entries;
    if (!fail("list", folder, disk_.list(folder, entries))) return false;
    if (!entries.empty()) continue;
    if (!fail("remove the folder", folder, disk_.removeFolder(folder))) return false;
    removed_.push_back(folder);
  }
  return true;
}

Outcome Session::apply(const std::vector<Replacement>& replacements,
                       const std::vector<fs::path>& emptied) {
  Outcome outcome;
  Work(disk_, scripts_, replacements, emptied, outcome).run();
  return outcome;
}

}  // namespace tinkery::commit
