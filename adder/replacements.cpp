#include <string>
#include <system_error>
#include <vector>

#include "adder/adder.h"

namespace tinkery::adder {

static_assert(commit::kOwnFolder == serverscripts::kOwnFolder,
              "a journal may remove only what stands in the tool's own folder");

std::vector<commit::Replacement> replacementsOf(
    disk::Disk& disk, const std::vector<serverscripts::FileChange>& changes,
    std::vector<std::string>& problems) {
  std::vector<commit::Replacement> replacements;
  for (const serverscripts::FileChange& change : changes) {
    // The path the plan gives: where the listing found the file, or a new
    // file's from its UTF-8 name.
    fs::path target = change.path;
    if (change.keepOriginal) {
      fs::path original = target;
      original += ".orig";
      // The copy takes the owner and mode of the file it copies.
      replacements.push_back(
          {change.relative + ".orig", original, std::nullopt, change.before, change.path});
    }
    // A link stays a link: its file takes the new bytes.
    disk::Status status;
    std::error_code error = disk.status(target, false, status);
    if (!error && status.kind == disk::Kind::link) error = disk.resolve(target, target);
    if (error) {
      problems.push_back("cannot find where " + change.relative + " leads: " + error.message());
      continue;
    }
    replacements.push_back(
        {change.relative, target,
         change.created ? std::nullopt : std::optional<std::string_view>(change.before),
         change.removed ? std::nullopt : std::optional<std::string_view>(change.after)});
  }
  return replacements;
}

}  // namespace tinkery::adder
