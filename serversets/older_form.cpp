#include "serversets/older_form.h"

#include <optional>
#include <string_view>

#include "servertree/script_text.h"

namespace tinkery::serverscripts {

namespace {

// A line of a block and its value.
struct KeyLine {
  Line at;
  std::string value;
};

// The KEY_LO= and KEY_HI= lines of `section` written as one KEY= line;
// the line written, or nothing.
std::optional<std::string> mendPair(std::string& bytes, const SectionAt& section,
                                    const std::string& key) {
  std::optional<KeyLine> lo;
  std::optional<KeyLine> hi;
  walkLines(std::string_view(bytes).substr(0, section.end), section.begin, 1,
            [&](const TextLine& line) {
              if (auto value = keyValue(line.text, key + "_LO"))
                lo = {line.at, std::string(*value)};
              if (auto value = keyValue(line.text, key + "_HI"))
                hi = {line.at, std::string(*value)};
              return true;
            });
  if (!lo || !hi) return std::nullopt;
  const std::string range = key + "=" + lo->value + "," + hi->value;
  // The later line first, so that the earlier one's offsets hold.
  if (hi->at.begin > lo->at.begin) {
    bytes.erase(hi->at.begin, hi->at.end - hi->at.begin);
    bytes.replace(lo->at.begin, lo->at.textEnd - lo->at.begin, range);
  } else {
    bytes.replace(lo->at.begin, lo->at.textEnd - lo->at.begin, range);
    bytes.erase(hi->at.begin, hi->at.end - hi->at.begin);
  }
  return range;
}

}  // namespace

std::vector<std::string> mendRanges(SetFile& file) {
  std::vector<std::string> written;
  for (const char* key : {"SKILL", "AMOUNT"}) {
    for (std::size_t i = 0; i < file.sections.size(); ++i) {
      if (!equalsIgnoringCase(file.sections[i].kind, "REGIONRESOURCE")) continue;
      if (auto range = mendPair(file.bytes, file.sections[i], key)) {
        written.push_back(std::move(*range));
        file.sections = sectionsOf(file);
      }
    }
  }
  return written;
}

}  // namespace tinkery::serverscripts
