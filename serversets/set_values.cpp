// The values that tinkery writes as numbers from the answers, as a set's
// files hold them: each line (numberLinesOf), and each value once, by the
// group it belongs to (valuesOf).
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "bowcraft/bowcraft.h"
#include "serversets/set_files.h"
#include "smithing/smithing.h"

namespace tinkery::serverscripts {

namespace {

void addOnce(std::vector<std::string>& values, std::string_view value) {
  if (std::find(values.begin(), values.end(), value) == values.end()) values.emplace_back(value);
}

// How the server reads the value of a key that tinkery writes numbers on.
enum class Parts {
  whole,  // one number: "80"
  range,  // numbers between commas: "20,45", "98.4,100.0"
  skill,  // a skill and its number: "BLACKSMITHING 91.2", "91.2 BOWCRAFT"
};

// A key that tinkery writes numbers on, and the sections it does so in.
struct NumberKey {
  std::string_view key;
  Parts parts;
  std::string_view sectionKind;
  std::string_view namePrefix;  // of the sections' names; "" for any
};

constexpr std::string_view kRegionResourceSection = "REGIONRESOURCE";
constexpr NumberKey kNumberKeys[] = {
    {"ARMOR", Parts::whole, script::kItemSection, ""},
    {"COLOR", Parts::whole, script::kItemSection, ""},
    {"HITPOINTS", Parts::whole, script::kItemSection, ""},
    {"DAM", Parts::range, script::kItemSection, ""},
    {"SKILLMAKE", Parts::skill, script::kItemSection, ""},
    // The ore's TDATA1= names its ingot; the ingot's is the harvest skill.
    {"TDATA1", Parts::whole, script::kItemSection, smithing::kIngotPrefix},
    {"SKILL", Parts::range, kRegionResourceSection, ""},
    {"SKILL_LO", Parts::whole, kRegionResourceSection, ""},
};

// The number of a SKILLMAKE= value: a metal set writes the skill first
// ("BLACKSMITHING 91.2", "MINING 98.4"), a wood set last ("91.2 BOWCRAFT").
std::string_view skillNumber(std::string_view value, SetKind kind) {
  const std::size_t space = value.find(' ');
  if (space == std::string_view::npos) return value;
  return trimmed(kind == SetKind::metal ? value.substr(space + 1) : value.substr(0, space));
}

std::vector<std::string> partsOf(std::string_view value, Parts parts, SetKind kind) {
  if (parts == Parts::whole) return {std::string(value)};
  if (parts == Parts::skill) return {std::string(skillNumber(value, kind))};
  std::vector<std::string> numbers;
  for (std::size_t at = 0; at <= value.size();) {
    const std::size_t comma = std::min(value.find(',', at), value.size());
    if (comma > at) numbers.emplace_back(trimmed(value.substr(at, comma - at)));
    at = comma + 1;
  }
  return numbers;
}

// Calls visit(section, key, value, line number) for each line of `file`
// that numberLinesOf gives.
template <typename Visit>
void forEachNumberLine(const SetFile& file, Visit&& visit) {
  const std::string_view bytes = file.bytes;
  for (const SectionAt& section : file.sections) {
    std::vector<const NumberKey*> keys;  // those the section holds, until their line is read
    for (const NumberKey& key : kNumberKeys) {
      if (equalsIgnoringCase(section.kind, key.sectionKind) &&
          section.name.substr(0, key.namePrefix.size()) == key.namePrefix) {
        keys.push_back(&key);
      }
    }
    if (keys.empty()) continue;
    walkLines(bytes.substr(0, section.end), section.begin, section.lineNumber,
              [&](const TextLine& line) {
                for (const NumberKey*& key : keys) {
                  if (key == nullptr) continue;
                  if (auto value = keyValue(line.text, key->key)) {
                    visit(section, *key, *value, line.number);
                    key = nullptr;
                    break;
                  }
                }
                return true;
              });
  }
}

constexpr std::array<std::string_view, 3> kTierNames = {"platemail", "chainmail", "ringmail"};

}  // namespace

std::vector<NumberLine> numberLinesOf(const SetFile& file) {
  std::vector<NumberLine> lines;
  forEachNumberLine(file, [&](const SectionAt&, const NumberKey& key, std::string_view value,
                              std::size_t number) {
    lines.push_back({std::string(key.key), std::string(value),
                     partsOf(value, key.parts, file.rule->kind),
                     file.place + ":" + std::to_string(number)});
  });
  return lines;
}

SetValues valuesOf(SetKind kind, std::string_view word, std::string_view bytes) {
  const SetFile file = ownFileOf(kind, word, bytes);
  SetValues values;
  // Each crafted item's group (-1: a metal set's weapon, whose tier still
  // picks its group), by its section name.
  struct Item {
    std::string name;
    int group;
    bool weapon;
  };
  std::vector<Item> items;
  if (kind == SetKind::metal) {
    for (std::string_view tier : kTierNames)
      values.groups.push_back({std::string(tier), {}, {}, {}});
    for (const auto& row : smithing::ArmorCatalog) {
      items.push_back(
          {smithing::craftedItemId(word, row.itemSuffix), static_cast<int>(row.tier), false});
    }
    for (const auto& row : smithing::WeaponCatalog) {
      items.push_back(
          {smithing::craftedItemId(word, row.itemSuffix), static_cast<int>(row.tier), true});
    }
  } else {
    for (const auto& bow : bowcraft::BowCatalog) {
      values.groups.push_back({lowered(trimmed(bow.nameText)), {}, {}, {}});
      items.push_back({smithing::craftedItemId(word, bow.itemSuffix),
                       static_cast<int>(values.groups.size()) - 1, false});
    }
  }
  forEachNumberLine(file, [&](const SectionAt& section, const NumberKey& key,
                              std::string_view value, std::size_t) {
    if (key.key == "SKILL") {
      addOnce(values.harvestSkill, value);
      return;
    }
    if (key.key == "COLOR") {
      addOnce(values.colors, value);
      return;
    }
    const auto item = std::find_if(items.begin(), items.end(), [&section](const Item& each) {
      return each.name == section.name;
    });
    if (item == items.end()) return;
    ValueGroup& group = values.groups[static_cast<std::size_t>(item->group)];
    if (key.key == "SKILLMAKE") {
      addOnce(group.skills, skillNumber(value, kind));
    } else if (key.key == "ARMOR") {
      addOnce(group.defenses, value);
    } else if (key.key == "HITPOINTS") {
      addOnce(values.hitpoints, value);
    } else if (key.key == "DAM") {
      if (item->weapon) {
        values.weaponDamage.emplace_back(value);
      } else {
        addOnce(group.damages, value);
      }
    }
  });
  return values;
}

}  // namespace tinkery::serverscripts
