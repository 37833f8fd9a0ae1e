/*
 * Runs the question-and-answer dialogues that gather what a smithing or bowcraft generation needs.
 * Each question is a prompt followed at once by the read that fills one field, so answers are told
 * apart by their order alone. The two parameter functions build a fresh struct and return it,
 * while the damage question for smithing fills a struct the caller already has. What the console's
 * reads return is not looked at here.
 */
#include "dialogue/dialogue.h"

#include "dialogue/version.h"

namespace tinkery::dialogue {

SmithingParameters askSmithingParameters(Console& console) {
  SmithingParameters p;
  // kVersion is a string_view, which operator+ does not join to a string literal, so it is made a
  // std::string first.
  console.printLine("##Tinkery " + std::string(kVersion) + " BLACKSMITHY ARMOR Generation##");
  console.prompt("Enter name of armor[Ex : Fire](no spaces): ");
  console.readWord(p.materialName);
  console.prompt("Enter skill to make((PLATEMAIL))[Ex : 91.2](no spaces):");
  console.readWord(p.makeSkillPlate);
  console.prompt("Enter skill to make((CHAINMAIL))[Ex : 81.2](no spaces):");
  console.readWord(p.makeSkillChain);
  console.prompt("Enter skill to make((RINGMAIL))[Ex : 71.2](no spaces):");
  console.readWord(p.makeSkillRing);
  console.prompt("Enter armor defense((PLATEMAIL))[Ex : 80](no spaces):");
  console.readWord(p.defensePlate);
  console.prompt("Enter armor defense((CHAINMAIL))[Ex : 60](no spaces):");
  console.readWord(p.defenseChain);
  console.prompt("Enter armor defense((RINGMAIL))[Ex : 40](no spaces):");
  console.readWord(p.defenseRing);
  console.prompt("Enter armor color(no spaces):");
  console.readWord(p.color);
  console.prompt("Enter armor hitpoints[Ex : 120](no spaces):");
  console.readWord(p.hitpoints);
  console.prompt("Enter ore skill to mine[Ex : 98.4](no spaces):");
  console.readWord(p.harvestSkill);
  // Nothing here acts on this answer: maxDamage still holds what SmithingParameters started with
  // on return, and filling it takes a later call of askSmithingMaxDamage.
  console.prompt("Include weapons?[1 for yes, 0 for no]:");
  console.readInteger(p.includeWeapons);
  return p;
}

// Sets maxDamage alone and leaves the other answers as they were, so it can follow
// askSmithingParameters on the same struct.
void askSmithingMaxDamage(Console& console, SmithingParameters& parameters) {
  console.prompt(
      "Highiest Weapon damage[Ex: 60, normal iron is 48-must be more than "
      "48](no spaces):");
  console.readInteger(parameters.maxDamage);
}

BowcraftParameters askBowcraftParameters(Console& console) {
  BowcraftParameters p;
  console.printLine("##Tinkery " + std::string(kVersion) + " BOWCRAFT Generation##");
  console.prompt("Enter name of Bow/Xbow[Ex : Lightning](no spaces): ");
  console.readWord(p.materialName);
  console.prompt("Enter skill to make((Bow))[Ex : 91.2](no spaces):");
  console.readWord(p.makeSkillBow);
  console.prompt("Enter skill to make((Crossbow))[Ex : 81.2](no spaces):");
  console.readWord(p.makeSkillCrossbow);
  console.prompt("Enter skill to make((Heavy Crossbow))[Ex : 71.2](no spaces):");
  console.readWord(p.makeSkillHeavyCrossbow);
  console.prompt("Enter color(no spaces):");
  console.readWord(p.color);
  console.prompt("Enter weapon hitpoints[Ex : 120](no spaces):");
  console.readWord(p.hitpoints);
  console.prompt("Enter log skill to harvest[Ex : 98.4](no spaces):");
  console.readWord(p.harvestSkill);
  // Unlike smithing, the damage is asked in the same run of questions, with no yes or no before
  // it, so one call fills the whole dialogue.
  console.prompt(
      "Highiest Weapon damage[Ex: 65, normal wood is 43-must be more than "
      "43](no spaces):");
  console.readInteger(p.maxDamage);
  return p;
}

}  // namespace tinkery::dialogue
