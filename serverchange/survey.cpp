/*
 * Reads the scripts folder into one Survey and answers the questions that later steps ask of it.
 * The steps of surveyServer feed one another: the table tells which files are loaded, the tool's
 * files on disk tell which identifiers a set has lost, both shape the scan, and its hits show the
 * sets put on by hand. A step that fails ends the survey, with its reason in the problems. The
 * methods of Survey then search the collected hits without reading the disk. Which of several
 * definitions counts rests on rankOf, and so on ownEntry and insertListLine, which surveyServer
 * leaves at their defaults.
 */
#include "serverchange/survey.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "serversets/set_files.h"
#include "servertree/files.h"
#include "servertree/script_text.h"
#include "servertree/servertree.h"

namespace tinkery::serverscripts {

namespace {

// The tool's files that the run would replace, as they are now: each must
// be the tool's own.
bool readOwnFiles(const Request& request, Survey& survey, std::vector<std::string>& problems) {
  disk::Disk& disk = *request.disk;
  const fs::path& scripts = request.scripts;
  const fs::path folder = scripts / std::string(kOwnFolder);
  const disk::Result<PathKind> kind = kindOf(disk, disk::rootedOf(scripts, kOwnFolder), kOwnFolder);
  if (!kind) {
    problems.push_back(kind.problem().words);
    return false;
  }
  if (*kind != PathKind::none && *kind != PathKind::folder) {
    problems.push_back(std::string(kOwnFolder) + " in " + shownOf(scripts) +
                       " is not a folder, and the tool writes its files into that folder");
    return false;
  }
  // The shared menus file is checked along with the file of each set, since a run can write to it
  // too.
  std::vector<std::string> names{std::string(kMenusFileName)};
  for (const Set& set : request.sets) names.push_back(set.ownFileName());
  // A bad file is noted and the loop goes on, so one run tells of all the files that stand in the
  // way.
  bool good = true;
  for (const std::string& name : names) {
    const disk::Rooted at = disk::rootedOf(folder, name);
    const disk::Result<disk::Status> status = disk.status(at.root, at.path, false);
    if (!status) {
      problems.push_back(disk::cannot("read", ownRelative(name), status.error()));
      good = false;
      continue;
    }
    // A missing file gets no entry in ownOnDisk, so isReplaced is false for it and queryOf takes
    // nothing as dropped.
    if (status->kind == disk::Kind::missing) continue;
    std::string bytes;
    const std::string relative = ownRelative(name);
    if (const disk::Problem problem =
            readWholeFile(disk, disk::rootedOf(scripts, relative), relative, bytes)) {
      problems.push_back(problem.words);
      good = false;
      continue;
    }
    // With position 0, rfind can match only at the very start, so this is a prefix test. A file
    // without the tool's header may be someone's own work, and the run is refused rather than let
    // it be overwritten.
    if (bytes.rfind(kOwnHeaderStart, 0) != 0) {
      problems.push_back(
          ownRelative(name) +
          " was not written by tinkery-add, and the tool would write a file of that name: move it away first");
      good = false;
      continue;
    }
    survey.ownOnDisk[name] = std::move(bytes);
  }
  return good;
}

// What the scan looks for: what the sets define, their shared menus and
// region resources, the names their values give for numbers, every region
// type, and whatever an old file of a set defined that the set no longer
// does.
Query queryOf(const Request& request, Survey& survey) {
  Query query;
  for (std::size_t i = 0; i < request.sets.size(); ++i) {
    const Set& set = request.sets[i];
    std::set<std::string> now;
    for (const Definition& definition : set.definitions) {
      query.add(definition.identifier, kDefined);
      now.insert(lowered(definition.identifier));
    }
    for (const SharedMenu& menu : set.sharedMenus) query.add(menu.menu, kMenu);
    query.add(set.regionResource(), kResource);
    for (const NumberLine& line : set.numbers) {
      for (const std::string& number : line.numbers) {
        // A number line may hold a name where a number could stand. Of the values "10" and a name,
        // only the name is looked for.
        if (!isNumber(number)) query.add(number, kDefNamed);
      }
    }
    const auto old = survey.ownOnDisk.find(set.ownFileName());
    if (old == survey.ownOnDisk.end()) continue;
    for (const auto& [key, identifier] : identifiersOf(old->second)) {
      // If the old file defined A and B and the set now defines only A, B is searched for as
      // kLinked, to find what still names it, and is kept in `dropped` with the set's index.
      if (now.count(key) == 0) {
        query.add(key, kLinked);
        survey.dropped.emplace_back(i, identifier);
      }
    }
  }
  for (const FoundIn& foundIn : request.foundIn) query.add(foundIn.regionType, kRegionType);
  // For the region types named, those near a name unknown, and the one to
  // offer for a set in none.
  query.wantsTerrains = true;
  query.isHeader = isSetHeader;
  return query;
}

}  // namespace

std::string Survey::placeOf(const Hit& hit) const {
  return files[hit.file].relative + ":" + std::to_string(hit.line);
}

// Both tests count: the path must be that of a set in the request, and readOwnFiles must have
// found the file. The shared menus file is not among the names compared, so its definitions stay
// in force.
bool Survey::isReplaced(std::size_t file) const {
  const std::string& relative = files[file].relative;
  return std::any_of(request->sets.begin(), request->sets.end(), [&](const Set& set) {
    return relative == ownRelative(set.ownFileName()) && ownOnDisk.count(set.ownFileName());
  });
}

Rank Survey::rankOf(std::size_t file) const {
  if (isOwnFile(file)) return {ownEntry, 0};
  int entry = files[file].entry;
  // A line put in first moves each other list line down by one. With ownEntry 0, a file of entry 0
  // ranks at 1 and so after the tool's files. A negative entry stays as it is, below the list
  // lines.
  if (insertListLine && entry >= 0) ++entry;
  return {entry, file};
}

// Keys are compared exactly, so `key` must be in the form the hits hold; addSet passes it in lower
// case.
std::vector<std::string> Survey::placesOf(unsigned flag, const std::string& key,
                                          const std::set<std::size_t>& leftOut) const {
  std::vector<std::string> places;
  for (const Hit& hit : hits) {
    if (hit.flag == flag && hit.key == key && !isReplaced(hit.file) &&
        leftOut.count(hit.file) == 0) {
      places.push_back(placeOf(hit));
    }
  }
  return places;
}

const Hit* Survey::lastLoaded(unsigned flag, const std::string& key,
                              bool (Survey::*skipped)(std::size_t) const) const {
  const Hit* best = nullptr;
  for (const Hit& hit : hits) {
    if (hit.flag != flag || hit.key != key || (this->*skipped)(hit.file)) continue;
    // With >=, the later hit wins a tie, as for two definitions in one file. The pointer leads
    // into `hits` and holds only while that vector is unchanged.
    if (best == nullptr || rankOf(hit.file) >= rankOf(best->file)) best = &hit;
  }
  return best;
}

// The tool's whole folder is skipped here, while menuThatCounts skips only the replaced files: a
// menu in the shared menus file can be the one that counts.
const Hit* Survey::regionTypeThatCounts(const std::string& key) const {
  return lastLoaded(kRegionType, key, &Survey::isOwnFile);
}

const Hit* Survey::menuThatCounts(const std::string& key) const {
  return lastLoaded(kMenu, key, &Survey::isReplaced);
}

const Hit* Survey::terrainOf(const Hit& regionType) const {
  for (const Hit& hit : hits) {
    if (hit.flag == kTerrain && hit.file == regionType.file && hit.line == regionType.line) {
      return &hit;
    }
  }
  return nullptr;
}

const HandPutSet* Survey::byHandOf(std::size_t file) const {
  for (const HandPutSet& set : byHand) {
    if (std::count(set.files.begin(), set.files.end(), file) > 0) return &set;
  }
  return nullptr;
}

std::optional<Survey> surveyServer(const Request& request, std::vector<std::string>& problems) {
  Survey survey;
  // Only the address is kept, so the request must outlive the survey; isReplaced reads its sets
  // later.
  survey.request = &request;
  const disk::Result<std::vector<fs::path>> top =  // the *.scp files at the top
      scriptsIn(*request.disk, {request.scripts, {}}, "list scripts folder",
                shownOf(request.scripts));
  if (!top) {
    problems.push_back(top.problem().words);
    return std::nullopt;
  }
  std::optional<Table> table = readTable(*request.disk, request.scripts, *top, problems);
  if (!table) return std::nullopt;
  survey.table = std::move(*table);
  // This has to come before queryOf, which compares the old files with the sets to find what was
  // dropped.
  if (!readOwnFiles(request, survey, problems)) return std::nullopt;
  const Query query = queryOf(request, survey);
  std::optional<std::vector<LoadedFile>> files =
      filesToScan(*request.disk, request.scripts, survey.table, *top, problems, &survey.listings);
  if (!files) return std::nullopt;
  survey.files = std::move(*files);
  std::optional<std::vector<Hit>> hits =
      scanFiles(*request.disk, request.scripts, query, survey.files, problems);
  if (!hits) return std::nullopt;
  survey.hits = std::move(*hits);
  std::optional<std::vector<HandPutSet>> byHand =
      handPutSets(*request.disk, request.scripts, survey.files, survey.hits, problems);
  if (!byHand) return std::nullopt;
  survey.byHand = std::move(*byHand);
  return survey;
}

}  // namespace tinkery::serverscripts
