// Whether a file of a set is whole: it ends as its last block ends, or
// tells where it was cut.
#include <string>
#include <string_view>

#include "serversets/set_files.h"
#include "smithing/smithing.h"

namespace tinkery::serverscripts {

namespace {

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

std::string crlf(std::string_view line) { return "\r\n" + std::string(line) + "\r\n"; }

// From the creation trigger line of a section to its end.
std::string_view trailerOf(std::string_view bytes, const SectionAt& section) {
  const std::string_view block = bytes.substr(section.begin, section.end - section.begin);
  const std::size_t on = block.find(crlf(script::kCreateTrigger));
  return on == std::string_view::npos ? std::string_view() : block.substr(on);
}

}  // namespace

std::string cutReason(const SetFile& file, bool weapons) {
  const std::string_view bytes = file.bytes;
  if (!bytes.ends_with("\n")) return "its last line has no line end";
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
      whole = bytes.ends_with(crlf(smithing::kRegenLine));
      break;
    case Ending::colorLine: {
      const std::size_t lastLine = bytes.rfind('\n', bytes.size() - 2);
      whole = lastLine != std::string_view::npos && bytes.substr(lastLine + 1, 6) == "COLOR=" &&
              bytes.find(crlf(script::kCreateTrigger), section.begin) != std::string_view::npos;
      break;
    }
    case Ending::fourSpaces:
      whole = bytes.ends_with(makeEntry + " \r\n \r\n \r\n \r\n");
      break;
    case Ending::oneSpace:
      whole = bytes.ends_with(makeEntry + " \r\n");
      break;
  }
  return whole ? "" : expected;
}

std::string ownFileCutReason(SetKind kind, std::string_view word, bool weapons,
                             std::string_view bytes) {
  return cutReason(ownFileOf(kind, word, bytes), weapons);
}

}  // namespace tinkery::serverscripts
