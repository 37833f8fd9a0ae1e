#include "serverchange/checks.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "serversets/inventory.h"
#include "servertree/files.h"
#include "servertree/script_text.h"
#include "servertree/servertree.h"

namespace tinkery::serverscripts {

void checkSetsDiffer(const Request& request, std::vector<std::string>& problems) {
  const auto& sets = request.sets;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    for (std::size_t j = i + 1; j < sets.size(); ++j) {
      if (sets[i].ownFileName() == sets[j].ownFileName()) {
        problems.push_back(sets[i].folder + " and " + sets[j].folder + " are both the " +
                           std::string(kindName(sets[i].kind)) + " set " + sets[i].word +
                           " (without case): give each set once");
      }
    }
  }
}

namespace {

// A word of a set's values and the lines that hold it: the first one, and
// how many more.
struct Holders {
  std::string word;
  const NumberLine* first;
  std::size_t more;
  // "DAM=-4,40 at fire/item_weapons.scp:7 (and 5 more lines)".
  std::string shown() const {
    std::string text = first->key + "=" + first->value + " at " + first->place;
    if (more > 0) {
      text += " (and " + std::to_string(more) + (more == 1 ? " more line)" : " more lines)");
    }
    return text;
  }
};

// How to mend an answer of `set`: tinkery writes the set again, and the
// tool puts it on again.
std::string mendingOf(const Set& set, std::string_view what) {
  return std::string(what) + " in the set's answers file, run tinkery < ANSWERS_FILE again in " +
         set.folder + ", then tinkery-add again";
}

// Whether the low end of a DAM= range is below 0.
bool lowEndBelowZero(const NumberLine& line) {
  if (line.key != "DAM" || line.numbers.empty()) return false;
  const std::string& low = line.numbers.front();
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(low.data(), low.data() + low.size(), value);
  return error == std::errc() && end == low.data() + low.size() && value < 0;
}

// What of a set's values the server cannot take: each word that is no
// number and no name a [DEFNAME] section defines, once, at its first line
// (with how many more hold it); and the first damage whose low end is
// below 0, with how many more there are.
struct ValueFaults {
  std::vector<Holders> unread;
  std::optional<Holders> belowZero;
};

ValueFaults valueFaultsOf(const Survey& survey, const Set& set) {
  ValueFaults faults;
  for (const NumberLine& line : set.numbers) {
    for (const std::string& number : line.numbers) {
      if (isNumber(number) || !survey.placesOf(kDefNamed, lowered(number)).empty()) continue;
      const auto found = std::find_if(faults.unread.begin(), faults.unread.end(),
                                      [&number](const Holders& h) { return h.word == number; });
      if (found == faults.unread.end()) {
        faults.unread.push_back({number, &line, 0});
      } else {
        ++found->more;
      }
    }
    if (!lowEndBelowZero(line)) continue;
    if (faults.belowZero) {
      ++faults.belowZero->more;
    } else {
      faults.belowZero = Holders{"", &line, 0};
    }
  }
  return faults;
}

}  // namespace

void checkValues(const Survey& survey, std::vector<std::string>& problems,
                 std::vector<std::string>& warnings) {
  for (const Set& set : survey.request->sets) {
    const ValueFaults faults = valueFaultsOf(survey, set);
    const std::string from = "the " + set.title() + " from " + set.folder + ": ";
    for (const Holders& word : faults.unread) {
      problems.push_back(
          from + word.shown() + " cannot be evaluated by the server: " + word.word +
          " is no number, and no [DEFNAME] section of the files it loads defines it; " +
          mendingOf(set, "mend that answer"));
    }
    if (faults.belowZero) {
      warnings.push_back(from + faults.belowZero->shown() +
                         " is a damage whose low end is below 0; for damages of 0 and more, " +
                         mendingOf(set, "give a higher highest damage"));
    }
  }
}

void checkClashes(const Survey& survey, std::vector<std::string>& problems) {
  std::map<std::string, std::string> bySets;  // identifier -> its first place
  std::set<const HandPutSet*> told;
  for (const Set& set : survey.request->sets) {
    // A set put on by hand with the set's word is told once, with its
    // files; what those define is no clash of its own.
    std::set<std::size_t> byHand;
    for (const HandPutSet& other : survey.byHand) {
      if (!equalsIgnoringCase(other.word, set.word)) continue;
      byHand.insert(other.files.begin(), other.files.end());
      if (!told.insert(&other).second) continue;
      problems.push_back(
          other.told() +
          "; to put this one in its place, take those files out of the folders the server loads first");
    }
    for (const Definition& definition : set.definitions) {
      const std::string key = lowered(definition.identifier);
      const std::vector<std::string> places = survey.placesOf(kDefined, key, byHand);
      if (!places.empty()) {
        problems.push_back(definition.identifier + " is already defined in " +
                           joined(places, ", "));
      }
      const auto [first, isNew] = bySets.emplace(key, definition.place);
      if (!isNew) {
        problems.push_back(definition.identifier + " is defined by two sets: " + first->second +
                           " and " + definition.place);
      }
    }
  }
}

void checkHandPutMenus(const Survey& survey, std::vector<std::string>& problems) {
  for (const HandPutSet& byHand : survey.byHand) {
    const auto& sets = survey.request->sets;
    // A set of its word is told with the clashes.
    if (std::any_of(sets.begin(), sets.end(),
                    [&](const Set& set) { return equalsIgnoringCase(set.word, byHand.word); })) {
      continue;
    }
    std::vector<std::string> menus;
    std::vector<std::string> files;
    for (const Set& set : sets) {
      for (const SharedMenu& menu : set.sharedMenus) {
        const Hit* counts = survey.menuThatCounts(lowered(menu.menu));
        if (counts == nullptr || survey.byHandOf(counts->file) != &byHand ||
            std::count(menus.begin(), menus.end(), menu.menu) > 0) {
          continue;
        }
        menus.push_back(menu.menu);
        const std::string& file = survey.files[counts->file].relative;
        if (std::count(files.begin(), files.end(), file) == 0) files.push_back(file);
      }
    }
    if (menus.empty()) continue;
    problems.push_back(
        (menus.size() == 1 ? "the menu " : "the menus ") + joined(menus, ", ") +
        " would be changed in " + joined(files, ", ") + ", which " +
        (files.size() == 1 ? "belongs" : "belong") + " to " + byHand.described() +
        " put on the server by hand (" + joined(byHand.relatives, ", ") +
        "), and tinkery-add changes no file of such a set: take its files out of the folders the server loads first");
  }
}

namespace {

// `text` as one word of a command line: quoted when it holds more than the
// bytes that no shell reads on its own.
std::string shellWord(std::string_view text) {
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_-.:@%+,=").find(c) != std::string_view::npos ||
           kPathSeparators.find(c) != std::string_view::npos;
  });
  if (plain) return std::string(text);
#ifdef _WIN32
  std::string quoted(1, '"');
  quoted.append(text).push_back('"');
#else
  std::string quoted(1, '\'');
  for (const char c : text) quoted.append(c == '\'' ? "'\\''" : std::string(1, c));
  quoted.push_back('\'');
#endif
  return quoted;
}

// The set on the server that `set` would replace, as its file names it:
// its word, and whether it has its weapons.
std::pair<std::string, bool> setToReplace(const Survey& survey, const Set& set) {
  const auto old = survey.ownOnDisk.find(set.ownFileName());
  std::optional<SetOnServer> onServer;
  if (old != survey.ownOnDisk.end()) onServer = setInOwnFile(old->first, old->second);
  if (!onServer) return {set.word, false};
  return {onServer->word, onServer->weapons};
}

}  // namespace

void checkDroppedParts(const Survey& survey, std::vector<std::string>& problems) {
  std::set<std::size_t> told;  // sets told already
  for (const auto& [setIndex, identifier] : survey.dropped) {
    if (survey.placesOf(kLinked, lowered(identifier)).empty() || !told.insert(setIndex).second) {
      continue;
    }
    const Set& set = survey.request->sets[setIndex];
    const auto [word, weapons] = setToReplace(survey, set);
    problems.push_back(
        "a " + setTitle(set.kind, word) + (weapons ? " (with weapons)" : "") +
        " is on the server; to put this one in its place, take it off first: tinkery-add --remove " +
        shellWord(shownOf(survey.request->scripts)) + " " + word);
  }
}

namespace {

// How many edits (a letter added, dropped or changed; case aside) make
// `a` into `b`, counted up to 3.
std::size_t editsBetween(std::string_view a, std::string_view b) {
  constexpr std::size_t kMany = 3;
  if (a.size() > b.size() + 2 || b.size() > a.size() + 2) return kMany;
  std::vector<std::size_t> row(b.size() + 1);  // from a's first i letters to b's first j
  for (std::size_t j = 0; j < row.size(); ++j) row[j] = j;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i + 1;
    for (std::size_t j = 0; j < b.size(); ++j) {
      const std::size_t above = row[j + 1];
      const std::size_t changed = diagonal + (foldCase(a[i]) == foldCase(b[j]) ? 0 : 1);
      row[j + 1] = std::min({above + 1, row[j] + 1, changed});
      diagonal = above;
    }
  }
  return std::min(row.back(), kMany);
}

// The region types of the loaded files within two edits of `name`, the
// nearest first, then in load order; each as its first definition spells it.
std::vector<std::string> regionTypesNear(const Survey& survey, std::string_view name) {
  std::vector<std::pair<std::size_t, std::string>> near;
  std::set<std::string> seen;
  for (const Hit& hit : survey.hits) {
    if (hit.flag != kTerrain || survey.isOwnFile(hit.file) || !seen.insert(hit.key).second) {
      continue;
    }
    const std::size_t edits = editsBetween(name, hit.section);
    if (edits <= 2) near.emplace_back(edits, hit.section);
  }
  std::stable_sort(near.begin(), near.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  names.reserve(near.size());
  for (auto& [edits, each] : near) names.push_back(std::move(each));
  return names;
}

// "a", "a or b", "a, b or c".
std::string oneOf(const std::vector<std::string>& names) {
  if (names.size() < 2) return joined(names, "");
  return joined(std::vector<std::string>(names.begin(), names.end() - 1), ", ") + " or " +
         names.back();
}

}  // namespace

void checkRegionTypes(const Survey& survey, std::vector<std::string>& problems) {
  for (const FoundIn& foundIn : survey.request->foundIn) {
    // The tool's own files hold no region types that it would edit.
    if (survey.regionTypeThatCounts(lowered(foundIn.regionType)) != nullptr) continue;
    std::string problem =
        "no region type " + foundIn.regionType + " is defined in the files the server loads";
    const std::vector<std::string> near = regionTypesNear(survey, foundIn.regionType);
    if (!near.empty()) problem += ": did you mean " + oneOf(near) + "?";
    problems.push_back(std::move(problem));
  }
}

namespace {

// The terrains that the server finds region resources in, by kind.
struct Terrain {
  std::string_view word;
  SetKind kind;
  std::string_view what;
  std::string_view stock;  // the stock pack's region type of that terrain
};
constexpr Terrain kTerrains[] = {
    {"t_rock", SetKind::metal, "rock (t_rock), where ores are mined", "r_default_rock"},
    {"t_tree", SetKind::wood, "trees (t_tree), where logs are cut", "r_default_tree"},
};

const Terrain& terrainOfKind(SetKind kind) {
  return *std::find_if(std::begin(kTerrains), std::end(kTerrains),
                       [kind](const Terrain& terrain) { return terrain.kind == kind; });
}

// The region type of `terrain` that the server loads first, or null.
const Hit* firstRegionTypeOf(const Survey& survey, const Terrain& terrain) {
  for (const Hit& hit : survey.hits) {
    if (hit.flag == kTerrain && !survey.isOwnFile(hit.file) &&
        equalsIgnoringCase(hit.terrain, terrain.word)) {
      return &hit;
    }
  }
  return nullptr;
}

// The region type of `terrain` that the server loads first, or the stock one.
std::string regionTypeOf(const Survey& survey, const Terrain& terrain) {
  const Hit* first = firstRegionTypeOf(survey, terrain);
  return first != nullptr ? first->section : std::string(terrain.stock);
}

}  // namespace

void checkTerrains(const Survey& survey, std::vector<std::string>& problems) {
  for (const FoundIn& foundIn : survey.request->foundIn) {
    const Hit* counts = survey.regionTypeThatCounts(lowered(foundIn.regionType));
    const Hit* terrainHit = counts == nullptr ? nullptr : survey.terrainOf(*counts);
    if (terrainHit == nullptr) continue;
    const Terrain* terrain = nullptr;
    for (const Terrain& each : kTerrains) {
      if (equalsIgnoringCase(terrainHit->terrain, each.word)) terrain = &each;
    }
    if (terrain == nullptr) continue;
    for (const Set& set : survey.request->sets) {
      if (!foundIn.appliesTo(set.kind) || set.kind == terrain->kind) continue;
      const Terrain& right = terrainOfKind(set.kind);
      problems.push_back(foundIn.regionType + " is for " + std::string(terrain->what) +
                         "; for the " + set.title() + " write --found-in " +
                         std::string(kindName(set.kind)) + ":" + regionTypeOf(survey, right) + "=" +
                         foundIn.weight);
    }
  }
}

std::string unlistedWarning(const Survey& survey, const Set& set) {
  const Terrain& terrain = terrainOfKind(set.kind);
  std::string warning =
      set.regionResource() +
      " is in no region type yet, so the world yields none of it: add --found-in REGIONTYPE=WEIGHT";
  const Hit* first = firstRegionTypeOf(survey, terrain);
  if (first == nullptr) {
    return warning + " to list it in a region type of " + std::string(terrain.what) +
           " (the files the server loads define none yet)";
  }
  const std::vector<Set>& sets = survey.request->sets;
  const bool otherKind = std::any_of(sets.begin(), sets.end(),
                                     [&set](const Set& other) { return other.kind != set.kind; });
  std::string kind = otherKind ? std::string(kindName(set.kind)) + ":" : std::string();
  return warning + ", such as --found-in " + kind + first->section +
         "=2.0, to list it in that region type";
}

namespace {

// Whether `foundIn` lists any set of the run.
bool listsAny(const Survey& survey, const FoundIn& foundIn) {
  return std::any_of(survey.request->sets.begin(), survey.request->sets.end(),
                     [&foundIn](const Set& set) { return foundIn.appliesTo(set.kind); });
}

// The files whose region types name a set's resource, now or after the
// run, each with what it is: "the region type r_x at a.scp:3 names mr_y".
std::vector<std::pair<std::size_t, std::string>> regionFiles(const Survey& survey) {
  std::vector<std::pair<std::size_t, std::string>> found;
  std::set<std::string> resources;
  for (const Set& set : survey.request->sets) resources.insert(lowered(set.regionResource()));
  for (const Hit& hit : survey.hits) {
    if (survey.isOwnFile(hit.file)) continue;
    if (hit.flag == kResource && resources.count(hit.key)) {
      found.emplace_back(hit.file, "the region type " + hit.section + " at " + survey.placeOf(hit) +
                                       " names " + hit.key);
    }
    if (hit.flag != kRegionType) continue;
    for (const FoundIn& foundIn : survey.request->foundIn) {
      if (equalsIgnoringCase(foundIn.regionType, hit.key) && listsAny(survey, foundIn)) {
        found.emplace_back(hit.file, "the region type " + foundIn.regionType + " at " +
                                         survey.placeOf(hit) + " is to list the sets");
      }
    }
  }
  return found;
}

}  // namespace

void placeOwnFolder(Survey& survey, std::vector<std::string>& problems) {
  const std::string own(kOwnListLine);
  const std::vector<ListEntry>& entries = survey.table.entries;
  std::optional<std::size_t> existing;
  for (std::size_t i = 0; i < entries.size() && !existing; ++i) {
    if (loadsOwnFolder(entries[i])) existing = i;
  }
  const auto named = regionFiles(survey);
  bool earlyEnough = existing.has_value();
  for (const auto& [file, what] : named) {
    if (existing && survey.files[file].entry <= static_cast<int>(*existing)) earlyEnough = false;
  }
  survey.insertListLine = !earlyEnough;
  survey.ownEntry = earlyEnough ? static_cast<int>(*existing) : 0;
  for (const auto& [file, what] : named) {
    if (survey.files[file].entry >= 0) continue;
    std::string problem = what;
    problem += ", but the server loads " + survey.files[file].relative;
    problem += " before any file of the list, so before " + own;
    problems.push_back(std::move(problem));
  }
}

void checkWrittenNames(const Survey& survey, const std::vector<std::string>& written,
                       std::vector<std::string>& problems) {
  std::map<std::string, std::string> byName;  // lower-case name -> relative path
  for (const std::string& relative : written) {
    byName[lowered(lastNameOf(relative))] = relative;
  }
  // Every *.scp of the tree, then every file the server loads, through
  // links to folders anywhere too.
  std::vector<std::string> others =
      scriptsUnder(*survey.request->disk, survey.request->disk->fullPath(survey.request->scripts),
                   survey.listings);
  for (std::string& relative : others) relative = ownSpelled(std::move(relative));
  for (const LoadedFile& file : survey.files) others.push_back(file.relative);
  std::set<std::string> told;
  for (const std::string& relative : others) {
    const auto found = byName.find(lowered(lastNameOf(relative)));
    if (found == byName.end() || relative == found->second || !told.insert(relative).second) {
      continue;
    }
    problems.push_back("the server would skip " + found->second + ", since " + relative +
                       " has its name: move that file away or rename it");
  }
}

}  // namespace tinkery::serverscripts
