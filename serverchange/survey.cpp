#include "serverchange/survey.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "serversets/set_files.h"
#include "servertree/files.h"
#include "servertree/script_text.h"
#include "smithing/smithing.h"

namespace tinkery::serverscripts {

namespace {

// The tool's files that the run would replace, as they are now: each must
// be the tool's own.
bool readOwnFiles(const Request& request, Survey& survey, std::vector<std::string>& problems) {
  disk::Disk& disk = *request.disk;
  const fs::path& scripts = request.scripts;
  const fs::path folder = scripts / std::string(kOwnFolder);
  const disk::Result<PathKind> kind = kindOf(disk, folder, kOwnFolder);
  if (!kind) {
    problems.push_back(kind.problem().words);
    return false;
  }
  if (*kind != PathKind::none && *kind != PathKind::folder) {
    problems.push_back(std::string(kOwnFolder) + " in " + shownOf(scripts) +
                       " is not a folder, and the tool writes its files into that folder");
    return false;
  }
  std::vector<std::string> names{std::string(kMenusFileName)};
  for (const Set& set : request.sets) names.push_back(set.ownFileName());
  bool good = true;
  for (const std::string& name : names) {
    const fs::path path = folder / name;
    disk::Status status;
    if (const std::error_code error = disk.status(path, false, status)) {
      problems.push_back(disk::cannot("read", ownRelative(name), error));
      good = false;
      continue;
    }
    if (status.kind == disk::Kind::missing) continue;
    std::string bytes;
    if (const disk::Problem problem = readWholeFile(disk, path, ownRelative(name), bytes)) {
      problems.push_back(problem.words);
      good = false;
      continue;
    }
    if (bytes.rfind(kOwnHeaderStart, 0) != 0) {
      problems.push_back(ownRelative(name) + " was not written by tinkery-add, and the tool " +
                         "would write a file of that name: move it away first");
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
        if (!isNumber(number)) query.add(number, kDefNamed);
      }
    }
    const auto old = survey.ownOnDisk.find(set.ownFileName());
    if (old == survey.ownOnDisk.end()) continue;
    for (const auto& [key, identifier] : identifiersOf(old->second)) {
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
  query.wantsHeaders = true;
  return query;
}

// The file of a set that `bytes` holds, as its header line and blocks tell
// it, its word set; nothing when they do not tell one.
std::optional<SetFile> setFileOf(std::string_view bytes) {
  bytes.remove_prefix(byteOrderMarkOf(bytes));
  if (bytes.empty()) return std::nullopt;
  SetFile file;
  file.rule = ruleOfHeader(bytes.substr(0, lineAt(bytes, 0).textEnd));
  if (file.rule == nullptr) return std::nullopt;
  file.bytes = std::string(bytes);
  file.sections = sectionsOf(file);
  const std::optional<std::string> word = wordOf(file);
  if (!word) return std::nullopt;
  file.word = *word;
  return file;
}

}  // namespace

std::string HandPutSet::described() const {
  std::string text = "a " + title();
  return weapons ? text + " (with weapons)" : text;
}

std::string HandPutSet::told() const {
  return described() + " was put on the server by hand, in " + joined(relatives, ", ");
}

std::optional<std::vector<HandPutSet>> handPutSets(disk::Disk& disk, const fs::path& scripts,
                                                   const std::vector<LoadedFile>& files,
                                                   const std::vector<Hit>& hits,
                                                   std::vector<std::string>& problems) {
  std::vector<HandPutSet> sets;
  for (const Hit& hit : hits) {
    const std::string& relative = files[hit.file].relative;
    if (hit.flag != kHeader || inOwnFolder(relative)) continue;
    std::string bytes;
    if (const disk::Problem problem =
            readWholeFile(disk, joinedPath(scripts, relative), relative, bytes)) {
      problems.push_back(problem.words);
      return std::nullopt;
    }
    const std::optional<SetFile> file = setFileOf(bytes);
    if (!file) continue;
    const SetKind kind = file->rule->kind;
    auto set = std::find_if(sets.begin(), sets.end(), [&](const HandPutSet& each) {
      return each.kind == kind && equalsIgnoringCase(each.word, file->word);
    });
    if (set == sets.end()) {
      sets.push_back({kind, file->word, false, {}, {}});
      set = sets.end() - 1;
    }
    // Its weapons are on the server when their file is.
    set->weapons =
        set->weapons || (kind == SetKind::metal && file->rule->fileName == smithing::kWeaponsFile);
    set->files.push_back(hit.file);
    set->relatives.push_back(relative);
  }
  return sets;
}

std::map<std::string, std::string> identifiersOf(std::string_view text) {
  std::map<std::string, std::string> found;
  walkScript(text, [&found](const ScriptLine& line) {
    if (line.inComment) return true;
    if (line.opensSection) {
      if (!line.section.name.empty()) found.emplace(lowered(line.section.name), line.section.name);
    } else if (auto value = keyValue(line.text, "DEFNAME")) {
      found.emplace(lowered(firstWord(*value)), firstWord(*value));
    }
    return true;
  });
  return found;
}

std::optional<std::vector<LoadedFile>> filesToScan(disk::Disk& disk, const fs::path& scripts,
                                                   const Table& table,
                                                   const std::vector<fs::path>& top,
                                                   std::vector<std::string>& problems) {
  std::optional<std::vector<LoadedFile>> files = loadOrder(disk, scripts, table, top, problems);
  if (!files) return std::nullopt;
  // Where Windows finds the folder in another case ("TINKERY/"), the list
  // line and the listing spell it so; the run names it as its own.
  for (LoadedFile& file : *files) file.relative = ownSpelled(std::move(file.relative));
  const fs::path own = scripts / std::string(kOwnFolder);
  const disk::Result<std::vector<fs::path>> names = scriptsIn(disk, own, "list", kOwnListLine);
  if (!names) {
    problems.push_back(names.problem().words);
    return std::nullopt;
  }
  for (const fs::path& name : *names) {
    const std::string relative = ownRelative(relativeText(name));
    if (std::none_of(files->begin(), files->end(),
                     [&relative](const LoadedFile& f) { return f.relative == relative; })) {
      // Not listed yet: its rank is that of the tool's folder.
      files->push_back({relative, kTableEntry});
    }
  }
  return files;
}

std::string ownRelative(std::string_view name) {
  return std::string(kOwnListLine) + std::string(name);
}

std::string ownSpelled(std::string relative) {
  const std::size_t slash = relative.find('/');
  if (slash != std::string::npos && isOwnFolderName(std::string_view(relative).substr(0, slash))) {
    relative.replace(0, slash, kOwnFolder);
  }
  return relative;
}

bool loadsOwnFolder(const ListEntry& entry) {
  const std::string_view path = entry.path;
  return path.ends_with('/') && isOwnFolderName(path.substr(0, path.size() - 1));
}

std::string Survey::placeOf(const Hit& hit) const {
  return files[hit.file].relative + ":" + std::to_string(hit.line);
}

bool Survey::isReplaced(std::size_t file) const {
  const std::string& relative = files[file].relative;
  return std::any_of(request->sets.begin(), request->sets.end(), [&](const Set& set) {
    return relative == ownRelative(set.ownFileName()) && ownOnDisk.count(set.ownFileName());
  });
}

Rank Survey::rankOf(std::size_t file) const {
  if (isOwnFile(file)) return {ownEntry, 0};
  int entry = files[file].entry;
  if (insertListLine && entry >= 0) ++entry;
  return {entry, file};
}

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

const Hit* Survey::regionTypeThatCounts(const std::string& key) const {
  const Hit* best = nullptr;
  for (const Hit& hit : hits) {
    if (hit.flag != kRegionType || hit.key != key || isOwnFile(hit.file)) continue;
    if (best == nullptr || rankOf(hit.file) >= rankOf(best->file)) best = &hit;
  }
  return best;
}

const Hit* Survey::menuThatCounts(const std::string& key) const {
  const Hit* best = nullptr;
  for (const Hit& hit : hits) {
    if (hit.flag != kMenu || hit.key != key || isReplaced(hit.file)) continue;
    if (best == nullptr || rankOf(hit.file) >= rankOf(best->file)) best = &hit;
  }
  return best;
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
  survey.request = &request;
  const disk::Result<std::vector<fs::path>> top =  // the *.scp files at the top
      scriptsIn(*request.disk, request.scripts, "list scripts folder", shownOf(request.scripts));
  if (!top) {
    problems.push_back(top.problem().words);
    return std::nullopt;
  }
  std::optional<Table> table = readTable(*request.disk, request.scripts, *top, problems);
  if (!table) return std::nullopt;
  survey.table = std::move(*table);
  if (!readOwnFiles(request, survey, problems)) return std::nullopt;
  const Query query = queryOf(request, survey);
  std::optional<std::vector<LoadedFile>> files =
      filesToScan(*request.disk, request.scripts, survey.table, *top, problems);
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
