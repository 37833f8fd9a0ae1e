/*
 * Breaks script text into words, values and blocks for the code that scans and edits it. The small
 * readers give views into the caller's buffer, so a result lasts no longer than that text.
 * findBlock and endOfLastContent give offsets counted from the start of the text they are handed.
 */
#include "serverscripts/script_text.h"

#include <algorithm>

namespace tinkery::serverscripts {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

SectionLine parseSectionLine(std::string_view line) {
  // Drops the '[' that the caller has checked for; an empty line must not come here.
  line.remove_prefix(1);
  const std::size_t close = line.find(']');
  if (close != std::string_view::npos) line = line.substr(0, close);
  auto nextWord = [&line] {
    while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
    std::size_t length = 0;
    while (length < line.size() && !isSpace(line[length])) ++length;
    const std::string_view word = line.substr(0, length);
    line.remove_prefix(length);
    return word;
  };
  // Each call of nextWord eats from `line`, so the kind has to be taken before the name.
  const std::string_view kind = nextWord();
  return {kind, nextWord()};
}

std::string lowered(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = foldCase(c);
  return result;
}

std::string_view lineEndOf(std::string_view text) {
  const std::size_t feed = text.find('\n');
  // A feed at offset 0 has no byte before it to look at, and counts as a bare LF.
  if (feed == std::string_view::npos || (feed > 0 && text[feed - 1] == '\r')) return "\r\n";
  return "\n";
}

bool isBlank(std::string_view text) { return std::all_of(text.begin(), text.end(), isSpace); }

std::optional<std::string_view> keyValue(std::string_view line, std::string_view key) {
  while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
  if (line.size() < key.size() || !equalsIgnoringCase(line.substr(0, key.size()), key)) {
    return std::nullopt;
  }
  line.remove_prefix(key.size());
  while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
  // The '=' must follow the key at once or after spaces, which turns away longer keys that start
  // the same: "ONE=1" is no "ON".
  if (line.empty() || line.front() != '=') return std::nullopt;
  line.remove_prefix(1);
  // A trailing comment is cut before trimming, so "RESOURCES = 5 mr_Fire // rare" gives "5
  // mr_Fire". "KEY=" gives an empty value, which is not the same as nothing.
  const std::size_t comment = line.find("//");
  if (comment != std::string_view::npos) line = line.substr(0, comment);
  return trimmed(line);
}

std::string_view firstWord(std::string_view text) {
  std::size_t length = 0;
  while (length < text.size() && !isLineSpace(text[length]) && text[length] != '\r' &&
         text[length] != ',') {
    ++length;
  }
  return text.substr(0, length);
}

std::string_view takeListWord(std::string_view& rest) {
  while (!rest.empty() && (isLineSpace(rest.front()) || rest.front() == ',')) {
    rest.remove_prefix(1);
  }
  const std::string_view word = firstWord(rest);
  // At least one byte goes when any is left, even if the word is empty, so a caller looping until
  // `rest` is empty comes to an end.
  rest.remove_prefix(std::min(rest.size(), std::max<std::size_t>(word.size(), 1)));
  return word;
}

std::optional<Block> findBlock(std::string_view text, std::string_view kind,
                               std::string_view name) {
  std::optional<Block> found;
  bool inFound = false;
  const std::size_t ended = walkScript(text, [&](const ScriptLine& line) {
    if (!line.opensSection) return true;
    if (inFound) {
      found->end = line.at.begin;
      inFound = false;
    }
    if (equalsIgnoringCase(line.section.kind, kind) &&
        equalsIgnoringCase(line.section.name, name)) {
      // A later section of the same kind and name replaces the earlier find; its end is
      // provisional until the next section line or the end of the walk.
      found = Block{line.at.begin, text.size()};
      inFound = true;
    }
    return true;
  });
  if (inFound) found->end = ended;
  return found;
}

std::size_t endOfLastContent(std::string_view text, Block block) {
  std::size_t last = block.begin;
  // The text is cut at the block's end but not at its begin, so the offsets still count from the
  // start of `text`. A block of blank lines gives block.begin.
  walkLines(text.substr(0, block.end), block.begin, 1, [&last](const TextLine& line) {
    if (!isBlank(line.text)) last = line.at.end;
    return true;
  });
  return last;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

}  // namespace tinkery::serverscripts
