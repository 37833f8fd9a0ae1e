/*
 * Joins the file tables of the two kinds into one constant table of rules, and answers from it
 * which rule a file follows, where its sections lie and which word it holds. A SetFile is filled
 * in steps: its rule and bytes come first, sectionsOf cuts the bytes by them, and wordOf may then
 * look into the sections. ownFileOf takes the same steps for the tool's own file, except that the
 * caller gives the word.
 */
#include "serversets/set_files.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "bowcraft/bowcraft.h"
#include "smithing/smithing.h"

namespace tinkery::serverscripts {

namespace {

// A metal run's files, then a wood run's, each with its kind.
constexpr auto kFileRules = [] {
  std::array<FileRule, smithing::kSetFiles.size() + bowcraft::kSetFiles.size()> rules{};
  std::size_t at = 0;
  for (const script::SetFileLayout& file : smithing::kSetFiles) {
    rules[at++] = {file, SetKind::metal};
  }
  for (const script::SetFileLayout& file : bowcraft::kSetFiles) rules[at++] = {file, SetKind::wood};
  return rules;
}();

// Each kind has each file once: a file's name and kind pick its rule.
constexpr bool onePerFile() {
  // Each pair is compared once, the later row against those before it. The same name under two
  // kinds passes.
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

}  // namespace

std::span<const FileRule> fileRules() { return kFileRules; }

std::vector<std::string_view> setFileNames() {
  std::vector<std::string_view> names;
  for (const FileRule& rule : kFileRules) {
    // A name that both tables hold is listed once, at its first place, so a reader of a folder
    // does not read that file twice.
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

// The name alone does not decide, as a metal and a wood rule may share it; the header line must
// match too. The pointer leads into the constant table and stays valid.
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
    // On a line shorter than the piece, substr gives what there is, so the comparison fails
    // without reading past the end.
    if (line.substr(0, piece.size()) != piece) return false;
    line.remove_prefix(piece.size());
    return true;
  };
  if (!take(script::kHeaderStart)) return nullptr;
  const std::string_view rest = line;
  for (const FileRule& rule : kFileRules) {
    // A rule that fails halfway has already eaten part of the line, so each rule starts again from
    // the text after the common start.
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
    // An end equal to the size of the bytes marks a section as still open. With a menu file's
    // section at 40, a "//" line at 100 and the next section at 130, the first becomes 40 to 100;
    // at 130 it is closed already and keeps its end, so 100 to 130 belongs to no section.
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
  // A negative index means that no section name gives the word; the first MAKEITEM= value does.
  if (rule.wordSection < 0) {
    std::optional<std::string> word;
    walkLines(file.bytes, 0, 1, [&](const TextLine& line) {
      const auto value = keyValue(line.text, "MAKEITEM");
      if (value) word = rule.wordPattern().wordIn(*value);
      // Stops the walk at the first MAKEITEM= line, even when its value does not fit the pattern.
      return !value;
    });
    return word;
  }
  const auto index = static_cast<std::size_t>(rule.wordSection);
  // A file cut before that section gives no word, which oneSet reports as a cut file.
  if (file.sections.size() <= index) return std::nullopt;
  return rule.wordPattern().wordIn(file.sections[index].name);
}

bool hasWeaponMenus(const SetFile& menus) {
  return std::any_of(menus.sections.begin(), menus.sections.end(),
                     [](const SectionAt& s) { return s.name == smithing::kBlacksmithMenu; });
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

SetFile ownFileOf(SetKind kind, std::string_view word, std::string_view bytes) {
  SetFile file;
  for (const FileRule& rule : kFileRules) {
    // Running on to the end of the table leaves the last rule of the kind; stopping at the first
    // match would make cutReason test for another file's ending.
    if (rule.kind == kind) file.rule = &rule;
  }
  file.bytes = std::string(bytes);
  file.word = std::string(word);
  // Comes last because sectionsOf reads both the rule and the bytes.
  file.sections = sectionsOf(file);
  return file;
}

}  // namespace tinkery::serverscripts
