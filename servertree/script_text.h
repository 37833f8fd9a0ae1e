// Script text as the server reads it: lines, sections, keys and list words.
//
// Every reader of a script file walks it here. walkLines gives each line
// without its line end (LF or CR LF: the CR is taken off here and nowhere
// else); walkScript gives the lines the server reads, each with the section
// it stands in, after a UTF-8 byte order mark and up to [EOF]: the one
// reader of a script file's bytes for every rule; a reader that looks at a
// few lines finds the section lines with nextSectionLine, or the lines that
// start with a few bytes with LineStarts (a block pass that never looks for
// the end of a line it passes over), and LineNumbers numbers the lines it
// keeps. The helpers read one line: a section line's words, a KEY=value, the
// words of a list. Case is folded for A-Z alone.
#ifndef TINKERY_SERVERTREE_SCRIPT_TEXT_H_
#define TINKERY_SERVERTREE_SCRIPT_TEXT_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue/answers.h"

namespace tinkery::serverscripts {

// One line of a buffer: [begin, textEnd) is its text without the line end
// (LF or CR LF), [textEnd, end) the line end itself, empty on a last line
// that has none.
struct Line {
  std::size_t begin;
  std::size_t textEnd;
  std::size_t end;
};

// The first line feed at or after `from`, which is < text.size(), or
// text.size(): a short line's is found in a block or two of the text,
// without a call of memchr.
std::size_t nextFeed(std::string_view text, std::size_t from);

// The line that starts at `from`, which is < text.size().
inline Line lineAt(std::string_view text, std::size_t from) {
  const std::size_t feed = nextFeed(text, from);
  if (feed == text.size()) return {from, text.size(), text.size()};
  const std::size_t textEnd = feed > from && text[feed - 1] == '\r' ? feed - 1 : feed;
  return {from, textEnd, feed + 1};
}

// A line as a walk gives it.
struct TextLine {
  std::string_view text;  // without its line end
  Line at;
  std::size_t number;  // the first line of the text is 1
};

// Calls visit(const TextLine&) for each line from offset `from`, numbered
// from `number`; a visit that gives false ends the walk.
template <typename Visit>
void walkLines(std::string_view text, std::size_t from, std::size_t number, Visit&& visit) {
  for (std::size_t at = from; at < text.size(); ++number) {
    const Line line = lineAt(text, at);
    if (!visit(TextLine{text.substr(at, line.textEnd - at), line, number})) return;
    at = line.end;
  }
}

// The words of a section line "[KIND name more]": kind and name (either may
// be empty). Only called on lines that start with '['.
struct SectionLine {
  std::string_view kind;
  std::string_view name;
};
SectionLine parseSectionLine(std::string_view line);

inline bool opensSection(std::string_view line) { return !line.empty() && line.front() == '['; }

// A-Z folded to a-z; nothing else changes.
inline char foldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lowered(std::string_view text);
// Inline: the scan of a whole tree calls it for every section line.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  }
  return true;
}

// A line the server reads, and the section it stands in.
struct ScriptLine : TextLine {
  bool opensSection;    // a section line, "[KIND name]"
  SectionLine section;  // its own or the one above it; empty before the first
  bool inComment;       // in a [COMMENT] section, or its section line
};

// The UTF-8 byte order mark, which the server skips at the start of a file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The length of the byte order mark at the start of `text`, or 0.
inline std::size_t byteOrderMarkOf(std::string_view text) {
  return text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
}

// Calls visit(const ScriptLine&) for each line of `text` that the server
// reads: every line before the first [EOF] line (none of whose words the
// server reads), the first without a byte order mark before it. Offsets
// stay those of `text`. A visit that gives false ends the walk. Gives where
// the walk ended: the [EOF] line, the end of the text, or after the line
// whose visit gave false.
template <typename Visit>
std::size_t walkScript(std::string_view text, Visit&& visit) {
  std::size_t ended = text.size();
  SectionLine section{};
  bool inComment = false;
  walkLines(text, byteOrderMarkOf(text), 1, [&](const TextLine& line) {
    const bool opens = opensSection(line.text);
    if (opens) {
      section = parseSectionLine(line.text);
      if (equalsIgnoringCase(section.kind, "EOF")) {
        ended = line.at.begin;
        return false;
      }
      inComment = equalsIgnoringCase(section.kind, "COMMENT");
    }
    if (visit(ScriptLine{line, opens, section, inComment})) return true;
    ended = line.at.end;
    return false;
  });
  return ended;
}

// The start of the first section line at or after `from`, the start of a
// line, or text.size().
inline std::size_t nextSectionLine(std::string_view text, std::size_t from) {
  const char* const data = text.data();
  if (from < text.size() && data[from] == '[') return from;
  for (std::size_t at = from; at < text.size();) {
    const void* found = std::memchr(data + at, '[', text.size() - at);
    if (found == nullptr) break;
    const auto bracket = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    if (bracket > from && data[bracket - 1] == '\n') return bracket;
    at = bracket + 1;
  }
  return text.size();
}

// Finds the lines that start with one of a few bytes ("[Dd \t"), a block
// of the text at a time: the line feeds of a block are found in one
// comparison, and only the first byte after each is looked at, so a line
// that starts with any other byte is passed over without a look at its
// end. The same lines as walkLines gives: a line starts at the start of the
// text and after each LF (a CR alone starts none).
class LineStarts {
 public:
  // `firsts`: the bytes such a line may start with.
  explicit LineStarts(std::string_view firsts);

  // The start of the first such line at or after `from`, which is the
  // start of a line, or text.size().
  std::size_t next(std::string_view text, std::size_t from) const {
    return from < text.size() && starts(text[from]) ? from : following(text, from);
  }
  // The start of the first such line after a line feed at or after `at`,
  // or text.size(): the next one after the line that holds `at`.
  std::size_t following(std::string_view text, std::size_t at) const;

 private:
  bool starts(char c) const { return first_[static_cast<unsigned char>(c)]; }

  std::array<bool, 256> first_{};
};

// The line feeds in `text`, counted a block at a time.
std::size_t feedsIn(std::string_view text);

// The numbers of the lines of a text at the offsets asked for, counted on
// from the offset asked for last; the text's first line is `first` (a piece
// of a file read piece by piece starts further on).
class LineNumbers {
 public:
  explicit LineNumbers(std::string_view text, std::size_t first = 1)
      : text_(text), number_(first) {}

  // The number of the line that holds `offset` (the first line is 1).
  std::size_t at(std::size_t offset) {
    if (offset >= at_) {
      number_ += feedsIn(text_.substr(at_, offset - at_));
    } else {
      number_ -= feedsIn(text_.substr(offset, at_ - offset));
    }
    at_ = offset;
    return number_;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t number_ = 1;
};

// Why the bytes of a file cannot be read as script lines, and how to save
// it, or "" when they can. UTF-16 text (a byte order mark FF FE or FE FF,
// or a NUL in every second byte of the first line, its line feed and the
// byte after it included) puts a NUL beside every letter, so no name in it
// would be seen; lines that end in CR alone (CR bytes, one of them before
// more text, and no LF anywhere) make the whole file one line. Any other
// NUL byte is left as it stands, and LF and CR LF may be mixed.
std::string_view whyNotScriptLines(std::string_view text);

// whyNotScriptLines() of a file given piece by piece, in order: the first
// bytes that the look for UTF-16 needs are kept, and whether an LF, and a
// CR before more text, were seen.
class ScriptLinesCheck {
 public:
  void add(std::string_view piece);
  std::string_view why() const;

 private:
  std::string head_;
  bool feed_ = false;
  bool crBeforeText_ = false;
  bool lastWasCr_ = false;  // the last byte added is a CR
};

// Whether `text` is well-formed UTF-8: no stray or missing continuation
// byte, no overlong form, no surrogate, nothing above U+10FFFF.
bool isUtf8(std::string_view text);
// `text` for a message: each byte that is not part of a well-formed UTF-8
// character, and each control byte, written as \xNN ("r\xe9gions.scp").
std::string shownBytes(std::string_view text);

// The line end of a file: that of its first line, CR LF when it has none.
std::string_view lineEndOf(std::string_view text);

// A space or a tab: what stands between the words of a line.
inline bool isLineSpace(char c) { return c == ' ' || c == '\t'; }

// A line with nothing but spaces, tabs and CR.
bool isBlank(std::string_view text);
// `text` without the spaces, tabs and CR at its ends.
std::string_view trimmed(std::string_view text);

// The value of a "KEY=value" line (key without case, spaces allowed around
// it and around '='), without a "//" comment and the spaces around it; or
// nothing when the line has another key.
std::optional<std::string_view> keyValue(std::string_view line, std::string_view key);

// The first word of a value: up to a space, tab, CR or comma.
std::string_view firstWord(std::string_view text);

// Whether the server reads `word` as a number: tinkery's own rule, which
// its dialogue warns by (dialogue::isNumber), so that the two tools agree.
using dialogue::isNumber;

// Takes the next word of a list such as a RESOURCES= value ("2.0 mr_Fire,
// 1.0 mr_Frost") from the front of `rest`, with the spaces and commas
// before it; empty when only separators were left. It never takes more than
// `rest` holds, a trailing comma included.
std::string_view takeListWord(std::string_view& rest);

// Where a section of `kind` named `name` (both without case) stands in
// `text`, the last one if there are several: [begin, end) from its section
// line up to the next section line, [EOF] or the end. Sections after [EOF]
// do not count.
struct Block {
  std::size_t begin;
  std::size_t end;
};
std::optional<Block> findBlock(std::string_view text, std::string_view kind, std::string_view name);

// Whether a line is a comment: "//" after any spaces and tabs.
bool isCommentLine(std::string_view text);

// The offset just after the last line of `block` that is neither blank nor
// a comment: the comment and space lines that end a block, such as the
// banner of the next one, come after it.
std::size_t endOfLastContent(std::string_view text, Block block);

// The parts with `separator` between them: "a, b, c".
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERTREE_SCRIPT_TEXT_H_
