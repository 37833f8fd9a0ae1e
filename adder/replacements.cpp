#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adder/adder.h"

namespace tinkery::adder {

std::vector<commit::Replacement> replacementsOf(
    const std::vector<serverscripts::FileChange>& changes, std::vector<std::string>& problems) {
  std::vector<commit::Replacement> replacements;
  for (const serverscripts::FileChange& change : changes) {
    // The path the plan gives, from the scripts folder; the run finds where
    // links on the way lead (a link stays a link: its file takes the new
    // bytes).
    const disk::Result<disk::RelPath> path = disk::RelPath::of(change.relative);
    const disk::Result<disk::RelPath> original =
        disk::RelPath::of(change.relative + std::string(kOriginalSuffix));
    if (!path || !original) {
      problems.push_back((path ? original : path).problem().words);
      continue;
    }
    // The copy takes the owner and mode of the file it copies.
    if (change.keepOriginal) {
      replacements.push_back({*original, std::nullopt, change.before, *path});
    }
    replacements.push_back(
        {*path, change.created ? std::nullopt : std::optional<std::string_view>(change.before),
         change.removed ? std::nullopt : std::optional<std::string_view>(change.after)});
  }
  return replacements;
}

}  // namespace tinkery::adder
