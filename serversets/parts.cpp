#include "serversets/parts.h"

#include <algorithm>
#include <map>
#include <utility>

#include "bowcraft/bowcraft.h"
#include "script/identifier.h"
#include "serversets/set_files.h"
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

// The block of the shared menu `menu` that counts: the last loaded.
const Hit* menuBlockThatCounts(const std::vector<Hit>& hits, std::string_view menu) {
  const Hit* block = nullptr;
  for (const Hit& hit : hits) {
    if (hit.flag == kMenu && hit.key == menu) block = &hit;
  }
  return block;
}

// What the entry `target` of the shared menu `menu` tells: the weapons of a
// set known already whose file is cut, or the remains of a set that no
// file of the tool's holds, added to `found`.
void noteTarget(const RemainsMenu& menu, const std::string& target, std::vector<SetOnServer>& sets,
                std::vector<Remains>& found) {
  const std::optional<std::string> word = menu.target.wordIn(target);
  if (!word || !script::isIdentifier(*word)) return;
  const bool weaponMenu = menu.menu == smithing::kColoredWeaponsMenu;
  const auto known = std::find_if(sets.begin(), sets.end(), [&](const SetOnServer& set) {
    return set.kind == menu.kind && equalsIgnoringCase(set.word, *word);
  });
  if (known != sets.end()) {
    if (!known->damage.empty() && weaponMenu && !known->weapons) {
      known->weapons = true;
      markDamaged(*known, known->state, known->damage);
    }
    return;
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

// The set's entries in the block of the shared menu that `join` joins, as
// findParts finds them.
void findEntries(const std::vector<LoadedFile>& files, const std::vector<Hit>& hits,
                 const Join& join, SetOnServer& set, std::vector<std::string>& warnings) {
  const std::string title = set.title();
  const Hit* block = menuBlockThatCounts(hits, join.menu);
  if (block == nullptr) {
    if (!set.damage.empty()) return;
    warnings.push_back(title + ": no file the server loads defines the menu " + join.menu +
                       ", whose entry opens " + join.target);
    return;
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
    if (!set.damage.empty()) return;
    warnings.push_back(warning.append(" has no entry that opens ").append(join.target));
  } else if (places.size() > 1) {
    warning.append(" has ").append(std::to_string(places.size())).append(" entries that open ");
    warnings.push_back(warning.append(join.target).append(", at ").append(joined(places, ", ")));
  }
}

// The RESOURCES= lines that name the set's region resource, as findParts
// finds them.
void findResources(const std::vector<LoadedFile>& files, const std::vector<Hit>& hits,
                   SetOnServer& set, std::vector<std::string>& warnings) {
  const std::string resource = smithing::regionResourceId(set.word);
  for (const Hit& hit : hits) {
    if (hit.flag != kResource || hit.key != lowered(resource)) continue;
    for (const Place& before : set.resources) {
      if (equalsIgnoringCase(before.section, hit.section)) {
        std::string warning = set.title();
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

}  // namespace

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

std::optional<std::vector<Remains>> findRemains(disk::Disk& disk, const fs::path& scripts,
                                                const std::vector<LoadedFile>& files,
                                                const std::vector<Hit>& hits,
                                                std::vector<SetOnServer>& sets,
                                                std::vector<std::string>& problems) {
  std::vector<Remains> found;
  std::map<std::size_t, std::string> read;  // bytes by file
  for (const RemainsMenu& menu : kRemainsMenus) {
    const Hit* block = menuBlockThatCounts(hits, menu.menu);
    if (block == nullptr) continue;
    if (read.count(block->file) == 0) {
      const std::string& relative = files[block->file].relative;
      if (const disk::Problem problem =
              readWholeFile(disk, disk::rootedOf(scripts, relative), relative, read[block->file])) {
        problems.push_back(problem.words);
        return std::nullopt;
      }
    }
    for (const std::string& target : targetsInBlock(read[block->file], block->line)) {
      noteTarget(menu, target, sets, found);
    }
  }
  return found;
}

bool keepRemains(disk::Disk& disk, const fs::path& scripts, const std::vector<LoadedFile>& files,
                 const std::vector<std::string>& others, std::vector<Remains>& remains,
                 Inventory& inventory, std::vector<Hit>& hits, std::vector<std::string>& problems) {
  // An entry whose target a file other than the set's own defines is no
  // set's remains (a stock metal's sm_armor_copper).
  std::vector<SetOnServer> all = inventory.sets;
  for (const Remains& each : remains) all.push_back(each.set);
  Query query = queryOf(all);
  for (const Remains& each : remains) {
    for (const std::string& target : each.targets) query.add(target, kDefined);
  }
  std::optional<std::vector<Hit>> found = scanFiles(disk, scripts, query, files, problems);
  if (!found) return false;
  hits = std::move(*found);
  for (Remains& each : remains) {
    const bool definedElsewhere = std::any_of(hits.begin(), hits.end(), [&](const Hit& hit) {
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
  return true;
}

void findParts(const std::vector<LoadedFile>& files, const std::vector<Hit>& hits, SetOnServer& set,
               std::vector<std::string>& warnings) {
  for (const Join& join : joinsOf(set)) findEntries(files, hits, join, set, warnings);
  findResources(files, hits, set, warnings);
}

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

}  // namespace tinkery::serverscripts
