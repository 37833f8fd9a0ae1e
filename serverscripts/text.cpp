/*
 * Cuts script text into lines, section headers, key values and blocks, and derives a set's names
 * from its kind and word. The parsers return views or byte offsets into the caller's text, which
 * must therefore outlive the results. findBlock and endOfLastContent step through the text with
 * lineAt, going on from each line's end.
 */
#include <cstring>
#include <system_error>

#include "serverscripts/serverscripts.h"

namespace tinkery::serverscripts {

namespace {

// A line feed is not a space here, so callers pass lines already cut by lineAt.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

Line lineAt(std::string_view text, std::size_t from) {
  // `from` must not lie past the end of the text. In "AB\r\nC", 0 gives {0, 2, 4} and 4 gives {4,
  // 5, 5}.
  const void* found = std::memchr(text.data() + from, '\n', text.size() - from);
  if (found == nullptr) return {from, text.size(), text.size()};
  const auto feed = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
  // The test feed > from keeps an empty line from looking at a byte before its start.
  const std::size_t textEnd = feed > from && text[feed - 1] == '\r' ? feed - 1 : feed;
  return {from, textEnd, feed + 1};
}

std::string_view lineEndOf(std::string_view text) {
  // The first line feed decides for the whole text; a text without one gets CR LF.
  const std::size_t feed = text.find('\n');
  if (feed == std::string_view::npos || (feed > 0 && text[feed - 1] == '\r')) return "\r\n";
  return "\n";
}

std::string lowered(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = foldCase(c);
  return result;
}

bool isBlank(std::string_view text) {
  for (char c : text) {
    if (!isSpace(c)) return false;
  }
  return true;
}

SectionLine parseSectionLine(std::string_view line) {
  // Drops the first character unchecked: the line must open with "[". "[EOF]" gives the kind EOF
  // and an empty name.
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
  const std::string_view kind = nextWord();
  return {kind, nextWord()};
}

std::optional<std::string_view> keyValue(std::string_view line, std::string_view key) {
  while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
  if (line.size() < key.size() || !equalsIgnoringCase(line.substr(0, key.size()), key)) {
    return std::nullopt;
  }
  // Only spaces may stand between key and "=", so NAME does not match "NAME2=x". "ON = i_axe // x"
  // gives "i_axe", and "ON=" gives an empty value, not nothing.
  line.remove_prefix(key.size());
  while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
  if (line.empty() || line.front() != '=') return std::nullopt;
  line.remove_prefix(1);
  const std::size_t comment = line.find("//");
  if (comment != std::string_view::npos) line = line.substr(0, comment);
  return trimmed(line);
}

std::optional<Block> findBlock(std::string_view text, std::string_view kind,
                               std::string_view name) {
  std::optional<Block> found;
  bool inFound = false;
  for (std::size_t at = 0; at < text.size();) {
    const Line line = lineAt(text, at);
    if (text[at] == '[') {
      // Closed before the EOF test, so a block right before [EOF] ends at that line.
      if (inFound) {
        found->end = at;
        inFound = false;
      }
      const SectionLine section = parseSectionLine(text.substr(at, line.textEnd - at));
      if (equalsIgnoringCase(section.kind, "EOF")) return found;
      if (equalsIgnoringCase(section.kind, kind) && equalsIgnoringCase(section.name, name)) {
        // A later block of the same kind and name replaces an earlier one, so the last before
        // [EOF] is returned. The end is provisional until another section line comes.
        found = Block{at, text.size()};
        inFound = true;
      }
    }
    at = line.end;
  }
  return found;
}

std::size_t endOfLastContent(std::string_view text, Block block) {
  // A block of blank lines alone gives its own begin.
  std::size_t last = block.begin;
  for (std::size_t at = block.begin; at < block.end;) {
    const Line line = lineAt(text, at);
    if (!isBlank(text.substr(at, line.textEnd - at))) last = line.end;
    at = line.end;
  }
  return last;
}

std::string notAFolder(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // Tested before the error, so a missing path gets this text whether or not the library also
  // reports an error.
  if (status.type() == fs::file_type::not_found) return "No such file or directory";
  if (error) return error.message();
  return fs::is_directory(status) ? "" : "Not a directory";
}

std::string_view kindName(SetKind kind) { return kind == SetKind::metal ? "metal" : "wood"; }

std::string Set::title() const { return std::string(kindName(kind)) + " set " + word; }

std::string Set::ownFileName() const {
  // The word is lowered here but not in regionResource: Fire gives "tinkery_metal_fire.scp" but
  // "mr_Fire".
  return "tinkery_" + std::string(kindName(kind)) + "_" + lowered(word) + ".scp";
}

std::string Set::regionResource() const { return "mr_" + word; }

}  // namespace tinkery::serverscripts
