// smithing: the metal set.
//
// Each generator writes one script file of the set from the run's answers:
// the weapons (item_weapons.scp), the armor and shields (item_armors.scp),
// the ore with its region resource (item_ores.scp), the ingot
// (item_ingots.scp) and the crafting menus (item_skillmenu.scp). The shapes
// the wood set writes too have a room of their own, shared_shapes.h.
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
#include "smithing/shared_shapes.h"

namespace tinkery::smithing {

// The files only a metal set writes, beside the shared ones.
inline constexpr std::string_view kArmorsFile = "item_armors.scp";
inline constexpr std::string_view kIngotsFile = "item_ingots.scp";

inline constexpr script::HeaderLine kWeaponsHeader{"WEAPONS", script::kVersion};
inline constexpr script::HeaderLine kArmorsHeader{"ARMORS", "0.3b"};  // the armor file's own
inline constexpr script::HeaderLine kOreHeader{"ORE", script::kVersion};
inline constexpr script::HeaderLine kIngotsHeader{"INGOTS", script::kVersion};
inline constexpr script::HeaderLine kArmorMenusHeader{"ARMOR SKILLMENU", script::kVersion};
// Opens the weapon menus, inside the menu file.
inline constexpr script::HeaderLine kWeaponMenusHeader{"WEAPON SKILLMENU", script::kVersion};

// The menus a metal set shares with every other one, in the menu file's
// order; the set's own menus are a prefix and the material word.
inline constexpr std::string_view kColoredArmorMenu = "sm_colored_armor";
inline constexpr std::string_view kBlacksmithMenu = "sm_blacksmith";
inline constexpr std::string_view kColoredWeaponsMenu = "sm_colored_weapons";
inline constexpr std::array<std::string_view, 3> kSharedMenus = {kColoredArmorMenu, kBlacksmithMenu,
                                                                 kColoredWeaponsMenu};
inline constexpr std::string_view kArmorMenuPrefix = "sm_armor_";
inline constexpr std::string_view kWeaponMenuPrefix = "sm_weapons_";

// Identifier prefixes of the raw materials.
inline constexpr std::string_view kOrePrefix = "i_ore_";
inline constexpr std::string_view kIngotPrefix = "i_ingot_";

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

// "i_ore_{materialName}" and "i_ingot_{materialName}": the raw materials
// put the material word last.
std::string oreId(std::string_view materialName);
std::string ingotId(std::string_view materialName);

// Each file of a metal set, in the order a run writes it: the section its
// generator opens it with is the first row of its catalog, the ore, the
// ingot, or the menu every metal set shares (the same for every word); the
// armor menu's own menu follows that one. With the weapons, the weapon
// menus end the menu file instead of its last block here.
inline constexpr auto kSetFiles = std::to_array<script::SetFileLayout>({
    {.fileName = kWeaponsFile,
     .header = kWeaponsHeader,
     .firstKind = script::kItemSection,
     .first = {kItemPrefix, WeaponCatalog.front().itemSuffix},
     .last = {kItemPrefix, WeaponCatalog.back().itemSuffix},
     .ending = script::Ending::sameTrailer},
    {.fileName = kArmorsFile,
     .header = kArmorsHeader,
     .firstKind = script::kItemSection,
     .first = {kItemPrefix, ArmorCatalog.front().itemSuffix},
     .last = {kItemPrefix, ArmorCatalog.back().itemSuffix},
     .ending = script::Ending::sameTrailer},
    {.fileName = kOresFile,
     .header = kOreHeader,
     .firstKind = script::kItemSection,
     .first = {kOrePrefix, ""},
     .last = {kRegionResourcePrefix, ""},
     .ending = script::Ending::regionRegen},
    {.fileName = kIngotsFile,
     .header = kIngotsHeader,
     .firstKind = script::kItemSection,
     .first = {kIngotPrefix, ""},
     .last = {kIngotPrefix, ""},
     .ending = script::Ending::colorLine},
    {.fileName = kSkillMenuFile,
     .header = kArmorMenusHeader,
     .firstKind = script::kMenuSection,
     .first = {kColoredArmorMenu, "", false},
     .wordSection = 1,
     .word = {kArmorMenuPrefix, ""},
     .last = {kArmorMenuPrefix, ""},
     .ending = script::Ending::fourSpaces,
     .lastItem = ArmorMenuOrder.back()},
});

}  // namespace tinkery::smithing

#endif  // TINKERY_SMITHING_SMITHING_H_
