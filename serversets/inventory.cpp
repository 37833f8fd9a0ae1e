#include "serversets/inventory.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "bowcraft/bowcraft.h"
#include "script/identifier.h"
#include "serversets/hand_put.h"
#include "serversets/set_files.h"
#include "servertree/files.h"
#include "servertree/load_order.h"
#include "servertree/scan.h"
#include "servertree/script_text.h"
#include "servertree/servertree.h"
#include "smithing/smithing.h"

namespace tinkery::serverscripts {

namespace {

// An entry that adding a set joins to a shared menu: the menu, in lower
// case, and what the entry opens, as the set names it and in lower case.
struct Join {
  std::string menu;
  std::string target;
  std::string key;
};

// In the order of the set's menu file, from tinkery's catalogs.
std::vector<Join> joinsOf(const SetOnServer& set) {
  std::vector<Join> joins;
  auto join = [&joins](std::string_view menu, std::string_view target) {
    joins.push_back({lowered(menu), std::string(target), lowered(target)});
  };
  if (set.kind == SetKind::metal) {
    join(smithing::kColoredArmorMenu, std::string(smithing::kArmorMenuPrefix) + set.word);
    if (set.weapons) {
      join(smithing::kBlacksmithMenu, smithing::kColoredWeaponsMenu);
      join(smithing::kColoredWeaponsMenu, std::string(smithing::kWeaponMenuPrefix) + set.word);
    }
    return joins;
  }
  join(bowcraft::kBowcraftMenu, bowcraft::kColoredBowsMenu);
  for (std::string_view item : bowcraft::BowMenuOrder) {
    join(bowcraft::kColoredBowsMenu, smithing::craftedItemId(set.word, item));
  }
  return joins;
}

// Marks `set` as known by its remains, what it defines taken from the
// catalogs where its file no longer tells it.
void markDamaged(SetOnServer& set, std::string_view state, std::string damage) {
  set.state = std::string(state);
  set.damage = std::move(damage);
  for (std::string& id : identifiersFor(set.kind, set.word, set.weapons)) {
    if (std::count(set.identifiers.begin(), set.identifiers.end(), id) == 0) {
      set.identifiers.push_back(std::move(id));
    }
  }
}

}  // namespace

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
    if (title.substr(0, prefix.size()) != prefix || title.size() == prefix.size()) continue;
    SetOnServer set;
    set.kind = kind;
    set.word = std::string(title.substr(prefix.size()));
    set.file = ownRelative(name);
    if (name != ownFileNameOf(kind, set.word)) break;
    for (auto& [key, identifier] : identifiersOf(bytes)) set.identifiers.push_back(key);
    // A file cut before its weapon menus still opens with the weapons.
    const std::string weaponMenu = lowered(std::string(smithing::kWeaponMenuPrefix) + set.word);
    const std::string firstWeapon =
        lowered(smithing::craftedItemId(set.word, smithing::WeaponCatalog.front().itemSuffix));
    set.weapons =
        kind == SetKind::metal &&
        std::any_of(set.identifiers.begin(), set.identifiers.end(),
                    [&](const std::string& id) { return id == weaponMenu || id == firstWeapon; });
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
  const fs::path folder = scripts / std::string(kOwnFolder);
  disk::Result<std::vector<fs::path>> names = scriptsIn(disk, folder, "list", kOwnListLine);
  if (!names) {
    problems.push_back(names.problem().words);
    return false;
  }
  listed = std::move(*names);
  for (const fs::path& name : listed) {
    const std::string text = relativeText(name);
    if (text == kMenusFileName) continue;
    std::string bytes;
    if (const disk::Problem problem =
            readWholeFile(disk, folder / name, ownRelative(text), bytes)) {
      problems.push_back(problem.words);
      return false;
    }
    if (auto set = setInOwnFile(text, bytes)) {
      inventory.setFiles.emplace(set->file, std::move(bytes));
      inventory.sets.push_back(std::move(*set));
    } else if (bytes.rfind(kOwnHeaderStart, 0) == 0) {
      inventory.warnings.push_back(ownRelative(text) +
                                   " is the tool's, but its first line names no set of its name");
      others.push_back(ownRelative(text));
    } else {
      others.push_back(ownRelative(text));
    }
  }
  return true;
}

// The shared menus whose entries open a set's own menus or items, and the
// names of those: the entries that name a set's word.
struct RemainsMenu {
  std::string_view menu;
  SetKind kind;
  NamePattern target;
};
constexpr RemainsMenu kRemainsMenus[] = {
    {smithing::kColoredArmorMenu, SetKind::metal, {smithing::kArmorMenuPrefix, ""}},
    {smithing::kColoredWeaponsMenu, SetKind::metal, {smithing::kWeaponMenuPrefix, ""}},
    {bowcraft::kColoredBowsMenu, SetKind::wood, {smithing::kItemPrefix, bowcraft::BowMenuOrder[0]}},
    {bowcraft::kColoredBowsMenu, SetKind::wood, {smithing::kItemPrefix, bowcraft::BowMenuOrder[1]}},
    {bowcraft::kColoredBowsMenu, SetKind::wood, {smithing::kItemPrefix, bowcraft::BowMenuOrder[2]}},
};

Query queryOf(const std::vector<SetOnServer>& sets) {
  Query query;
  for (const RemainsMenu& menu : kRemainsMenus) query.add(menu.menu, kMenu);
  for (const SetOnServer& set : sets) {
    for (const Join& join : joinsOf(set)) {
      query.add(join.menu, kMenu);
      query.add(join.key, kLinked);
    }
    query.add(smithing::regionResourceId(set.word), kResource);
  }
  query.isHeader = isSetHeader;
  return query;
}

// A set that only its remains tell of, and what its entries open, lower case.
struct Remains {
  SetOnServer set;
  std::vector<std::string> targets;
};

// The SKILLMENU= and MAKEITEM= values of the block whose section line is
// line `first` of `bytes`, as written.
std::vector<std::string> targetsInBlock(std::string_view bytes, std::size_t first) {
  std::vector<std::string> targets;
  walkScript(bytes, [&](const ScriptLine& line) {
    if (line.number < first) return true;
    if (line.opensSection && line.number > first) return false;
    if (line.inComment) return true;
    auto value = keyValue(line.text, "SKILLMENU");
    if (!value) value = keyValue(line.text, "MAKEITEM");
    if (value) targets.emplace_back(firstWord(*value));
    return true;
  });
  return targets;
}

// The sets that entries of the shared menus name and no set file of the
// tool's holds; a cut set's weapons, where its weapon menu's entry stands.
std::optional<std::vector<Remains>> findRemains(disk::Disk& disk, const fs::path& scripts,
                                                const std::vector<LoadedFile>& files,
                                                const std::vector<Hit>& hits,
                                                std::vector<SetOnServer>& sets,
                                                std::vector<std::string>& problems) {
  std::vector<Remains> found;
  std::map<std::size_t, std::string> read;  // bytes by file
  for (const RemainsMenu& menu : kRemainsMenus) {
    const Hit* block = nullptr;
    for (const Hit& hit : hits) {
      if (hit.flag == kMenu && hit.key == menu.menu) block = &hit;
    }
    if (block == nullptr) continue;
    if (read.count(block->file) == 0) {
      const std::string& relative = files[block->file].relative;
      if (const disk::Problem problem =
              readWholeFile(disk, joinedPath(scripts, relative), relative, read[block->file])) {
        problems.push_back(problem.words);
        return std::nullopt;
      }
    }
    for (const std::string& target : targetsInBlock(read[block->file], block->line)) {
      const std::optional<std::string> word = menu.target.wordIn(target);
      if (!word || !script::isIdentifier(*word)) continue;
      const bool weaponMenu = menu.menu == smithing::kColoredWeaponsMenu;
      const auto known = std::find_if(sets.begin(), sets.end(), [&](const SetOnServer& set) {
        return set.kind == menu.kind && equalsIgnoringCase(set.word, *word);
      });
      if (known != sets.end()) {
        if (!known->damage.empty() && weaponMenu && !known->weapons) {
          known->weapons = true;
          markDamaged(*known, known->state, known->damage);
        }
        continue;
      }
      auto remains = std::find_if(found.begin(), found.end(), [&](const Remains& each) {
        return each.set.kind == menu.kind && equalsIgnoringCase(each.set.word, *word);
      });
      if (remains == found.end()) {
        Remains fresh;
        fresh.set.kind = menu.kind;
        fresh.set.word = *word;
        fresh.set.file = ownRelative(ownFileNameOf(menu.kind, *word));
        fresh.set.ownFile = false;
        found.push_back(std::move(fresh));
        remains = found.end() - 1;
      }
      remains->set.weapons = remains->set.weapons || weaponMenu;
      remains->targets.push_back(lowered(target));
    }
  }
  return found;
}

// The set's entries in the block of each shared menu that counts (the
// last loaded), and the RESOURCES= lines that name its resource.
void findParts(const std::vector<LoadedFile>& files, const std::vector<Hit>& hits, SetOnServer& set,
               std::vector<std::string>& warnings) {
  const std::string title = set.title();
  for (const Join& join : joinsOf(set)) {
    const Hit* block = nullptr;
    for (const Hit& hit : hits) {
      if (hit.flag == kMenu && hit.key == join.menu) block = &hit;
    }
    if (block == nullptr) {
      if (!set.damage.empty()) continue;
      warnings.push_back(title + ": no file the server loads defines the menu " + join.menu +
                         ", whose entry opens " + join.target);
      continue;
    }
    std::vector<std::string> places;
    for (const Hit& hit : hits) {
      if (hit.flag != kLinked || hit.key != join.key || hit.file != block->file ||
          hit.line < block->line || lowered(hit.section) != join.menu) {
        continue;
      }
      set.entries.push_back({files[hit.file].relative, hit.line, hit.section, hit.key});
      places.push_back(files[hit.file].relative + ":" + std::to_string(hit.line));
    }
    std::string warning = title;
    warning.append(": ").append(join.menu).append(" in ").append(files[block->file].relative);
    if (places.empty()) {
      if (!set.damage.empty()) continue;
      warnings.push_back(warning.append(" has no entry that opens ").append(join.target));
    } else if (places.size() > 1) {
      warning.append(" has ").append(std::to_string(places.size())).append(" entries that open ");
      warnings.push_back(warning.append(join.target).append(", at ").append(joined(places, ", ")));
    }
  }
  const std::string resource = smithing::regionResourceId(set.word);
  for (const Hit& hit : hits) {
    if (hit.flag != kResource || hit.key != lowered(resource)) continue;
    for (const Place& before : set.resources) {
      if (equalsIgnoringCase(before.section, hit.section)) {
        std::string warning = title;
        warning.append(": ").append(hit.section).append(" lists ").append(resource);
        warning.append(" again, at ").append(files[hit.file].relative).append(":");
        warnings.push_back(warning.append(std::to_string(hit.line)));
      }
    }
    set.resources.push_back({files[hit.file].relative, hit.line, hit.section, hit.key});
  }
}

// Whether a set other than `set` on the server needs the link `entry`.
bool linkShared(const std::vector<SetOnServer>& sets, const SetOnServer& set, const Place& entry) {
  const std::string weapons = lowered(smithing::kColoredWeaponsMenu);
  const std::string bows = lowered(bowcraft::kColoredBowsMenu);
  if (entry.target != weapons && entry.target != bows) return false;
  return std::any_of(sets.begin(), sets.end(), [&](const SetOnServer& other) {
    if (&other == &set) return false;
    return entry.target == weapons ? other.kind == SetKind::metal && other.weapons
                                   : other.kind == SetKind::wood;
  });
}

// The warning of a set whose file is not whole: the file, why, and each
// place of its own that still stands.
std::string remainsWarning(const std::vector<SetOnServer>& sets, const SetOnServer& set) {
  std::vector<std::string> places;
  for (const Place& entry : set.entries) {
    if (!linkShared(sets, set, entry))
      places.push_back(entry.file + ":" + std::to_string(entry.line));
  }
  for (const Place& line : set.resources)
    places.push_back(line.file + ":" + std::to_string(line.line));
  std::string warning = set.title();
  warning.append(": ").append(set.file).append(" ").append(set.damage);
  if (places.empty()) return warning;
  warning.append("; its parts still stand at ").append(joined(places, ", "));
  return warning.append(": tinkery-add --remove takes them off");
}

}  // namespace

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

void addIdentifiersOf(const SetOnServer& set, Query& query) {
  const std::string word = lowered(set.word);
  for (const std::string& identifier : set.identifiers) {
    query.addNamed(identifier,
                   lowered(identifier).find(word) == std::string::npos ? identifier : word);
  }
}

std::optional<Inventory> readInventory(disk::Disk& disk, const fs::path& scripts,
                                       std::vector<std::string>& problems,
                                       const std::function<bool(const SetOnServer&)>& findNamesOf) {
  if (const disk::Problem problem =
          notAFolder(disk, scripts, "read scripts folder", shownOf(scripts))) {
    problems.push_back(problem.words);
    return std::nullopt;
  }
  const disk::Result<std::vector<fs::path>> top =
      scriptsIn(disk, scripts, "list scripts folder", shownOf(scripts));
  if (!top) {
    problems.push_back(top.problem().words);
    return std::nullopt;
  }
  const std::optional<Table> table = readTable(disk, scripts, *top, problems);
  Inventory inventory;
  std::vector<std::string> others;  // the files of the tool's folder that hold no set
  std::vector<fs::path> own;        // the tool's folder, as listed
  if (!table || !readSets(disk, scripts, inventory, others, own, problems)) return std::nullopt;
  const std::optional<std::vector<LoadedFile>> loaded =
      filesToScan(disk, scripts, *table, *top, own, problems);
  if (!loaded) return std::nullopt;
  inventory.files = *loaded;
  const std::vector<LoadedFile>& files = inventory.files;
  Query first = queryOf(inventory.sets);
  for (const SetOnServer& set : inventory.sets) {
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
    inventory.named.assign(std::make_move_iterator(named), std::make_move_iterator(hits->end()));
    hits->erase(named, hits->end());
  }
  std::optional<std::vector<HandPutSet>> byHand =
      handPutSets(disk, scripts, files, *hits, problems);
  if (!byHand) return std::nullopt;
  inventory.byHand = std::move(*byHand);
  std::optional<std::vector<Remains>> remains =
      findRemains(disk, scripts, files, *hits, inventory.sets, problems);
  if (!remains) return std::nullopt;
  if (!remains->empty()) {
    // Once more, with the remains' sets and what their entries open: an
    // entry whose target a file other than the set's own defines is no
    // set's remains (a stock metal's sm_armor_copper).
    std::vector<SetOnServer> all = inventory.sets;
    for (const Remains& each : *remains) all.push_back(each.set);
    Query query = queryOf(all);
    for (const Remains& each : *remains) {
      for (const std::string& target : each.targets) query.add(target, kDefined);
    }
    hits = scanFiles(disk, scripts, query, files, problems);
    if (!hits) return std::nullopt;
    for (Remains& each : *remains) {
      const bool definedElsewhere = std::any_of(hits->begin(), hits->end(), [&](const Hit& hit) {
        return (hit.flag & kDefined) != 0 && files[hit.file].relative != each.set.file &&
               std::count(each.targets.begin(), each.targets.end(), hit.key) > 0;
      });
      if (definedElsewhere) continue;
      const bool stands = std::count(others.begin(), others.end(), each.set.file) > 0;
      if (stands) {
        markDamaged(each.set, "not the tool's",
                    "is not the tool's any more: its first line is not the one tinkery-add wrote");
      } else {
        markDamaged(each.set, "missing", "is missing");
      }
      inventory.sets.push_back(std::move(each.set));
    }
    std::stable_sort(inventory.sets.begin(), inventory.sets.end(),
                     [](const SetOnServer& a, const SetOnServer& b) { return a.file < b.file; });
  }
  std::vector<std::string> warnings;
  for (SetOnServer& set : inventory.sets) findParts(files, *hits, set, warnings);
  for (const SetOnServer& set : inventory.sets) {
    if (!set.damage.empty()) warnings.push_back(remainsWarning(inventory.sets, set));
  }
  for (const HandPutSet& set : inventory.byHand) {
    warnings.push_back(
        set.told() +
        "; to have tinkery-add put it on, take those files out of the folders the server loads, then add the set");
  }
  if (!inventory.sets.empty() &&
      std::none_of(table->entries.begin(), table->entries.end(), loadsOwnFolder)) {
    warnings.push_back("the [RESOURCES] list of " + table->relative + " does not load " +
                       std::string(kOwnListLine) + ", so the server reads none of these sets");
  }
  inventory.table = *table;
  // A link that sets of a kind share is told once.
  for (std::string& warning : warnings) {
    if (std::count(inventory.warnings.begin(), inventory.warnings.end(), warning) == 0) {
      inventory.warnings.push_back(std::move(warning));
    }
  }
  return inventory;
}

namespace {

// The weight before `resource` in the RESOURCES= line `number` of `bytes`,
// or "".
std::string weightAt(std::string_view bytes, std::size_t number, std::string_view resource) {
  std::string weight;
  walkLines(bytes, 0, 1, [&](const TextLine& line) {
    if (line.number < number) return true;
    if (auto value = keyValue(line.text, "RESOURCES")) {
      std::string_view before;
      for (std::string_view rest = *value; !rest.empty();) {
        const std::string_view word = takeListWord(rest);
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

std::optional<std::vector<SetDetails>> readDetails(disk::Disk& disk, const fs::path& scripts,
                                                   const Inventory& inventory,
                                                   std::vector<std::string>& problems) {
  std::vector<SetDetails> details;
  std::map<std::string, std::string> read;  // bytes by file
  auto bytesOf = [&](const std::string& relative) -> const std::string* {
    if (auto held = inventory.setFiles.find(relative); held != inventory.setFiles.end()) {
      return &held->second;
    }
    auto found = read.find(relative);
    if (found != read.end()) return &found->second;
    std::string bytes;
    if (const disk::Problem problem =
            readWholeFile(disk, joinedPath(scripts, relative), relative, bytes)) {
      problems.push_back(problem.words);
      return nullptr;
    }
    return &read.emplace(relative, std::move(bytes)).first->second;
  };
  for (const SetOnServer& set : inventory.sets) {
    SetDetails each;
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
