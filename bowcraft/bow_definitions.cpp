/*
 * Writes one item definition for each row of BowCatalog into the weapons file, joining the row's
 * fixed values with the answers in p.
 */
#include "bowcraft/bowcraft.h"

namespace tinkery::bowcraft {

using dialogue::BowcraftParameters;
using script::ScriptFolder;
using script::ScriptWriter;

ScriptWriter writeBowDefinitions(const BowcraftParameters& p, ScriptFolder& folder) {
  ScriptWriter file(folder);
  file.open(smithing::kWeaponsFile);
  file.writeHeaderLine(kBowsHeader);
  file.writeSpaceLine();
  const std::string log = logId(p.materialName);
  for (const BowKind& kind : BowCatalog) {
    const std::string id = smithing::craftedItemId(p.materialName, kind.itemSuffix);
    script::writeItemOpening(file, id,
                             std::string(smithing::kItemPrefix) + std::string(kind.itemSuffix));
    file.writeLine({"NAME=", p.materialName, kind.nameText});
    file.writeLine({"TYPE=", kind.type});
    file.writeLine({"WEIGHT=", std::to_string(kind.weight)});
    // Both offsets count from maxDamage, so one answer sets the damage of the whole catalog.
    smithing::writeDamageLine(
        file, smithing::damageRange(p.maxDamage, kind.damLowOffset, kind.damHighOffset));
    file.writeLine({"REQSTR=", std::to_string(kind.reqStr)});
    file.writeLine({"TWOHANDS=Y"});
    file.writeLine({"CATEGORY=Provisions - Weapons"});
    file.writeLine({"SUBSECTION=Bows"});
    file.writeLine({"DESCRIPTION=", p.materialName, kind.nameText});
    // makeSkill is a pointer to a member, so each row picks its own answer: the bow row reads
    // p.makeSkillBow.
    file.writeLine({"SKILLMAKE=", p.*kind.makeSkill, " BOWCRAFT"});  // value first
    // With the material oak the bow row gives RESOURCES=16 i_log_oak, the id under which
    // writeLogDefinitions defines the log.
    file.writeLine({"RESOURCES=", std::to_string(kind.logCount), " ", log});
    file.writeLine({"TDATA3=", kind.ammo});
    file.writeLine({"TDATA4=", kind.ammoX});
    script::writeCreationTrailer(file, p.color, p.hitpoints, "events-weapons.ini");
  }
  return file;
}

}  // namespace tinkery::bowcraft
