// The answers of a run: the records the two dialogues fill, one field an
// answer, in the order they are asked. The generators read these records
// and nothing else of the console.
#ifndef TINKERY_DIALOGUE_ANSWERS_H_
#define TINKERY_DIALOGUE_ANSWERS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tinkery::dialogue {

// One word: 1 to kMaxWordLength bytes, none of them white space. Empty only
// when its answer was never read.
using TextAnswer = std::string;
inline constexpr std::size_t kMaxWordLength = 51;

// The server's rule for a number, as it reads the answers that the set
// writes as numbers (a skill, a defense, a color, the hitpoints): decimal
// digits, with a '-' before them or one '.' between them or both, or
// hexadecimal digits after a leading 0 (0481 is hue 1153). Anything else it
// reads as a name, which only a [DEFNAME] of the server's files can define.
constexpr bool isNumber(std::string_view text) {
  const auto digitsOnly = [](std::string_view part, bool hexadecimal) {
    if (part.empty()) return false;
    for (const char c : part) {
      const bool hexLetter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!(c >= '0' && c <= '9') && !(hexadecimal && hexLetter)) return false;
    }
    return true;
  };
  if (text.starts_with('0') && digitsOnly(text, true)) return true;
  if (text.starts_with('-')) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos) return digitsOnly(text, false);
  return digitsOnly(text.substr(0, point), false) && digitsOnly(text.substr(point + 1), false);
}

static_assert(isNumber("91.2") && isNumber("0481") && isNumber("0ff") && isNumber("-5") &&
              !isNumber("eighty") && !isNumber("color_red1") && !isNumber("ff") &&
              !isNumber("1.2.3") && !isNumber(".5") && !isNumber("5.") && !isNumber("0x1f") &&
              isNumber("-0.5") && !isNumber("-0ff") && !isNumber("-") && !isNumber(""));

// The damage of the normal iron and wood weapons, which the damage prompts
// ask an answer to pass.
inline constexpr std::int32_t kIronDamage = 48;
inline constexpr std::int32_t kWoodDamage = 43;

struct SmithingParameters {
  TextAnswer materialName;
  TextAnswer makeSkillPlate;
  TextAnswer makeSkillChain;
  TextAnswer makeSkillRing;
  TextAnswer defensePlate;
  TextAnswer defenseChain;
  TextAnswer defenseRing;
  TextAnswer color;
  TextAnswer hitpoints;
  TextAnswer harvestSkill;
  std::int32_t includeWeapons = 0;  // exactly 1 means weapons
  std::int32_t maxDamage = 0;       // asked only when weapons are included

  bool includesWeapons() const { return includeWeapons == 1; }
};

struct BowcraftParameters {
  TextAnswer materialName;
  TextAnswer makeSkillBow;
  TextAnswer makeSkillCrossbow;
  TextAnswer makeSkillHeavyCrossbow;
  TextAnswer color;
  TextAnswer hitpoints;
  TextAnswer harvestSkill;
  std::int32_t maxDamage = 0;
};

}  // namespace tinkery::dialogue

#endif  // TINKERY_DIALOGUE_ANSWERS_H_
