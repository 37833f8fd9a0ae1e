// The armor and weapon kinds of a metal set, in the order of their files,
// and the orders in which the skill menus offer them.
#ifndef TINKERY_SMITHING_CATALOGS_H_
#define TINKERY_SMITHING_CATALOGS_H_

#include <algorithm>
#include <array>
#include <string_view>

#include "smithing/shared_shapes.h"

namespace tinkery::smithing {

// Picks the make skill (and, for armor, the defense) of a row.
enum class Tier { Plate, Chain, Ring };

// One row of ArmorCatalog. The rows fill these fields by position, so the field order is part of
// the table: ingots, weight and reqStr are all int, and swapping two of them would still compile.
// The helm's 15, 10, 60 come out as RESOURCES=15 followed by the ingot id, WEIGHT=10 and
// REQSTR=60.
struct ArmorKind {
  std::string_view itemSuffix;       // i_{material}_{itemSuffix}, ID=i_{itemSuffix}
  std::string_view nameText;         // begins with the space after the material
  std::string_view descriptionText;  // likewise
  // Written unchanged after TYPE=. The catalog uses t_shield for the shields and t_armor for the
  // other rows, helmets included.
  std::string_view type;
  // How many of the set's own ingots the piece costs; the ingot id is added from the material when
  // the line is written.
  int ingots;
  int weight;
  int reqStr;
  // Only the text of the SUBSECTION line. It has no bearing on the tier: the buckler and the
  // heater shield share Shields but are Ring and Plate.
  std::string_view subsection;
  // Read twice for each armor row, by makeSkillOf and by defenseOf, so changing it moves both
  // answers together.
  Tier tier;
};

// One row of WeaponCatalog, also filled by position. The order differs from ArmorKind: weight
// comes right after type, and ingots stands last, so numbers can't be copied across from an armor
// row in the same order.
struct WeaponKind {
  // Joins the row to the menus as well as to its item id: WeaponMenuOrder repeats this text, and
  // the checks at the end of the file compare the two. Renaming it in one place only stops the
  // build.
  std::string_view itemSuffix;
  // Follows the material word with nothing put between, so the leading space belongs to the text.
  // With the material Gold, the short spear's two spaces give NAME=Gold, two spaces, Short Spear.
  std::string_view nameText;
  std::string_view descriptionText;
  std::string_view type;
  int weight;
  // Subtracted from the run's maxDamage, so a larger offset means a lower number. With maxDamage
  // 50 the war axe, 40 and 15, gets DAM=10,35. In each row this offset is larger than
  // damHighOffset, which keeps the low number below the high one.
  int damLowOffset;   // DAM={maxDamage - damLowOffset},...
  // Zero lets a weapon reach the full maxDamage, as the halberd does; with maxDamage 50 it gets
  // DAM=6,50.
  int damHighOffset;  // DAM=...,{maxDamage - damHighOffset}
  int reqStr;
  // A char rather than a bool because it is written as it stands after TWOHANDS=; nothing checks
  // that it is one of the two letters.
  char twoHands;  // 'Y' or 'N'
  std::string_view subsection;
  // Picks only the make skill for a weapon; its damage comes from the offsets above.
  Tier tier;
  int ingots;
};

// One catalog row a line, as the tables read.
// clang-format off
inline constexpr auto ArmorCatalog = std::to_array<ArmorKind>({
    {"platemail_helm", " Platemail Helmet", " Platemail Helm", "t_armor", 15, 10, 60, "Platemail Armor", Tier::Plate},
    {"platemail_gorget", " Platemail Gorget", " Platemail Gorget", "t_armor", 10, 6, 30, "Platemail Armor", Tier::Plate},
    {"platemail_arms", " Platemail Arms", " Platemail Arms", "t_armor", 18, 18, 40, "Platemail Armor", Tier::Plate},
    {"platemail_gloves", " Platemail Gloves", " Platemail Gauntlets", "t_armor", 12, 5, 30, "Platemail Armor", Tier::Plate},
    {"platemail_chest", " Platemail Chest", " Platemail Breastplate", "t_armor", 25, 23, 60, "Platemail Armor", Tier::Plate},
    {"platemail_leggings", " Platemail Leggings", " Platemail Legs", "t_armor", 20, 20, 40, "Platemail Armor", Tier::Plate},
    {"helm_nose", " Nose Helmet", " Nose Helm", "t_armor", 15, 7, 40, "Helmets", Tier::Plate},
    {"bascinet", " Bascinet", " Bascinet", "t_armor", 15, 7, 10, "Helmets", Tier::Plate},
    {"helm_open", " Open Helmet", " Helmet", "t_armor", 15, 7, 40, "Helmets", Tier::Plate},
    {"helm_closed", " Closed Helmet", " Closed Helm", "t_armor", 15, 7, 40, "Helmets", Tier::Plate},
    {"shield_heater", " Heater Shield", " Heater Shield", "t_shield", 18, 14, 30, "Shields", Tier::Plate},
    {"shield_kite_metal", " Kite Shield", " Kite Shield(Metal)", "t_shield", 16, 14, 20, "Shields", Tier::Chain},
    {"shield_round_metal", " Metal Shield", " Metal Shield", "t_shield", 16, 14, 20, "Shields", Tier::Chain},
    {"shield_buckler", " Buckler", " Buckler", "t_shield", 6, 6, 15, "Shields", Tier::Ring},
    {"chainmail_coif", " Chainmail Coif", " Chainmail Coif", "t_armor", 10, 7, 20, "Chainmail Armor", Tier::Chain},
    {"chainmail_tunic", " Chainmail Tunic", " Chainmail Tunic", "t_armor", 20, 15, 20, "Chainmail Armor", Tier::Chain},
    {"chainmail_leggings", " Chainmail Leggings", " Chainmail Leggings", "t_armor", 18, 10, 20, "Chainmail Armor", Tier::Chain},
    {"ringmail_tunic", " Ringmail Tunic", " Ringmail Tunic", "t_armor", 18, 15, 20, "Ringmail Armor", Tier::Ring},
    {"ringmail_gloves", " Ringmail Gloves", " Ringmail Gloves", "t_armor", 10, 2, 20, "Ringmail Armor", Tier::Ring},
    {"ringmail_sleeves", " Ringmail Sleeves", " Ringmail Sleeves", "t_armor", 14, 13, 20, "Ringmail Armor", Tier::Ring},
    {"ringmail_leggings", " Ringmail Leggings", " Ringmail Leggings", "t_armor", 16, 15, 20, "Ringmail Armor", Tier::Ring},
});
// clang-format on
static_assert(ArmorCatalog.size() == 21);

// The short spear's name has two spaces before "Short"; its description one.
// One catalog row a line, as the tables read.
// clang-format off
inline constexpr auto WeaponCatalog = std::to_array<WeaponKind>({
    {"axe_war", " War Axe", " War Axe", "t_weapon_mace_sharp", 8, 40, 15, 35, 'N', "Axes", Tier::Plate, 16},
    {"kryss", " Kryss", " Kryss", "t_weapon_fence", 8, 42, 30, 10, 'N', "Knives & Daggers", Tier::Ring, 8},
    {"scimitar", " Scimitar", " Scimitar", "t_weapon_sword", 8, 42, 26, 10, 'N', "Swords", Tier::Chain, 10},
    {"halberd", " Halberd", " Halberd", "t_weapon_sword", 10, 44, 0, 45, 'Y', "Polearms", Tier::Plate, 20},
    {"bardiche", " Bardiche", " Bardiche", "t_weapon_sword", 7, 43, 5, 40, 'Y', "Polearms", Tier::Plate, 18},
    {"cutlass", " Cutlass", " Cutlass", "t_weapon_sword", 8, 42, 30, 10, 'N', "Swords", Tier::Ring, 10},
    {"sword_viking", " Viking Sword", " Viking Sword", "t_weapon_sword", 8, 44, 16, 40, 'N', "Swords", Tier::Plate, 16},
    {"katana", " Katana", " Katana", "t_weapon_sword", 6, 44, 28, 10, 'N', "Swords", Tier::Plate, 8},
    {"spear", " Spear", " Spear", "t_weapon_fence", 7, 43, 15, 30, 'Y', "Polearms", Tier::Chain, 12},
    {"sword_long", " Longsword", " Longsword", "t_weapon_sword", 8, 44, 16, 30, 'N', "Swords", Tier::Chain, 10},
    {"spear_short", "  Short Spear", " Short Spear", "t_weapon_fence", 7, 41, 29, 15, 'Y', "Spears and Forks", Tier::Ring, 6},
    {"war_fork", " War Fork", " War Fork", "t_weapon_fence", 8, 44, 20, 35, 'N', "Spears and Forks", Tier::Chain, 12},
    {"mace", " Mace", " Mace", "t_weapon_mace_smith", 10, 40, 16, 20, 'N', "Maces & Hammers", Tier::Chain, 6},
    {"maul", " Maul", " Maul", "t_weapon_mace_smith", 9, 39, 27, 20, 'N', "Maces & Hammers", Tier::Chain, 10},
    {"mace_war", " War Mace", " War Mace", "t_weapon_mace_smith", 8, 42, 14, 30, 'N', "Maces & Hammers", Tier::Plate, 14},
    {"hammer_pick", " Hammer Pick", " Hammer Pick", "t_weapon_mace_smith", 7, 39, 15, 35, 'Y', "Maces & Hammers", Tier::Chain, 8},
    {"hammer_war", " War Hammer", " War Hammer", "t_weapon_mace_smith", 7, 44, 12, 40, 'Y', "Maces & Hammers", Tier::Chain, 16},
    {"axe_battle_large", " Large Battle Axe", " Large Battle Axe", "t_weapon_axe", 9, 40, 14, 45, 'Y', "Axes", Tier::Chain, 16},
    {"axe_double", " Double Axe", " Double Axe", "t_weapon_sword", 8, 43, 13, 45, 'Y', "Axes", Tier::Chain, 12},
});
// clang-format on
static_assert(WeaponCatalog.size() == 19);

// The armor menu lists the ringmail pieces sleeves first, unlike the file.
inline constexpr auto ArmorMenuOrder = std::to_array<std::string_view>({
    "platemail_helm",     "platemail_gorget",   "platemail_arms",  "platemail_gloves",
    "platemail_chest",    "platemail_leggings", "helm_nose",       "bascinet",
    "helm_open",          "helm_closed",        "shield_heater",   "shield_kite_metal",
    "shield_round_metal", "shield_buckler",     "chainmail_coif",  "chainmail_tunic",
    "chainmail_leggings", "ringmail_sleeves",   "ringmail_gloves", "ringmail_tunic",
    "ringmail_leggings",
});

// The weapon menu has no cutlass and ends with the axes in reverse.
inline constexpr auto WeaponMenuOrder = std::to_array<std::string_view>({
    "kryss",
    "scimitar",
    "halberd",
    "bardiche",
    "sword_viking",
    "katana",
    "spear",
    "sword_long",
    "spear_short",
    "war_fork",
    "mace",
    "maul",
    "mace_war",
    "hammer_pick",
    "hammer_war",
    "axe_double",
    "axe_battle_large",
    "axe_war",
});

// Equal sizes and distinct entries together make the menu a full reordering of the catalog: 21
// different suffixes, each found among 21 rows, leave no row out. A new armor row therefore needs
// a menu entry before the code compiles.
static_assert(ArmorMenuOrder.size() == ArmorCatalog.size());
// Catches a misspelled or repeated suffix while compiling; otherwise the menu could offer an item
// that no section defines.
static_assert(namesDistinctRows(ArmorMenuOrder, ArmorCatalog));
// One row fewer than the catalog, 18 against 19. With the distinctness check below, exactly one
// weapon has no menu entry.
static_assert(WeaponMenuOrder.size() == WeaponCatalog.size() - 1);
static_assert(namesDistinctRows(WeaponMenuOrder, WeaponCatalog));
// Pins down which weapon is the one left out. Without this, dropping another weapon and adding the
// cutlass would pass the size and distinctness checks.
static_assert(std::find(WeaponMenuOrder.begin(), WeaponMenuOrder.end(),
                        std::string_view("cutlass")) == WeaponMenuOrder.end());

}  // namespace tinkery::smithing

#endif  // TINKERY_SMITHING_CATALOGS_H_
