/*
 * Writes the crafting menus as sections linked by menu id: a shared menu links to the material's
 * own menu, whose entries make the items. Armor comes first; with weapons included, a second chain
 * runs from the blacksmith menu through the colored weapons menu to the material's weapons. Item
 * ids come from craftedItemId, as in the definition files, so both name an item alike.
 */
#include "smithing/smithing.h"

namespace tinkery::smithing {

using dialogue::SmithingParameters;
using script::ScriptFolder;
using script::ScriptWriter;
namespace {

void writeArmorMenus(ScriptWriter& file, const std::string& m) {
  file.writeHeaderLine(kArmorMenusHeader);
  file.writeSpaceLine();
  writeMenuHeader(file, kColoredArmorMenu);
  file.writeSpaceLine();
  writeTitleLine(file, "Colored Armor & Shields");
  file.writeSpaceLine();
  // The submenu id has to equal the one in the header written below, or the link leads nowhere.
  // Both are built from the same prefix and word.
  writeLinkEntry(file, "i_decorative_armor", m + " Armor", std::string(kArmorMenuPrefix) + m);
  file.writeSpaceLine();
  file.writeSpaceLine();
  writeMenuHeader(file, std::string(kArmorMenuPrefix) + m);
  writeTitleLine(file, m + " Armor");
  for (std::string_view suffix : ArmorMenuOrder) {
    writeMakeEntry(file, craftedItemId(m, suffix));
    file.writeSpaceLine();
  }
  file.writeSpaceLine();
  file.writeSpaceLine();
  file.writeSpaceLine();
}

void writeWeaponMenus(ScriptWriter& file, const std::string& m) {
  file.writeHeaderLine(kWeaponMenusHeader);
  file.writeSpaceLine();
  writeMenuHeader(file, kBlacksmithMenu);
  writeTitleLine(file, "Blacksmithing");
  file.writeSpaceLine();
  file.writeSpaceLine();
  writeLinkEntry(file, "i_sword_viking", m + " Colored Weapons", kColoredWeaponsMenu);
  file.writeSpaceLine();
  file.writeSpaceLine();
  writeMenuHeader(file, kColoredWeaponsMenu);
  file.writeSpaceLine();
  writeTitleLine(file, "Colored Weapons");
  file.writeSpaceLine();
  writeLinkEntry(file, "i_sword_viking", m + " Weapons", std::string(kWeaponMenuPrefix) + m);
  file.writeSpaceLine();
  file.writeSpaceLine();
  writeMenuHeader(file, std::string(kWeaponMenuPrefix) + m);
  writeTitleLine(file, m + " Weapons");
  // A weapon left out of this order, as the cutlass is, still gets its definition but no entry
  // here.
  for (std::string_view suffix : WeaponMenuOrder) {
    writeMakeEntry(file, craftedItemId(m, suffix));
    file.writeSpaceLine();
  }
}

}  // namespace

void writeBlacksmithySkillMenus(const SmithingParameters& p, ScriptFolder& folder) {
  ScriptWriter file(folder);
  file.open(kSkillMenuFile);
  writeArmorMenus(file, p.materialName);
  // Without weapons the file ends after the armor menus, so no entry offers an item that has no
  // definition.
  if (p.includesWeapons()) writeWeaponMenus(file, p.materialName);
  file.close();
}

}  // namespace tinkery::smithing
