#include "dialogue/dialogue.h"  // kVersion
#include "smithing/smithing.h"

namespace tinkery::smithing {

using dialogue::SmithingParameters;
using script::ScriptFolder;
using script::ScriptWriter;
namespace {

void writeArmorMenus(ScriptWriter& file, const std::string& m) {
  file.writeHeaderLine("ARMOR SKILLMENU", dialogue::kVersion);
  file.writeSpaceLine();
  writeMenuHeader(file, "sm_colored_armor");
  file.writeSpaceLine();
  writeTitleLine(file, "Colored Armor & Shields");
  file.writeSpaceLine();
  writeLinkEntry(file, "i_decorative_armor", m + " Armor", "sm_armor_" + m);
  file.writeSpaceLine();
  file.writeSpaceLine();
  writeMenuHeader(file, "sm_armor_" + m);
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
  file.writeHeaderLine("WEAPON SKILLMENU", dialogue::kVersion);
  file.writeSpaceLine();
  writeMenuHeader(file, "sm_blacksmith");
  writeTitleLine(file, "Blacksmithing");
  file.writeSpaceLine();
  file.writeSpaceLine();
  writeLinkEntry(file, "i_sword_viking", m + " Colored Weapons", "sm_colored_weapons");
  file.writeSpaceLine();
  file.writeSpaceLine();
  writeMenuHeader(file, "sm_colored_weapons");
  file.writeSpaceLine();
  writeTitleLine(file, "Colored Weapons");
  file.writeSpaceLine();
  writeLinkEntry(file, "i_sword_viking", m + " Weapons", "sm_weapons_" + m);
  file.writeSpaceLine();
  file.writeSpaceLine();
  writeMenuHeader(file, "sm_weapons_" + m);
  writeTitleLine(file, m + " Weapons");
  for (std::string_view suffix : WeaponMenuOrder) {
    writeMakeEntry(file, craftedItemId(m, suffix));
    file.writeSpaceLine();
  }
}

}  // namespace

void writeBlacksmithySkillMenus(const SmithingParameters& p, ScriptFolder& folder) {
  ScriptWriter file(folder);
  file.open("item_skillmenu.scp");
  writeArmorMenus(file, p.materialName);
  if (p.includesWeapons()) writeWeaponMenus(file, p.materialName);
  file.close();
}

}  // namespace tinkery::smithing
