// The plan: the survey, every check, the edits, and the files to rename in
// an order that a run cut short leaves the server loading whole sets.
#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <system_error>

#include "serverchange/checks.h"
#include "serverchange/edits.h"
#include "serverchange/removal.h"
#include "serverchange/serverchange.h"
#include "serverchange/survey.h"
#include "servertree/files.h"
#include "servertree/script_text.h"
#include "servertree/servertree.h"

namespace tinkery::serverscripts {

namespace {

// The sets' files first, the shared menus, the stock files, and the list
// last: a run cut short never lists a folder that is not there.
int renameRank(const std::string& relative, const Touched& file, const std::string& table) {
  if (relative == table) return 3;
  if (file.own && relative == ownRelative(kMenusFileName)) return 1;
  return file.own || inOwnFolder(relative) ? 0 : 2;
}

// An .orig copy that stands already beside a file the plan changes.
struct Standing {
  std::size_t change;   // in plan.changes
  fs::path original;    // where it stands
  bool isFile = false;  // a regular file, as the tool makes its copies
};

// The copies of `standing` that are not the tool's, as "items/a.scp.orig".
// The copy the tool kept of a file holds the file as it was before the tool
// first changed it: the file as it stands, with the tool's lines taken out.
// Reading faults are problems.
std::vector<std::string> notOwnCopies(const Request& request,
                                      const std::vector<FileChange>& changes,
                                      const std::vector<Standing>& standing,
                                      std::vector<std::string>& problems) {
  std::vector<std::string> notOwn;
  // The files without the tool's lines, read once, for the first copy that
  // is a file.
  std::optional<std::map<std::string, std::string>> stock;
  for (const Standing& copy : standing) {
    const FileChange& change = changes[copy.change];
    const std::string shown = change.relative + std::string(kOriginalSuffix);
    bool own = false;
    if (copy.isFile) {
      if (!stock) stock = withoutOwnLines(*request.disk, request.scripts, problems);
      if (!stock) return {};
      const auto found = stock->find(change.relative);
      const std::string& before = found == stock->end() ? change.before : found->second;
      const disk::Result<disk::Compared> held = request.disk->holds(copy.original, {}, before);
      if (!held) {
        problems.push_back(disk::cannot("read", shown, held.error()));
        return {};
      }
      own = held->same;
    }
    if (!own) notOwn.push_back(shown);
  }
  return notOwn;
}

// The files the edits touched, in the order of their renames.
std::vector<std::pair<const std::string*, Touched*>> inRenameOrder(Edits& edits,
                                                                   const std::string& table) {
  std::vector<std::pair<const std::string*, Touched*>> files;
  for (auto& [relative, file] : edits.touched()) files.emplace_back(&relative, &file);
  std::stable_sort(files.begin(), files.end(), [&table](const auto& a, const auto& b) {
    const int ra = renameRank(*a.first, *a.second, table);
    const int rb = renameRank(*b.first, *b.second, table);
    return ra != rb ? ra < rb : a.second->order < b.second->order;
  });
  return files;
}

// The change of one file that the edits changed, added to the plan: the
// .orig copy it keeps (`kept`), or the copy that stands there already
// (`standing`). False, with the problem in the plan, when the copy's place
// cannot be looked at.
bool addChange(const Request& request, const std::string& relative, Touched& file, Plan& plan,
               std::vector<std::string>& kept, std::vector<Standing>& standing) {
  FileChange change;
  change.relative = relative;
  change.path = file.path;
  change.created = !file.existed;
  // A file's bytes are held once: the plan takes them from the edits.
  change.before = std::move(file.before);
  change.after = std::move(file.after);
  fs::path original = file.path;
  original += kOriginalSuffix;
  const disk::Result<disk::Status> status = request.disk->status(original, {}, false);
  if (!status) {
    plan.problems.push_back("cannot look for " + relative + std::string(kOriginalSuffix) + ": " +
                            status.error().message());
    return false;
  }
  change.keepOriginal = file.existed && !file.own && status->kind == disk::Kind::missing;
  if (change.keepOriginal) kept.push_back(relative + std::string(kOriginalSuffix));
  if (file.existed && !file.own && !change.keepOriginal) {
    standing.push_back({plan.changes.size(), original, status->kind == disk::Kind::file});
  }
  plan.changes.push_back(std::move(change));
  return true;
}

// The summary's line of the copies kept, and the warning of the copies that
// stand there already and are not the tool's.
void tellCopies(bool dryRun, const std::vector<std::string>& kept,
                const std::vector<std::string>& notKept, Plan& plan) {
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
        .append(
            notKept.size() == 1
                ? " stands there already and is not that file without the tool's lines (not the tool's copy, or the file was changed by hand since), and the tool writes no file over it"
                : " stand there already and are not those files without the tool's lines (not the tool's copies, or the files were changed by hand since), and the tool writes no file over them");
    plan.warnings.push_back(std::move(line));
  }
}

void addChanges(const Request& request, Edits& edits, const std::string& table, Plan& plan) {
  std::vector<std::string> kept;
  std::vector<Standing> standing;
  for (const auto& [relative, file] : inRenameOrder(edits, table)) {
    if (file->existed && file->before == file->after) continue;
    if (!addChange(request, *relative, *file, plan, kept, standing)) return;
  }
  const std::vector<std::string> notKept =
      notOwnCopies(request, plan.changes, standing, plan.problems);
  if (!plan.problems.empty()) return;
  tellCopies(request.dryRun, kept, notKept, plan);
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
  if (const disk::Problem problem = notAFolder(*request.disk, {request.scripts, {}},
                                               "read scripts folder", shownOf(request.scripts))) {
    plan.problems.push_back(problem.words);
    return plan;
  }
  checkSetsDiffer(request, plan.problems);
  if (!plan.problems.empty()) return plan;
  std::optional<Survey> survey = surveyServer(request, plan.problems);
  if (!survey) return plan;
  checkValues(*survey, plan.problems, plan.warnings);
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
  for (const Set& set : request.sets) {
    const std::vector<std::string>& unlisted = edits.unlisted();
    if (std::find(unlisted.begin(), unlisted.end(), set.regionResource()) != unlisted.end()) {
      plan.warnings.push_back(unlistedWarning(*survey, set));
    }
  }
  return plan;
}

}  // namespace tinkery::serverscripts
