// The answers of a run: the records the two dialogues fill, one field an
// answer, in the order they are asked. The generators read these records
// and nothing else of the console.
#ifndef TINKERY_DIALOGUE_ANSWERS_H_
#define TINKERY_DIALOGUE_ANSWERS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace tinkery::dialogue {

// One word: 1 to kMaxWordLength bytes, none of them white space. Empty only
// when its answer was never read.
using TextAnswer = std::string;
inline constexpr std::size_t kMaxWordLength = 51;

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
