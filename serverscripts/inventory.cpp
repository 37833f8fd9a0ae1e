/*
 * Turns the set files in the tool's folder and the server's loaded scripts into one Inventory. The
 * sets come first, each recognised by its file's header, because the search is built from them:
 * joinsOf says which menu entries a set needs, queryOf gathers these for all sets, and findParts
 * later sorts the scan's hits back to each set with the same joinsOf. What cannot be read or
 * listed ends the run with a line in the problems and no inventory, while a missing or doubled
 * part only adds a warning.
 */
#include "serverscripts/inventory.h"

#include <algorithm>
#include <string_view>

#include "bowcraft/bowcraft.h"
#include "serverscripts/files.h"
#include "serverscripts/load_order.h"
#include "serverscripts/scan.h"
#include "serverscripts/script_text.h"
#include "serverscripts/survey.h"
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
    // The lower-case copies are what queryOf asks for and findParts compares; the target is also
    // kept as named, for the warnings.
    joins.push_back({lowered(menu), std::string(target), lowered(target)});
  };
  if (set.kind == SetKind::metal) {
    join(smithing::kColoredArmorMenu, std::string(smithing::kArmorMenuPrefix) + set.word);
    // The first of these two joins links one shared menu to another and does not depend on the
    // set's word, so two sets with weapons both look for the same entry.
    if (set.weapons) {
      join(smithing::kBlacksmithMenu, smithing::kColoredWeaponsMenu);
      join(smithing::kColoredWeaponsMenu, std::string(smithing::kWeaponMenuPrefix) + set.word);
    }
    return joins;
  }
  join(bowcraft::kBowcraftMenu, bowcraft::kColoredBowsMenu);
  // A wood set has no menu of its own here: each bow is an entry directly in the shared menu, so
  // one set gives as many joins as the order has items, plus the link above.
  for (std::string_view item : bowcraft::BowMenuOrder) {
    join(bowcraft::kColoredBowsMenu, smithing::craftedItemId(set.word, item));
  }
  return joins;
}

// The set that the tool's file `name` holds, as its first line names it
// ("... for the metal set Fire: ..."); nothing for another file.
std::optional<SetOnServer> setOf(const std::string& name, std::string_view bytes) {
  if (bytes.rfind(kOwnHeaderStart, 0) != 0) return std::nullopt;
  const std::string_view first = bytes.substr(0, lineAt(bytes, 0).textEnd);
  const std::size_t at = first.find(kOwnHeaderFor);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view title = first.substr(at + kOwnHeaderFor.size());
  // Without a colon, find gives npos and the title runs to the end of the line.
  title = title.substr(0, title.find(':'));
  for (const SetKind kind : {SetKind::metal, SetKind::wood}) {
    const std::string prefix = std::string(kindName(kind)) + " set ";
    // The title "metal set Fire" with the prefix "metal set " leaves the word "Fire"; a title that
    // is the prefix alone names no set.
    if (title.substr(0, prefix.size()) != prefix || title.size() == prefix.size()) continue;
    SetOnServer set;
    set.kind = kind;
    set.word = std::string(title.substr(prefix.size()));
    set.file = ownRelative(name);
    // The name must match the header exactly. A set file copied under another name would otherwise
    // count as a second set; leaving the loop gives nothing, and readSets then warns.
    if (name != ownFileNameOf(kind, set.word)) break;
    for (auto& [key, identifier] : identifiersOf(bytes)) set.identifiers.push_back(key);
    const std::string weaponMenu = lowered(std::string(smithing::kWeaponMenuPrefix) + set.word);
    // The header does not tell whether a metal set has weapons, so this is taken from the file
    // defining the set's weapon menu. It needs the identifiers filled in first, and joinsOf
    // depends on it.
    set.weapons = std::count(set.identifiers.begin(), set.identifiers.end(), weaponMenu) > 0;
    return set;
  }
  return std::nullopt;
}

// The sets whose files stand in the tool's folder.
bool readSets(disk::Disk& disk, const fs::path& scripts, Inventory& inventory,
              std::vector<std::string>& problems) {
  const fs::path folder = scripts / std::string(kOwnFolder);
  std::string listed;
  const std::optional<std::vector<fs::path>> names = scriptsIn(disk, folder, listed);
  if (!names) {
    problems.push_back("cannot list " + std::string(kOwnListLine) + ": " + listed);
    return false;
  }
  for (const fs::path& name : *names) {
    const std::string text = relativeText(name);
    // Skipped before it is read, so the shared menus' file is neither taken for a set nor warned
    // about below.
    if (text == kMenusFileName) continue;
    std::string bytes;
    std::string reason;
    if (!readWholeFile(disk, folder / name, bytes, reason)) {
      problems.push_back("cannot read " + ownRelative(text) + ": " + reason);
      return false;
    }
    if (auto set = setOf(text, bytes)) {
      inventory.sets.push_back(std::move(*set));
    } else if (bytes.rfind(kOwnHeaderStart, 0) == 0) {
      // A file without the tool's header start is passed over in silence.
      inventory.warnings.push_back(ownRelative(text) +
                                   " is the tool's, but its first line names no set of its name");
    }
  }
  return true;
}

Query queryOf(const std::vector<SetOnServer>& sets) {
  Query query;
  for (const SetOnServer& set : sets) {
    for (const Join& join : joinsOf(set)) {
      query.add(join.menu, kMenu);
      query.add(join.key, kLinked);
    }
    query.add(smithing::regionResourceId(set.word), kResource);
  }
  return query;
}

// The set's entries in the block of each shared menu that counts (the
// last loaded), and the RESOURCES= lines that name its resource.
void findParts(const std::vector<LoadedFile>& files, const std::vector<Hit>& hits, SetOnServer& set,
               std::vector<std::string>& warnings) {
  const std::string title = set.title();
  for (const Join& join : joinsOf(set)) {
    const Hit* block = nullptr;
    for (const Hit& hit : hits) {
      // There is no break, so a later hit replaces an earlier one; this relies on the hits coming
      // in load order.
      if (hit.flag == kMenu && hit.key == join.menu) block = &hit;
    }
    if (block == nullptr) {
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
    // Exactly one place is the expected case, and then this text is dropped unused.
    std::string warning = title;
    warning.append(": ").append(join.menu).append(" in ").append(files[block->file].relative);
    if (places.empty()) {
      warnings.push_back(warning.append(" has no entry that opens ").append(join.target));
    } else if (places.size() > 1) {
      warning.append(" has ").append(std::to_string(places.size())).append(" entries that open ");
      warnings.push_back(warning.append(join.target).append(", at ").append(joined(places, ", ")));
    }
  }
  const std::string resource = smithing::regionResourceId(set.word);
  for (const Hit& hit : hits) {
    if (hit.flag != kResource || hit.key != lowered(resource)) continue;
    // Compared before this line is added, so it never meets itself. With three lines in one region
    // type, the third matches two earlier ones and gives the same warning twice; readInventory
    // keeps one.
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

}  // namespace

std::vector<std::string> SetOnServer::menus() const {
  std::vector<std::string> names;
  for (const Place& entry : entries) {
    // The first spelling met is the one kept, and the names stay in the order of the entries.
    if (std::none_of(names.begin(), names.end(), [&entry](const std::string& name) {
          return equalsIgnoringCase(name, entry.section);
        })) {
      names.push_back(entry.section);
    }
  }
  return names;
}

std::optional<Inventory> readInventory(disk::Disk& disk, const fs::path& scripts,
                                       std::vector<std::string>& problems) {
  if (const std::string reason = notAFolder(disk, scripts); !reason.empty()) {
    problems.push_back("cannot read scripts folder " + utf8Of(scripts) + ": " + reason);
    return std::nullopt;
  }
  std::string reason;
  const std::optional<std::vector<fs::path>> top = scriptsIn(disk, scripts, reason);
  if (!top) {
    problems.push_back("cannot list scripts folder " + utf8Of(scripts) + ": " + reason);
    return std::nullopt;
  }
  const std::optional<Table> table = readTable(disk, scripts, *top, problems);
  Inventory inventory;
  if (!table || !readSets(disk, scripts, inventory, problems)) return std::nullopt;
  const std::optional<std::vector<LoadedFile>> loaded =
      filesToScan(disk, scripts, *table, *top, problems);
  if (!loaded) return std::nullopt;
  inventory.files = *loaded;
  // A hit's file is an index into this vector, so the scan and findParts must be given the same
  // one, unchanged in between.
  const std::vector<LoadedFile>& files = inventory.files;
  const std::optional<std::vector<Hit>> hits =
      scanFiles(disk, queryOf(inventory.sets), files, problems);
  if (!hits) return std::nullopt;
  std::vector<std::string> warnings;
  for (SetOnServer& set : inventory.sets) findParts(files, *hits, set, warnings);
  const std::string own(kOwnListLine);
  // The list's paths are compared as load_order.cpp normalized them, so a line ".\tinkery\" is met
  // here as "tinkery/". Letter case still counts.
  if (!inventory.sets.empty() &&
      std::none_of(table->entries.begin(), table->entries.end(),
                   [&own](const ListEntry& entry) { return entry.path == own; })) {
    warnings.push_back("the [RESOURCES] list of " + table->relative + " does not load " + own +
                       ", so the server reads none of these sets");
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

}  // namespace tinkery::serverscripts
