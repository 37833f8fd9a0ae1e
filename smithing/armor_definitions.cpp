/*
 * Turns each row of ArmorCatalog into one item section of the armor file, filled in from the run's
 * answers. A row fixes a piece's texts, weight, ingots and strength, while its tier picks which of
 * three make skills and three defenses it gets. Sections follow catalog order, so the first row
 * also decides the section line that kSetFileOpenings gives for this file.
 */
#include "smithing/smithing.h"

namespace tinkery::smithing {

using dialogue::SmithingParameters;
using script::ScriptFolder;
using script::ScriptWriter;

// The result refers into parameters, which must outlive it. Ring leaves the switch and shares the
// last return, so every path returns an answer.
const dialogue::TextAnswer& makeSkillOf(Tier tier, const SmithingParameters& parameters) {
  switch (tier) {
    case Tier::Plate:
      return parameters.makeSkillPlate;
    case Tier::Chain:
      return parameters.makeSkillChain;
    case Tier::Ring:
      break;
  }
  return parameters.makeSkillRing;
}

const dialogue::TextAnswer& defenseOf(Tier tier, const SmithingParameters& parameters) {
  switch (tier) {
    case Tier::Plate:
      return parameters.defensePlate;
    case Tier::Chain:
      return parameters.defenseChain;
    case Tier::Ring:
      break;
  }
  return parameters.defenseRing;
}

void writeArmorDefinitions(const SmithingParameters& p, ScriptFolder& folder) {
  ScriptWriter file(folder);
  file.open(kArmorsFile);
  file.writeHeaderLine(kArmorsHeader);
  file.writeSpaceLine();
  const std::string ingot = ingotId(p.materialName);
  for (const ArmorKind& kind : ArmorCatalog) {
    const std::string id = craftedItemId(p.materialName, kind.itemSuffix);
    script::writeItemOpening(file, id, std::string(kItemPrefix) + std::string(kind.itemSuffix));
    file.writeLine({"NAME=", p.materialName, kind.nameText});
    file.writeLine({"TYPE=", kind.type});
    file.writeLine({"RESOURCES=", std::to_string(kind.ingots), " ", ingot});
    file.writeLine({"WEIGHT=", std::to_string(kind.weight)});
    // The tier decides here, not the subsection: the kite shield stands under Shields like the
    // heater shield, yet takes the chain defense instead of the plate one.
    file.writeLine({"ARMOR=", defenseOf(kind.tier, p)});
    file.writeLine({"REQSTR=", std::to_string(kind.reqStr)});
    file.writeLine({"CATEGORY=Provisions - Armor"});
    file.writeLine({"SUBSECTION=", kind.subsection});
    file.writeLine({"DESCRIPTION=", p.materialName, kind.descriptionText});
    file.writeLine({"SKILLMAKE=BLACKSMITHING ", makeSkillOf(kind.tier, p)});
    script::writeCreationTrailer(file, p.color, p.hitpoints, "events-armors.ini");
  }
  file.close();
}

}  // namespace tinkery::smithing
