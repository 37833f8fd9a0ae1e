/*
 * Builds the picture of which sets are on a server, what they consist of and what is amiss with
 * them. readInventory reads the table script and the tool's folder, scans the loaded files once
 * for what those sets touch, and hands the hits to the searches for sets put on by hand and for
 * remains; the warnings come last, since they need the final list of sets. readDetails works on a
 * finished inventory and adds values and weights, using the file bytes that readSets kept. A
 * failed read gives nothing and leaves the reason in `problems`.
 */
#include "serversets/inventory.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "serversets/hand_put.h"
#include "serversets/parts.h"
#include "serversets/set_files.h"
#include "servertree/files.h"
#include "servertree/load_order.h"
#include "servertree/scan.h"
#include "servertree/script_text.h"
#include "servertree/servertree.h"
#include "smithing/smithing.h"

namespace tinkery::serverscripts {

// The first line names the set: "... for the metal set Fire: ...".
std::optional<SetOnServer> setInOwnFile(const std::string& name, std::string_view bytes) {
  if (bytes.rfind(kOwnHeaderStart, 0) != 0) return std::nullopt;
  const std::string_view first = bytes.substr(0, lineAt(bytes, 0).textEnd);
  const std::size_t at = first.find(kOwnHeaderFor);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view title = first.substr(at + kOwnHeaderFor.size());
  title = title.substr(0, title.find(':'));
  for (const SetKind kind : {SetKind::metal, SetKind::wood}) {
    const std::string prefix = std::string(kindName(kind)) + " set ";
    // For "metal set Fire" the prefix "metal set " matches and leaves the word Fire. A title that
    // ends right after the prefix has no word and names no set.
    if (title.substr(0, prefix.size()) != prefix || title.size() == prefix.size()) continue;
    SetOnServer set;
    set.kind = kind;
    set.word = std::string(title.substr(prefix.size()));
    set.file = ownRelative(name);
    // The file must bear the name its set would be given. A renamed or copied file is no set here,
    // and readSets warns of it.
    if (name != ownFileNameOf(kind, set.word)) break;
    for (auto& [key, identifier] : identifiersOf(bytes)) set.identifiers.push_back(key);
    // A file cut before its weapon menus still opens with the weapons.
    const std::string weaponMenu = lowered(std::string(smithing::kWeaponMenuPrefix) + set.word);
    const std::string firstWeapon =
        lowered(smithing::craftedItemId(set.word, smithing::WeaponCatalog.front().itemSuffix));
    // Either identifier is enough to tell weapons. Both are compared in lower case, and a wood set
    // has none whatever it defines.
    set.weapons =
        kind == SetKind::metal &&
        std::any_of(set.identifiers.begin(), set.identifiers.end(),
                    [&](const std::string& id) { return id == weaponMenu || id == firstWeapon; });
    // The check for a cut is given `weapons`, so that has to be settled first. A cut file still
    // gives a set, marked as damaged, so that it is listed and warned of.
    if (const std::string cut = ownFileCutReason(kind, set.word, set.weapons, bytes);
        !cut.empty()) {
      markDamaged(set, "cut", "is cut: " + cut);
    }
    return set;
  }
  return std::nullopt;
}

namespace {

// The sets whose files stand in the tool's folder, the folder as listed in
// `listed`.
bool readSets(disk::Disk& disk, const fs::path& scripts, Inventory& inventory,
              std::vector<std::string>& others, std::vector<fs::path>& listed,
              std::vector<std::string>& problems) {
  disk::Result<std::vector<fs::path>> names =
      scriptsIn(disk, disk::rootedOf(scripts, kOwnFolder), "list", kOwnListLine);
  if (!names) {
    problems.push_back(names.problem().words);
    return false;
  }
  // The listing goes back to the caller, which needs it again to work out the files to scan.
  listed = std::move(*names);
  for (const fs::path& name : listed) {
    const std::string text = relativeText(name);
    // The file of shared menus belongs to no single set, so it is neither a set nor one of
    // `others`.
    if (text == kMenusFileName) continue;
    std::string bytes;
    const std::string relative = ownRelative(text);
    if (const disk::Problem problem =
            readWholeFile(disk, disk::rootedOf(scripts, relative), relative, bytes)) {
      problems.push_back(problem.words);
      return false;
    }
    if (auto set = setInOwnFile(text, bytes)) {
      // The bytes are moved away only after setInOwnFile has read them, and the key is copied from
      // the set before the set itself is moved. readDetails later takes the bytes from here
      // instead of the disk.
      inventory.setFiles.emplace(set->file, std::move(bytes));
      // Sets stand in the order of the folder listing.
      inventory.sets.push_back(std::move(*set));
    } else if (bytes.rfind(kOwnHeaderStart, 0) == 0) {
      inventory.warnings.push_back(ownRelative(text) +
                                   " is the tool's, but its first line names no set of its name");
      others.push_back(ownRelative(text));
    } else {
      // A file without the tool's header is somebody else's: it is noted without a warning.
      others.push_back(ownRelative(text));
    }
  }
  return true;
}

}  // namespace

// The names of the menus that hold the set's entries, each once without regard to case, in the
// order and spelling in which they first appear.
std::vector<std::string> SetOnServer::menus() const {
  std::vector<std::string> names;
  for (const Place& entry : entries) {
    if (std::none_of(names.begin(), names.end(), [&entry](const std::string& name) {
          return equalsIgnoringCase(name, entry.section);
        })) {
      names.push_back(entry.section);
    }
  }
  return names;
}

// Each identifier is handed over with the set's word when it contains that word, else with itself.
// For the word Fire, "i_fire_sword" goes with "fire", while "i_sword" goes with "i_sword".
void addIdentifiersOf(const SetOnServer& set, Query& query) {
  const std::string word = lowered(set.word);
  for (const std::string& identifier : set.identifiers) {
    query.addNamed(identifier,
                   lowered(identifier).find(word) == std::string::npos ? identifier : word);
  }
}

namespace {

// What the inventory warns of: each set's parts missing or doubled, each
// set whose file is not whole, each set put on by hand, and sets that the
// table script's list does not load.
std::vector<std::string> warningsOf(const Table& table, const std::vector<Hit>& hits,
                                    Inventory& inventory) {
  std::vector<std::string> warnings;
  // findParts may change the set it is given, so it runs over all sets before remainsWarning,
  // which is handed the whole list.
  for (SetOnServer& set : inventory.sets) findParts(inventory.files, hits, set, warnings);
  for (const SetOnServer& set : inventory.sets) {
    if (!set.damage.empty()) warnings.push_back(remainsWarning(inventory.sets, set));
  }
  for (const HandPutSet& set : inventory.byHand) {
    warnings.push_back(
        set.told() +
        "; to have tinkery-add put it on, take those files out of the folders the server loads, then add the set");
  }
  // With no set in the inventory it does not matter whether the table script loads the folder, so
  // nothing is said.
  if (!inventory.sets.empty() &&
      std::none_of(table.entries.begin(), table.entries.end(), loadsOwnFolder)) {
    warnings.push_back("the [RESOURCES] list of " + table.relative + " does not load " +
                       std::string(kOwnListLine) + ", so the server reads none of these sets");
  }
  return warnings;
}

}  // namespace

std::optional<Inventory> readInventory(disk::Disk& disk, const fs::path& scripts,
                                       std::vector<std::string>& problems,
                                       const std::function<bool(const SetOnServer&)>& findNamesOf) {
  if (const disk::Problem problem =
          notAFolder(disk, {scripts, {}}, "read scripts folder", shownOf(scripts))) {
    problems.push_back(problem.words);
    return std::nullopt;
  }
  const disk::Result<std::vector<fs::path>> top =
      scriptsIn(disk, {scripts, {}}, "list scripts folder", shownOf(scripts));
  if (!top) {
    problems.push_back(top.problem().words);
    return std::nullopt;
  }
  const std::optional<Table> table = readTable(disk, scripts, *top, problems);
  Inventory inventory;
  std::vector<std::string> others;  // the files of the tool's folder that hold no set
  std::vector<fs::path> own;        // the tool's folder, as listed
  // Without a table the tool's folder is not read at all, as the test stops at the first failure.
  if (!table || !readSets(disk, scripts, inventory, others, own, problems)) return std::nullopt;
  const std::optional<std::vector<LoadedFile>> loaded =
      filesToScan(disk, scripts, *table, *top, own, problems);
  if (!loaded) return std::nullopt;
  inventory.files = *loaded;
  const std::vector<LoadedFile>& files = inventory.files;
  // The query must be complete before the scan: names asked for are added to it here, so that one
  // pass over the files finds both the parts and the names.
  Query first = queryOf(inventory.sets);
  for (const SetOnServer& set : inventory.sets) {
    // An empty findNamesOf is allowed and means that no set's names are looked for.
    if (!findNamesOf || !findNamesOf(set)) continue;
    addIdentifiersOf(set, first);
    inventory.namedSets.push_back(set.file);
  }
  std::optional<std::vector<Hit>> hits = scanFiles(disk, scripts, first, files, problems);
  if (!hits) return std::nullopt;
  if (!inventory.namedSets.empty()) {
    // The names go apart, in their order: what follows reads the parts alone.
    const auto named = std::stable_partition(hits->begin(), hits->end(),
                                             [](const Hit& hit) { return hit.flag != kNamed; });
    // The partition leaves the hits on names at the back. They are moved out first, and the
    // emptied tail is then erased.
    inventory.named.assign(std::make_move_iterator(named), std::make_move_iterator(hits->end()));
    hits->erase(named, hits->end());
  }
  std::optional<std::vector<HandPutSet>> byHand =
      handPutSets(disk, scripts, files, *hits, problems);
  if (!byHand) return std::nullopt;
  inventory.byHand = std::move(*byHand);
  // Remains are searched for against the sets already read from the tool's folder. Those found are
  // worked into the inventory by keepRemains, before any warning about parts is made.
  std::optional<std::vector<Remains>> remains =
      findRemains(disk, scripts, files, *hits, inventory.sets, problems);
  if (!remains) return std::nullopt;
  // Once more, with the remains' sets and what their entries open.
  if (!remains->empty() &&
      !keepRemains(disk, scripts, files, others, *remains, inventory, *hits, problems)) {
    return std::nullopt;
  }
  // These join the warnings that readSets left in the inventory, and are checked against them as
  // well as against each other.
  for (std::string& warning : warningsOf(*table, *hits, inventory)) {
    // A link that sets of a kind share is told once.
    if (std::count(inventory.warnings.begin(), inventory.warnings.end(), warning) == 0) {
      inventory.warnings.push_back(std::move(warning));
    }
  }
  inventory.table = *table;
  return inventory;
}

namespace {

// The weight before `resource` in the RESOURCES= line `number` of `bytes`,
// or "".
std::string weightAt(std::string_view bytes, std::size_t number, std::string_view resource) {
  std::string weight;
  // Lines before `number` are passed over, that line alone is read, and the walk then stops.
  // Numbers count from 1.
  walkLines(bytes, 0, 1, [&](const TextLine& line) {
    if (line.number < number) return true;
    if (auto value = keyValue(line.text, "RESOURCES")) {
      std::string_view before;
      for (std::string_view rest = *value; !rest.empty();) {
        const std::string_view word = takeListWord(rest);
        // The weight is the word just before the resource: in "3 mr_Ice, 5 mr_Fire" the search for
        // mr_Fire meets 3, mr_Ice and 5, and gives "5". A resource that comes first in the list,
        // or is not there, gives "".
        if (equalsIgnoringCase(word, resource)) {
          weight = std::string(before);
          break;
        }
        before = word;
      }
    }
    return false;
  });
  return weight;
}

}  // namespace

// Gives one SetDetails for each set, in the order of inventory.sets, and in each one weight for
// each of the set's resource lines, so both can be matched by index.
std::optional<std::vector<SetDetails>> readDetails(disk::Disk& disk, const fs::path& scripts,
                                                   const Inventory& inventory,
                                                   std::vector<std::string>& problems) {
  std::vector<SetDetails> details;
  std::map<std::string, std::string> read;  // bytes by file
  // Looks among the kept set files, then among the files read during this call, and goes to the
  // disk last, so a file shared by several sets is read once.
  auto bytesOf = [&](const std::string& relative) -> const std::string* {
    if (auto held = inventory.setFiles.find(relative); held != inventory.setFiles.end()) {
      return &held->second;
    }
    auto found = read.find(relative);
    if (found != read.end()) return &found->second;
    std::string bytes;
    if (const disk::Problem problem =
            readWholeFile(disk, disk::rootedOf(scripts, relative), relative, bytes)) {
      problems.push_back(problem.words);
      return nullptr;
    }
    // The pointer given out stays good while more files are read, because a std::map does not move
    // its elements when others are added.
    return &read.emplace(relative, std::move(bytes)).first->second;
  };
  for (const SetOnServer& set : inventory.sets) {
    SetDetails each;
    // A set without its own file keeps the default values, but its weights are still looked up.
    if (set.ownFile) {
      const std::string* bytes = bytesOf(set.file);
      if (bytes == nullptr) return std::nullopt;
      each.values = valuesOf(set.kind, set.word, *bytes);
    }
    for (const Place& line : set.resources) {
      const std::string* bytes = bytesOf(line.file);
      if (bytes == nullptr) return std::nullopt;
      each.weights.push_back(weightAt(*bytes, line.line, smithing::regionResourceId(set.word)));
    }
    details.push_back(std::move(each));
  }
  return details;
}

}  // namespace tinkery::serverscripts
