#include "serversets/set_files.h"

#include <algorithm>
#include <array>

#include "bowcraft/bowcraft.h"
#include "smithing/smithing.h"

namespace tinkery::serverscripts {

namespace {

using smithing::kItemPrefix;

constexpr auto kFileRules = std::to_array<FileRule>({
    {smithing::kWeaponsFile,
     smithing::kWeaponsHeader,
     SetKind::metal,
     0,
     {kItemPrefix, smithing::WeaponCatalog.front().itemSuffix},
     {kItemPrefix, smithing::WeaponCatalog.back().itemSuffix},
     Ending::sameTrailer,
     ""},
    {smithing::kArmorsFile,
     smithing::kArmorsHeader,
     SetKind::metal,
     0,
     {kItemPrefix, smithing::ArmorCatalog.front().itemSuffix},
     {kItemPrefix, smithing::ArmorCatalog.back().itemSuffix},
     Ending::sameTrailer,
     ""},
    {smithing::kOresFile,
     smithing::kOreHeader,
     SetKind::metal,
     0,
     {smithing::kOrePrefix, ""},
     {smithing::kRegionResourcePrefix, ""},
     Ending::regionRegen,
     ""},
    {smithing::kIngotsFile,
     smithing::kIngotsHeader,
     SetKind::metal,
     0,
     {smithing::kIngotPrefix, ""},
     {smithing::kIngotPrefix, ""},
     Ending::colorLine,
     ""},
    // The armor menu's own menu follows the shared one; with the weapons,
    // the weapon menus end the file (lastBlockOf).
    {smithing::kSkillMenuFile,
     smithing::kArmorMenusHeader,
     SetKind::metal,
     1,
     {smithing::kArmorMenuPrefix, ""},
     {smithing::kArmorMenuPrefix, ""},
     Ending::fourSpaces,
     smithing::ArmorMenuOrder.back()},
    {smithing::kWeaponsFile,
     bowcraft::kBowsHeader,
     SetKind::wood,
     0,
     {kItemPrefix, bowcraft::BowCatalog.front().itemSuffix},
     {kItemPrefix, bowcraft::BowCatalog.back().itemSuffix},
     Ending::sameTrailer,
     ""},
    // The bow menu names the word first in its first make entry.
    {smithing::kSkillMenuFile,
     bowcraft::kBowMenuHeader,
     SetKind::wood,
     -1,
     {kItemPrefix, bowcraft::BowMenuOrder.front()},
     {bowcraft::kColoredBowsMenu, "", false},
     Ending::oneSpace,
     bowcraft::BowMenuOrder.back()},
    {smithing::kOresFile,
     bowcraft::kLogsHeader,
     SetKind::wood,
     0,
     {bowcraft::kLogPrefix, ""},
     {smithing::kRegionResourcePrefix, ""},
     Ending::regionRegen,
     ""},
});

// Each kind has each file once: a file's name and kind pick its rule.
constexpr bool onePerFile() {
  for (std::size_t i = 0; i < kFileRules.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (kFileRules[i].fileName == kFileRules[j].fileName &&
          kFileRules[i].kind == kFileRules[j].kind) {
        return false;
      }
    }
  }
  return true;
}
static_assert(onePerFile());
// The shared menus come before the set's own in the menu files.
static_assert(smithing::kSharedMenus.front() == smithing::kColoredArmorMenu);
static_assert(bowcraft::kSharedMenus.back() == bowcraft::kColoredBowsMenu);

// The last block of `file`: a metal set's menu file ends with the weapon
// menus when it has them.
struct LastBlock {
  std::string name;
  Ending ending;
  std::string_view item;
};

LastBlock lastBlockOf(const SetFile& file, bool weapons) {
  const FileRule& rule = *file.rule;
  if (rule.ending == Ending::fourSpaces && weapons) {
    return {NamePattern{smithing::kWeaponMenuPrefix, ""}.nameFor(file.word), Ending::oneSpace,
            smithing::WeaponMenuOrder.back()};
  }
  return {rule.last.nameFor(file.word), rule.ending, rule.lastItem};
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string crlf(std::string_view line) { return "\r\n" + std::string(line) + "\r\n"; }

// From the creation trigger line of a section to its end.
std::string_view trailerOf(std::string_view bytes, const SectionAt& section) {
  const std::string_view block = bytes.substr(section.begin, section.end - section.begin);
  const std::size_t on = block.find(crlf(script::kCreateTrigger));
  return on == std::string_view::npos ? std::string_view() : block.substr(on);
}

}  // namespace

std::string NamePattern::nameFor(std::string_view word) const {
  std::string name(prefix);
  if (!withWord) return name;
  name += word;
  if (!item.empty()) name.append("_").append(item);
  return name;
}

std::optional<std::string> NamePattern::wordIn(std::string_view name) const {
  std::string suffix;
  if (!item.empty()) suffix.append("_").append(item);
  if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
      !endsWith(name, suffix)) {
    return std::nullopt;
  }
  return std::string(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

std::span<const FileRule> fileRules() { return kFileRules; }

std::vector<std::string_view> setFileNames() {
  std::vector<std::string_view> names;
  for (const FileRule& rule : kFileRules) {
    if (std::find(names.begin(), names.end(), rule.fileName) == names.end()) {
      names.push_back(rule.fileName);
    }
  }
  return names;
}

bool isSharedMenu(SetKind kind, std::string_view name) {
  if (kind == SetKind::metal) {
    const auto& menus = smithing::kSharedMenus;
    return std::find(menus.begin(), menus.end(), name) != menus.end();
  }
  const auto& menus = bowcraft::kSharedMenus;
  return std::find(menus.begin(), menus.end(), name) != menus.end();
}

const FileRule* ruleFor(std::string_view fileName, std::string_view firstLine) {
  const FileRule* found = nullptr;
  for (const FileRule& rule : kFileRules) {
    if (rule.fileName == fileName && script::headerLineText(rule.header) == firstLine) {
      found = &rule;
    }
  }
  return found;
}

std::string noRuleReason(std::string_view place, std::string_view bytes) {
  // A run that could not write a file (a full disk, say) leaves it empty.
  if (bytes.empty()) {
    return std::string(place) +
           " is empty, where tinkery writes a whole file: run tinkery again to write the set anew";
  }
  return std::string(place) +
         " is not a file that tinkery wrote: its first line is not a tinkery header line";
}

const FileRule* ruleOfHeader(std::string_view line) {
  // Piece by piece, as script::headerLineText puts it together.
  auto take = [&line](std::string_view piece) {
    if (line.substr(0, piece.size()) != piece) return false;
    line.remove_prefix(piece.size());
    return true;
  };
  if (!take(script::kHeaderStart)) return nullptr;
  const std::string_view rest = line;
  for (const FileRule& rule : kFileRules) {
    line = rest;
    if (take(rule.header.kind) && take(script::kHeaderBeforeVersion) && take(rule.header.version) &&
        line == script::kHeaderEnd) {
      return &rule;
    }
  }
  return nullptr;
}

bool isSetHeader(std::string_view line) { return ruleOfHeader(line) != nullptr; }

std::vector<SectionAt> sectionsOf(const SetFile& file) {
  const std::string_view bytes = file.bytes;
  const bool menuFile = file.rule->fileName == smithing::kSkillMenuFile;
  std::vector<SectionAt> sections;
  walkLines(bytes, 0, 1, [&](const TextLine& line) {
    const bool opens = opensSection(line.text);
    if (!sections.empty() && sections.back().end == bytes.size() &&
        (opens || (menuFile && line.text.substr(0, 2) == "//"))) {
      sections.back().end = line.at.begin;
    }
    if (opens) {
      const SectionLine section = parseSectionLine(line.text);
      sections.push_back({section.kind, section.name, line.number, line.at.begin, bytes.size()});
    }
    return true;
  });
  return sections;
}

std::optional<std::string> wordOf(const SetFile& file) {
  const FileRule& rule = *file.rule;
  if (rule.wordSection < 0) {
    std::optional<std::string> word;
    walkLines(file.bytes, 0, 1, [&](const TextLine& line) {
      const auto value = keyValue(line.text, "MAKEITEM");
      if (value) word = rule.word.wordIn(*value);
      return !value;
    });
    return word;
  }
  const auto index = static_cast<std::size_t>(rule.wordSection);
  if (file.sections.size() <= index) return std::nullopt;
  return rule.word.wordIn(file.sections[index].name);
}

bool hasWeaponMenus(const SetFile& menus) {
  return std::any_of(menus.sections.begin(), menus.sections.end(),
                     [](const SectionAt& s) { return s.name == smithing::kBlacksmithMenu; });
}

std::string cutReason(const SetFile& file, bool weapons) {
  const std::string_view bytes = file.bytes;
  if (!endsWith(bytes, "\n")) return "its last line has no line end";
  const LastBlock last = lastBlockOf(file, weapons);
  std::string expected = "it does not end with its last block, " + last.name;
  if (file.sections.empty() || file.sections.back().name != last.name) return expected;
  const SectionAt& section = file.sections.back();
  const std::string makeEntry =
      "\r\nMAKEITEM=" + smithing::craftedItemId(file.word, last.item) + "\r\n";
  bool whole = false;
  switch (last.ending) {
    case Ending::sameTrailer: {
      const std::string_view first = trailerOf(bytes, file.sections.front());
      whole = file.sections.size() > 1 && !first.empty() && trailerOf(bytes, section) == first;
      break;
    }
    case Ending::regionRegen:
      whole = endsWith(bytes, crlf(smithing::kRegenLine));
      break;
    case Ending::colorLine: {
      const std::size_t lastLine = bytes.rfind('\n', bytes.size() - 2);
      whole = lastLine != std::string_view::npos && bytes.substr(lastLine + 1, 6) == "COLOR=" &&
              bytes.find(crlf(script::kCreateTrigger), section.begin) != std::string_view::npos;
      break;
    }
    case Ending::fourSpaces:
      whole = endsWith(bytes, makeEntry + " \r\n \r\n \r\n \r\n");
      break;
    case Ending::oneSpace:
      whole = endsWith(bytes, makeEntry + " \r\n");
      break;
  }
  return whole ? "" : expected;
}

namespace {

// The set's file on the server, read as the last file of its kind, whose
// ending it has.
SetFile ownFileOf(SetKind kind, std::string_view word, std::string_view bytes) {
  SetFile file;
  for (const FileRule& rule : kFileRules) {
    if (rule.kind == kind) file.rule = &rule;
  }
  file.bytes = std::string(bytes);
  file.word = std::string(word);
  file.sections = sectionsOf(file);
  return file;
}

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

std::string ownFileCutReason(SetKind kind, std::string_view word, bool weapons,
                             std::string_view bytes) {
  return cutReason(ownFileOf(kind, word, bytes), weapons);
}

std::vector<std::string> identifiersFor(SetKind kind, std::string_view word, bool weapons) {
  std::vector<std::string> ids;
  auto add = [&ids](const std::string& id) { ids.push_back(lowered(id)); };
  if (kind == SetKind::wood) {
    for (const auto& bow : bowcraft::BowCatalog) add(smithing::craftedItemId(word, bow.itemSuffix));
    add(bowcraft::logId(word));
  } else {
    for (const auto& row : smithing::ArmorCatalog)
      add(smithing::craftedItemId(word, row.itemSuffix));
    if (weapons) {
      for (const auto& row : smithing::WeaponCatalog) {
        add(smithing::craftedItemId(word, row.itemSuffix));
      }
      add(std::string(smithing::kWeaponMenuPrefix) + std::string(word));
    }
    add(smithing::oreId(word));
    add(smithing::ingotId(word));
    add(std::string(smithing::kArmorMenuPrefix) + std::string(word));
  }
  add(smithing::regionResourceId(word));
  return ids;
}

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
