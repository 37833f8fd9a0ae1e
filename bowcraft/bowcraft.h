// bowcraft: the wood set.
//
// writeBowDefinitions writes the bow, the heavy crossbow and the crossbow
// (item_weapons.scp), writeBowcraftSkillMenu their crafting menu
// (item_skillmenu.scp), writeLogDefinitions the log and the region resource
// that yields it (item_ores.scp). The first two hand their still open file
// to the run, which closes the menu first and the bow file last.
#ifndef TINKERY_BOWCRAFT_BOWCRAFT_H_
#define TINKERY_BOWCRAFT_BOWCRAFT_H_

#include <array>
#include <string>
#include <string_view>

#include "dialogue/answers.h"
#include "script/script.h"
#include "smithing/shared_shapes.h"

namespace tinkery::bowcraft {

struct BowKind {
  std::string_view itemSuffix;
  std::string_view nameText;  // after the material on NAME and DESCRIPTION
  std::string_view type;
  int weight;
  int damLowOffset;
  int damHighOffset;
  int reqStr;
  dialogue::TextAnswer dialogue::BowcraftParameters::*makeSkill;  // the answer SKILLMAKE names
  int logCount;
  std::string_view ammo;
  std::string_view ammoX;
};

// In file order. The crossbow, not the heavy one, reaches maxDamage itself.
// One catalog row a line, as the table reads.
// clang-format off
inline constexpr auto BowCatalog = std::to_array<BowKind>({
    {"bow", " Bow", "t_weapon_bow", 5, 34, 22, 20, &dialogue::BowcraftParameters::makeSkillBow, 16, "i_arrow", "i_arrow_x"},
    {"crossbow_heavy", " Heavy Crossbow", "t_weapon_xbow", 8, 37, 9, 40, &dialogue::BowcraftParameters::makeSkillHeavyCrossbow, 18, "i_xbolt", "i_xbolt_x"},
    {"crossbow", " Crossbow", "t_weapon_xbow", 15, 35, 0, 30, &dialogue::BowcraftParameters::makeSkillCrossbow, 17, "i_xbolt", "i_xbolt_x"},
});
// clang-format on
static_assert(BowCatalog.size() == 3);

// The menu offers the heavy crossbow last, though the file defines it second.
inline constexpr auto BowMenuOrder =
    std::to_array<std::string_view>({"bow", "crossbow", "crossbow_heavy"});
static_assert(BowMenuOrder.size() == BowCatalog.size());
static_assert(smithing::namesDistinctRows(BowMenuOrder, BowCatalog));

// The wood set's files are named as the metal set's (smithing.h).
inline constexpr script::HeaderLine kBowsHeader{"BOWCRAFT", script::kVersion};
inline constexpr script::HeaderLine kBowMenuHeader{"BOWCRAFT SKILLMENU", script::kVersion};
inline constexpr script::HeaderLine kLogsHeader{"LOGS", script::kVersion};

// The menus every wood set shares, in the menu file's order.
inline constexpr std::string_view kBowcraftMenu = "sm_bowcraft";
inline constexpr std::string_view kColoredBowsMenu = "sm_colored_bowsxbows";
inline constexpr std::array<std::string_view, 2> kSharedMenus = {kBowcraftMenu, kColoredBowsMenu};

inline constexpr std::string_view kLogPrefix = "i_log_";
// "i_log_{materialName}", the log every bow is made from.
std::string logId(std::string_view materialName);

// Each file of a wood set, in the order a run writes it: the section its
// generator opens it with is the first bow, the shared bowcraft menu (the
// same for every word; the word stands first in the first make entry), or
// the log.
inline constexpr auto kSetFiles = std::to_array<script::SetFileLayout>({
    {.fileName = smithing::kWeaponsFile,
     .header = kBowsHeader,
     .firstKind = script::kItemSection,
     .first = {smithing::kItemPrefix, BowCatalog.front().itemSuffix},
     .last = {smithing::kItemPrefix, BowCatalog.back().itemSuffix},
     .ending = script::Ending::sameTrailer},
    {.fileName = smithing::kSkillMenuFile,
     .header = kBowMenuHeader,
     .firstKind = script::kMenuSection,
     .first = {kBowcraftMenu, "", false},
     .wordSection = -1,
     .word = {smithing::kItemPrefix, BowMenuOrder.front()},
     .last = {kColoredBowsMenu, "", false},
     .ending = script::Ending::oneSpace,
     .lastItem = BowMenuOrder.back()},
    {.fileName = smithing::kOresFile,
     .header = kLogsHeader,
     .firstKind = script::kItemSection,
     .first = {kLogPrefix, ""},
     .last = {smithing::kRegionResourcePrefix, ""},
     .ending = script::Ending::regionRegen},
});

// item_weapons.scp; the returned writer keeps it open.
[[nodiscard]] script::ScriptWriter writeBowDefinitions(
    const dialogue::BowcraftParameters& parameters, script::ScriptFolder& folder);
// item_skillmenu.scp; the returned writer keeps it open.
[[nodiscard]] script::ScriptWriter writeBowcraftSkillMenu(
    const dialogue::BowcraftParameters& parameters, script::ScriptFolder& folder);
// item_ores.scp, closed when written.
void writeLogDefinitions(const dialogue::BowcraftParameters& parameters,
                         script::ScriptFolder& folder);

}  // namespace tinkery::bowcraft

#endif  // TINKERY_BOWCRAFT_BOWCRAFT_H_
