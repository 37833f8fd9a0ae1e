// The plan: the survey, every check, the edits, and the files to rename in
// an order that a run cut short leaves the server loading whole sets.
#include <algorithm>
#include <system_error>

#include "serverscripts/checks.h"
#include "serverscripts/edits.h"
#include "serverscripts/files.h"
#include "serverscripts/script_text.h"
#include "serverscripts/serverscripts.h"
#include "serverscripts/survey.h"

namespace tinkery::serverscripts {

namespace {

// The sets' files first, the shared menus, the stock files, and the list
// last: a run cut short never lists a folder that is not there.
int renameRank(const std::string& relative, const Touched& file, const std::string& table) {
  if (relative == table) return 3;
  if (file.own && relative == ownRelative(kMenusFileName)) return 1;
  return file.own || inOwnFolder(relative) ? 0 : 2;
}

void addChanges(const Request& request, Edits& edits, const std::string& table, Plan& plan) {
  std::vector<std::pair<const std::string*, Touched*>> files;
  for (auto& [relative, file] : edits.touched()) files.emplace_back(&relative, &file);
  std::stable_sort(files.begin(), files.end(), [&table](const auto& a, const auto& b) {
    const int ra = renameRank(*a.first, *a.second, table);
    const int rb = renameRank(*b.first, *b.second, table);
    return ra != rb ? ra < rb : a.second->order < b.second->order;
  });
  std::vector<std::string> kept;
  std::vector<std::string> notKept;  // a file of that name is there already
  for (const auto& [relative, file] : files) {
    if (file->existed && file->before == file->after) continue;
    FileChange change;
    change.relative = *relative;
    change.path = file->path;
    change.created = !file->existed;
    // A file's bytes are held once: the plan takes them from the edits.
    change.before = std::move(file->before);
    change.after = std::move(file->after);
    fs::path original = file->path;
    original += ".orig";
    disk::Status status;
    if (const std::error_code error = request.disk->status(original, false, status)) {
      plan.problems.push_back("cannot look for " + *relative + ".orig: " + error.message());
      return;
    }
    change.keepOriginal = file->existed && !file->own && status.kind == disk::Kind::missing;
    if (change.keepOriginal) kept.push_back(*relative + ".orig");
    if (file->existed && !file->own && !change.keepOriginal) notKept.push_back(*relative + ".orig");
    plan.changes.push_back(std::move(change));
  }
  const bool dryRun = request.dryRun;
  if (!kept.empty()) {
    std::string line;
    if (!dryRun) {
      line = "kept as they were: ";
    } else {
      line = kept.size() == 1 ? "would keep the original as " : "would keep the originals as ";
    }
    plan.summary.push_back(line.append(joined(kept, ", ")));
  }
  if (!notKept.empty()) {
    std::string line(tense(dryRun, "no copy kept: ", "no copy would be kept: "));
    line.append(joined(notKept, ", "))
        .append(notKept.size() == 1 ? " stands" : " stand")
        .append(
            " there already (from an earlier run, or not the tool's), and the tool writes no file over it");
    plan.warnings.push_back(std::move(line));
  }
  for (const std::string& resource : edits.unlisted()) {
    plan.warnings.push_back(
        resource +
        " is in no region type yet, so the world yields none of it: add --found-in REGIONTYPE=WEIGHT, such as --found-in r_default_rock=2.0, to list it in that region type");
  }
}

// The files the run writes that are new or the tool's own.
std::vector<std::string> writtenFiles(const Edits& edits) {
  std::vector<std::string> written;
  for (const auto& [relative, file] : edits.touched()) {
    if (file.own || !file.existed) written.push_back(relative);
  }
  return written;
}

}  // namespace

Plan planAddition(const Request& request) {
  Plan plan;
  if (const disk::Problem problem = notAFolder(*request.disk, request.scripts,
                                               "read scripts folder", utf8Of(request.scripts))) {
    plan.problems.push_back(problem.words);
    return plan;
  }
  checkSetsDiffer(request, plan.problems);
  if (!plan.problems.empty()) return plan;
  std::optional<Survey> survey = surveyServer(request, plan.problems);
  if (!survey) return plan;
  checkClashes(*survey, plan.problems);
  checkDroppedParts(*survey, plan.problems);
  checkRegionTypes(*survey, plan.problems);
  checkTerrains(*survey, plan.problems);
  placeOwnFolder(*survey, plan.problems);
  checkHandPutMenus(*survey, plan.problems);
  if (!plan.problems.empty()) return plan;

  Edits edits(*survey, plan);
  for (const Set& set : request.sets) edits.addSet(set);
  if (survey->insertListLine) edits.addListLine();
  checkWrittenNames(*survey, writtenFiles(edits), plan.problems);
  if (!plan.problems.empty()) return plan;
  addChanges(request, edits, survey->table.relative, plan);
  return plan;
}

}  // namespace tinkery::serverscripts
