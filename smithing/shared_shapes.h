// smithing/shared_shapes: what the metal and the wood set write alike.
//
// The files both sets write, the identifiers of a crafted item and of a
// region resource, the DAM line's range, the region-resource section, the
// skill-menu lines, and the check that a menu order names each catalog row
// once. smithing.h (the metal set) and bowcraft.h (the wood set) both
// build on this room; it knows neither set.
#ifndef TINKERY_SMITHING_SHARED_SHAPES_H_
#define TINKERY_SMITHING_SHARED_SHAPES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "script/format.h"
#include "script/script.h"

namespace tinkery::smithing {

// The files both sets write; each opens with a header line.
inline constexpr std::string_view kWeaponsFile = "item_weapons.scp";
inline constexpr std::string_view kOresFile = "item_ores.scp";
inline constexpr std::string_view kSkillMenuFile = "item_skillmenu.scp";

// Opens the region resource, inside the metal set's ore file and the wood
// set's log file.
inline constexpr script::HeaderLine kRegionResourceHeader{"REGIONSOURCE", script::kVersion};

// Identifier prefixes: a crafted item, and the region resource that yields
// the ore or the log.
inline constexpr std::string_view kItemPrefix = "i_";
inline constexpr std::string_view kRegionResourcePrefix = "mr_";
// The last line of a region resource.
inline constexpr std::string_view kRegenLine = "REGEN=60*60*10";

// "i_{materialName}_{itemSuffix}", the identifier of a crafted item.
std::string craftedItemId(std::string_view materialName, std::string_view itemSuffix);
// "mr_{materialName}", the region resource that yields the ore or the log.
std::string regionResourceId(std::string_view materialName);

// The two numbers of a DAM line. Computed in 64 bits: maxDamage minus an
// offset may lie below the 32-bit range, and is written as it is.
struct DamageRange {
  std::int64_t low;
  std::int64_t high;
};
DamageRange damageRange(std::int32_t maxDamage, int damLowOffset, int damHighOffset);
// "DAM={low},{high}".
void writeDamageLine(script::ScriptWriter& writer, DamageRange range);

// The region-resource section: its header comment line, a space line and
// the [REGIONRESOURCE mr_{materialName}] block that reaps `reapItem`.
void writeRegionResource(script::ScriptWriter& writer, std::string_view materialName,
                         std::string_view harvestSkill, std::string_view reapItem);

// Skill-menu lines; none writes a space line of its own.
// "[SKILLMENU {menuId}]"
void writeMenuHeader(script::ScriptWriter& writer, std::string_view menuId);
// "{title}"
void writeTitleLine(script::ScriptWriter& writer, std::string_view title);
// "ON={entryItem} {entryText}", "SKILLMENU={submenuId}"
void writeLinkEntry(script::ScriptWriter& writer, std::string_view entryItem,
                    std::string_view entryText, std::string_view submenuId);
// "ON={itemId} <name> (<resmake>)", "MAKEITEM={itemId}"; the placeholders
// are the server's to fill.
void writeMakeEntry(script::ScriptWriter& writer, std::string_view itemId);

// True when every entry of `order` names a row of `catalog`, exactly once.
template <typename Order, typename Catalog>
constexpr bool namesDistinctRows(const Order& order, const Catalog& catalog) {
  for (std::size_t i = 0; i < order.size(); ++i) {
    const bool inCatalog = std::any_of(catalog.begin(), catalog.end(),
                                       [&](const auto& row) { return row.itemSuffix == order[i]; });
    if (!inCatalog) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (order[j] == order[i]) return false;
    }
  }
  return true;
}

}  // namespace tinkery::smithing

#endif  // TINKERY_SMITHING_SHARED_SHAPES_H_
