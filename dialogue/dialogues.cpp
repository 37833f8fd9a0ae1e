/*
 * Asks the questions of the two dialogues in a fixed order and fills one record for each. Every
 * question goes through a small helper that sets the prompt, reads, and then warns from what the
 * console remembers of that read, so the warnings must come before the next read. No question is
 * asked twice: a doubtful answer stays in its field, and once the input has ended or stopped the
 * remaining prompts are still printed while their fields keep their defaults.
 */
#include "dialogue/dialogue.h"

#include "dialogue/version.h"

namespace tinkery::dialogue {
namespace {

// Each ask prints its prompt, reads its answer and warns of an answer that
// the set cannot use as the administrator meant it; the answer is kept as
// typed all the same.

void askWord(Console& console, std::string_view prompt, TextAnswer& field) {
  console.prompt(prompt);
  console.readWord(field);
  // Told before any warning about the answer itself. If the name is typed as "Dark Fire", "Dark"
  // becomes the name and "Fire" is read by the next prompt, where this warns of the shared line
  // and askNumberWord then warns that "Fire" is no number.
  console.warnIfLineShared();
}

// A word that the set writes where the server reads a number.
void askNumberWord(Console& console, std::string_view prompt, TextAnswer& field) {
  askWord(console, prompt, field);
  // An empty last answer means that the read took nothing, so there is no word to warn about.
  if (!console.lastAnswer().empty() && !isNumber(console.lastAnswer())) {
    console.warnOfAnswer(
        "is no number; the server reads it as an undefined symbol unless a [DEFNAME] defines it");
  }
}

void askInteger(Console& console, std::string_view prompt, std::int32_t& value) {
  console.prompt(prompt);
  console.readInteger(value);
  console.warnIfLineShared();
}

// Any answer but exactly 1 leaves the weapons out.
void askIncludeWeapons(Console& console, std::int32_t& value) {
  askInteger(console, "Include weapons?[1 for yes, 0 for no]:", value);
  // With nothing read, the value is still the 0 it began with, which means no weapons.
  if (console.lastAnswer().empty()) return;
  // An answer without digits, such as "yes", is stored as 0, so the value alone would pass for a
  // proper no; the digit flag tells them apart. An answer of 2 is caught by the range test.
  if (console.lastAnswerHeldNoDigit() || (value != 0 && value != 1)) {
    console.warnOfAnswer("is neither 0 nor 1; it is taken as no");
  }
}

void askDamage(Console& console, std::string_view prompt, std::int32_t& value) {
  askInteger(console, prompt, value);
  // No test for an empty answer is needed, since each read clears the flag before it looks for
  // input.
  if (console.lastAnswerHeldNoDigit()) console.warnOfAnswer("is no number; it is taken as 0");
}

}  // namespace

SmithingParameters askSmithingParameters(Console& console) {
  SmithingParameters p;
  console.printLine("##Tinkery " + std::string(kVersion) + " BLACKSMITHY ARMOR Generation##");
  askWord(console, "Enter name of armor[Ex : Fire](no spaces): ", p.materialName);
  askNumberWord(console,
                "Enter skill to make((PLATEMAIL))[Ex : 91.2](no spaces):", p.makeSkillPlate);
  askNumberWord(console,
                "Enter skill to make((CHAINMAIL))[Ex : 81.2](no spaces):", p.makeSkillChain);
  askNumberWord(console, "Enter skill to make((RINGMAIL))[Ex : 71.2](no spaces):", p.makeSkillRing);
  askNumberWord(console, "Enter armor defense((PLATEMAIL))[Ex : 80](no spaces):", p.defensePlate);
  askNumberWord(console, "Enter armor defense((CHAINMAIL))[Ex : 60](no spaces):", p.defenseChain);
  askNumberWord(console, "Enter armor defense((RINGMAIL))[Ex : 40](no spaces):", p.defenseRing);
  askNumberWord(console, "Enter armor color(no spaces):", p.color);
  askNumberWord(console, "Enter armor hitpoints[Ex : 120](no spaces):", p.hitpoints);
  askNumberWord(console, "Enter ore skill to mine[Ex : 98.4](no spaces):", p.harvestSkill);
  // This is the only integer asked here. An answer without digits stops the input, so a later
  // askSmithingMaxDamage would read nothing and leave maxDamage as it was.
  askIncludeWeapons(console, p.includeWeapons);
  return p;
}

// Kept apart from the other questions so that the caller can look at includeWeapons first and ask
// this only when weapons are wanted.
void askSmithingMaxDamage(Console& console, SmithingParameters& parameters) {
  askDamage(console,
            "Highiest Weapon damage[Ex: 60, normal iron is 48-must be more than 48](no spaces):",
            parameters.maxDamage);
}

BowcraftParameters askBowcraftParameters(Console& console) {
  BowcraftParameters p;
  console.printLine("##Tinkery " + std::string(kVersion) + " BOWCRAFT Generation##");
  askWord(console, "Enter name of Bow/Xbow[Ex : Lightning](no spaces): ", p.materialName);
  askNumberWord(console, "Enter skill to make((Bow))[Ex : 91.2](no spaces):", p.makeSkillBow);
  askNumberWord(console,
                "Enter skill to make((Crossbow))[Ex : 81.2](no spaces):", p.makeSkillCrossbow);
  askNumberWord(console, "Enter skill to make((Heavy Crossbow))[Ex : 71.2](no spaces):",
                p.makeSkillHeavyCrossbow);
  askNumberWord(console, "Enter color(no spaces):", p.color);
  askNumberWord(console, "Enter weapon hitpoints[Ex : 120](no spaces):", p.hitpoints);
  askNumberWord(console, "Enter log skill to harvest[Ex : 98.4](no spaces):", p.harvestSkill);
  // Asked in the same run of questions, as a bowcraft record has no weapons choice for it to
  // depend on.
  askDamage(console,
            "Highiest Weapon damage[Ex: 65, normal wood is 43-must be more than 43](no spaces):",
            p.maxDamage);
  return p;
}

}  // namespace tinkery::dialogue
