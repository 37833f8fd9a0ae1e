// smithing: the metal set.
//
// Each generator writes one script file of the set from the run's answers:
// the weapons (item_weapons.scp), the armor and shields (item_armors.scp),
// the ore with its region resource (item_ores.scp), the ingot
// (item_ingots.scp) and the crafting menus (item_skillmenu.scp). The shapes
// the wood set writes too live here: the region-resource section, the
// skill-menu lines and the damage range.
#ifndef TINKERY_SMITHING_SMITHING_H_
#define TINKERY_SMITHING_SMITHING_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dialogue/answers.h"
#include "script/format.h"
#include "script/script.h"
#include "smithing/catalogs.h"

namespace tinkery::smithing {

// The files of a set, metal or wood; each opens with a header line.
inline constexpr std::string_view kWeaponsFile = "item_weapons.scp";
inline constexpr std::string_view kArmorsFile = "item_armors.scp";
inline constexpr std::string_view kOresFile = "item_ores.scp";
inline constexpr std::string_view kIngotsFile = "item_ingots.scp";
inline constexpr std::string_view kSkillMenuFile = "item_skillmenu.scp";

inline constexpr script::HeaderLine kWeaponsHeader{"WEAPONS", script::kVersion};
inline constexpr script::HeaderLine kArmorsHeader{"ARMORS", "0.3b"};  // the armor file's own
inline constexpr script::HeaderLine kOreHeader{"ORE", script::kVersion};
inline constexpr script::HeaderLine kIngotsHeader{"INGOTS", script::kVersion};
inline constexpr script::HeaderLine kArmorMenusHeader{"ARMOR SKILLMENU", script::kVersion};
// Opens the weapon menus, inside the menu file.
inline constexpr script::HeaderLine kWeaponMenusHeader{"WEAPON SKILLMENU", script::kVersion};
// Opens the region resource, inside the ore file (and the wood set's log file).
inline constexpr script::HeaderLine kRegionResourceHeader{"REGIONSOURCE", script::kVersion};

// The menus a metal set shares with every other one, in the menu file's
// order; the set's own menus are a prefix and the material word.
inline constexpr std::string_view kColoredArmorMenu = "sm_colored_armor";
inline constexpr std::string_view kBlacksmithMenu = "sm_blacksmith";
inline constexpr std::string_view kColoredWeaponsMenu = "sm_colored_weapons";
inline constexpr std::array<std::string_view, 3> kSharedMenus = {kColoredArmorMenu, kBlacksmithMenu,
                                                                 kColoredWeaponsMenu};
inline constexpr std::string_view kArmorMenuPrefix = "sm_armor_";
inline constexpr std::string_view kWeaponMenuPrefix = "sm_weapons_";

// Identifier prefixes: a crafted item, the raw materials, the region
// resource that yields the ore or the log.
inline constexpr std::string_view kItemPrefix = "i_";
inline constexpr std::string_view kOrePrefix = "i_ore_";
inline constexpr std::string_view kIngotPrefix = "i_ingot_";
inline constexpr std::string_view kRegionResourcePrefix = "mr_";
// The last line of a region resource.
inline constexpr std::string_view kRegenLine = "REGEN=60*60*10";

// item_weapons.scp: the 19 weapons; run only when weapons are included.
void writeWeaponDefinitions(const dialogue::SmithingParameters& parameters,
                            script::ScriptFolder& folder);
// item_armors.scp: the 21 armor pieces and shields.
void writeArmorDefinitions(const dialogue::SmithingParameters& parameters,
                           script::ScriptFolder& folder);
// item_ores.scp: the ore, then the region resource that yields it.
void writeOreDefinitions(const dialogue::SmithingParameters& parameters,
                         script::ScriptFolder& folder);
// item_ingots.scp: the ingot every armor and weapon is made from.
void writeIngotDefinitions(const dialogue::SmithingParameters& parameters,
                           script::ScriptFolder& folder);
// item_skillmenu.scp: the armor menus, and the weapon menus when weapons
// are included.
void writeBlacksmithySkillMenus(const dialogue::SmithingParameters& parameters,
                                script::ScriptFolder& folder);

// The answers a row's tier picks: its make skill and its armor value.
const dialogue::TextAnswer& makeSkillOf(Tier tier, const dialogue::SmithingParameters& parameters);
const dialogue::TextAnswer& defenseOf(Tier tier, const dialogue::SmithingParameters& parameters);

// "i_{materialName}_{itemSuffix}", the identifier of a crafted item.
std::string craftedItemId(std::string_view materialName, std::string_view itemSuffix);
// "i_ore_{materialName}" and "i_ingot_{materialName}": the raw materials
// put the material word last.
std::string oreId(std::string_view materialName);
std::string ingotId(std::string_view materialName);
// "mr_{materialName}", the region resource that yields the ore or the log.
std::string regionResourceId(std::string_view materialName);

// Each file of a metal set, in the order a run writes it, and the section
// line its generator opens it with: the first row of its catalog, the ore,
// the ingot, and the menu every metal set shares (the same for every word).
inline constexpr auto kSetFileOpenings = std::to_array<script::FileOpening>({
    {kWeaponsFile,
     [](std::string_view m) {
       return script::sectionLine(script::kItemSection,
                                  craftedItemId(m, WeaponCatalog.front().itemSuffix));
     }},
    {kArmorsFile,
     [](std::string_view m) {
       return script::sectionLine(script::kItemSection,
                                  craftedItemId(m, ArmorCatalog.front().itemSuffix));
     }},
    {kOresFile,
     [](std::string_view m) { return script::sectionLine(script::kItemSection, oreId(m)); }},
    {kIngotsFile,
     [](std::string_view m) { return script::sectionLine(script::kItemSection, ingotId(m)); }},
    {kSkillMenuFile,
     [](std::string_view) { return script::sectionLine(script::kMenuSection, kColoredArmorMenu); }},
});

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

}  // namespace tinkery::smithing

#endif  // TINKERY_SMITHING_SMITHING_H_
