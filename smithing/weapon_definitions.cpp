/*
 * Turns each row of WeaponCatalog into one item section of the weapon file. The row gives the
 * fixed values, and the answers give the material, color, hitpoints, make skill by tier and the
 * maxDamage from which the damage range is worked out. The function doesn't ask whether weapons
 * are included; that choice has to be made before the call.
 */
#include "smithing/smithing.h"

namespace tinkery::smithing {

using dialogue::SmithingParameters;
using script::ScriptFolder;
using script::ScriptWriter;

void writeWeaponDefinitions(const SmithingParameters& p, ScriptFolder& folder) {
  ScriptWriter file(folder);
  file.open(kWeaponsFile);
  file.writeHeaderLine(kWeaponsHeader);
  file.writeSpaceLine();
  const std::string ingot = ingotId(p.materialName);
  for (const WeaponKind& kind : WeaponCatalog) {
    const std::string id = craftedItemId(p.materialName, kind.itemSuffix);
    script::writeItemOpening(file, id, std::string(kItemPrefix) + std::string(kind.itemSuffix));
    file.writeLine({"NAME=", p.materialName, kind.nameText});
    file.writeLine({"TYPE=", kind.type});
    file.writeLine({"WEIGHT=", std::to_string(kind.weight)});
    writeDamageLine(file, damageRange(p.maxDamage, kind.damLowOffset, kind.damHighOffset));
    file.writeLine({"REQSTR=", std::to_string(kind.reqStr)});
    // The field is a lone char with no terminating null, so the view is given its length of 1
    // explicitly.
    file.writeLine({"TWOHANDS=", std::string_view(&kind.twoHands, 1)});
    file.writeLine({"CATEGORY=Provisions - Weapons"});
    file.writeLine({"SUBSECTION=", kind.subsection});
    file.writeLine({"DESCRIPTION=", p.materialName, kind.descriptionText});
    file.writeLine({"SKILLMAKE=BLACKSMITHING ", makeSkillOf(kind.tier, p)});
    // Stands near the end here, while the armor file has it right after TYPE.
    file.writeLine({"RESOURCES=", std::to_string(kind.ingots), " ", ingot});
    script::writeCreationTrailer(file, p.color, p.hitpoints, "events-weapons.ini");
  }
  file.close();
}

}  // namespace tinkery::smithing
