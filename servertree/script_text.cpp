#include "servertree/script_text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace tinkery::serverscripts {

namespace {

// Which bytes end a word, by table: the section lines and keys of a whole
// tree are read through them.
constexpr unsigned char kSpace = 1;       // a space, a tab or a CR
constexpr unsigned char kWordEnd = 2;     // those, or a comma
constexpr unsigned char kSectionEnd = 4;  // ']'
constexpr std::array<unsigned char, 256> kByteKinds = [] {
  std::array<unsigned char, 256> kinds{};
  for (const char c : {' ', '\t', '\r'}) kinds[static_cast<unsigned char>(c)] = kSpace | kWordEnd;
  kinds[','] = kWordEnd;
  kinds[']'] = kSectionEnd;
  return kinds;
}();

bool isA(unsigned char kind, char c) {
  return (kByteKinds[static_cast<unsigned char>(c)] & kind) != 0;
}

bool isSpace(char c) { return isA(kSpace, c); }

}  // namespace

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

SectionLine parseSectionLine(std::string_view line) {
  // One pass up to the first ']': the words before it, split at spaces.
  const char* at = line.data() + 1;
  const char* const end = line.data() + line.size();
  auto nextWord = [&at, end] {
    while (at < end && isSpace(*at)) ++at;
    const char* const begin = at;
    while (at < end && !isA(kSpace | kSectionEnd, *at)) ++at;
    return std::string_view(begin, static_cast<std::size_t>(at - begin));
  };
  const std::string_view kind = nextWord();
  return {kind, nextWord()};
}

namespace {

// A block of the text as the compiler's vector type: the block pass
// compares all its bytes with a line feed at once.
constexpr std::size_t kBlock = 16;
using Block16 = unsigned char __attribute__((vector_size(kBlock)));
constexpr std::uint64_t kLaneTops = 0x8080808080808080;

// The byte of a word of the block that comes first in the text, of those
// whose top bit is set: its lowest on a little-endian machine, its highest
// on a big-endian one.
std::size_t firstLane(std::uint64_t tops) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(tops)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(tops)) / 8;
  }
}

// `tops` without the top bit of its first lane.
std::uint64_t withoutFirstLane(std::uint64_t tops) {
  if constexpr (std::endian::native == std::endian::little) {
    return tops & (tops - 1);
  } else {
    return tops & ~std::bit_floor(tops);
  }
}

// The start of the first line after a line feed of the block at `at` whose
// first byte `first` takes (the byte after the block included), or 0, which
// no feed starts.
std::size_t startAfterFeedsOf(const char* data, std::size_t at,
                              const std::array<bool, 256>& first) {
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  Block16 bytes;
  std::memcpy(&bytes, data + at, kBlock);
  const auto feeds = bytes == '\n';
  std::uint64_t words[kBlock / kWord];
  std::memcpy(words, &feeds, kBlock);
  if (((words[0] | words[1]) & kLaneTops) == 0) return 0;
  for (std::size_t word = 0; word < kBlock / kWord; ++word) {
    for (std::uint64_t tops = words[word] & kLaneTops; tops != 0; tops = withoutFirstLane(tops)) {
      const std::size_t start = at + word * kWord + firstLane(tops) + 1;
      if (first[static_cast<unsigned char>(data[start])]) return start;
    }
  }
  return 0;
}

#if defined(__SSE2__)
// Four blocks at once where the machine tells a block's comparison as a
// mask of its bytes (SSE2: every x86-64): the line feeds of 64 bytes as
// the bits of one word, the first byte lowest.
constexpr std::size_t kWideBlock = 4 * kBlock;
using Chars16 = char __attribute__((vector_size(kBlock)));

std::uint64_t feedsOf(const char* bytes) {
  // Each block by its own constant offset: the four comparisons stand side
  // by side, with no loop between them.
  const auto feedsOfBlock = [bytes](std::size_t part) {
    Chars16 block;
    std::memcpy(&block, bytes + part * kBlock, kBlock);
    const auto mask =
        static_cast<unsigned>(__builtin_ia32_pmovmskb128(reinterpret_cast<Chars16>(block == '\n')));
    return std::uint64_t{mask} << (part * kBlock);
  };
  return feedsOfBlock(0) | feedsOfBlock(1) | feedsOfBlock(2) | feedsOfBlock(3);
}
#endif

}  // namespace

std::size_t nextFeed(std::string_view text, std::size_t from) {
  const char* const data = text.data();
  const std::size_t size = text.size();
#if defined(__SSE2__)
  // Most lines end within their first blocks; a longer one is left to
  // memchr.
  for (std::size_t block = 0; block < 2 && size - from >= kBlock; ++block, from += kBlock) {
    Chars16 bytes;
    std::memcpy(&bytes, data + from, kBlock);
    const auto feeds =
        static_cast<unsigned>(__builtin_ia32_pmovmskb128(reinterpret_cast<Chars16>(bytes == '\n')));
    if (feeds != 0) return from + static_cast<std::size_t>(std::countr_zero(feeds));
  }
#endif
  const void* found = std::memchr(data + from, '\n', size - from);
  return found == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(found) - data);
}

std::size_t feedsIn(std::string_view text) {
  const char* const data = text.data();
  std::size_t at = 0;
  std::size_t feeds = 0;
#if defined(__SSE2__)
  for (; text.size() - at >= kWideBlock; at += kWideBlock) {
    feeds += static_cast<std::size_t>(std::popcount(feedsOf(data + at)));
  }
#endif
  return feeds + static_cast<std::size_t>(std::count(data + at, data + text.size(), '\n'));
}

LineStarts::LineStarts(std::string_view firsts) {
  for (const char c : firsts) first_[static_cast<unsigned char>(c)] = true;
}

std::size_t LineStarts::following(std::string_view text, std::size_t at) const {
  const char* const data = text.data();
  const std::size_t size = text.size();
  if (at >= size) return size;
#if defined(__SSE2__)
  // The byte after each feed stands within the text while more than the
  // wide block is left.
  while (size - at > kWideBlock) {
    for (std::uint64_t feeds = feedsOf(data + at); feeds != 0; feeds &= feeds - 1) {
      const std::size_t start = at + static_cast<std::size_t>(std::countr_zero(feeds)) + 1;
      if (starts(data[start])) return start;
    }
    at += kWideBlock;
  }
#endif
  // A whole block, and the byte after it: the first of a line that a feed
  // at its end starts.
  while (size - at > kBlock) {
    if (const std::size_t start = startAfterFeedsOf(data, at, first_); start != 0) return start;
    at += kBlock;
  }
  for (; at + 1 < size; ++at) {
    if (data[at] == '\n' && starts(data[at + 1])) return at + 1;
  }
  return size;
}

std::string lowered(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = foldCase(c);
  return result;
}

std::string_view lineEndOf(std::string_view text) {
  const std::size_t feed = text.find('\n');
  if (feed == std::string_view::npos || (feed > 0 && text[feed - 1] == '\r')) return "\r\n";
  return "\n";
}

namespace {

// Whether the bytes look like UTF-16: a byte order mark, or a NUL in every
// second byte of the first line, its line feed and the NUL beside it
// included (at most its first 512 bytes).
bool looksLikeUtf16(std::string_view text) {
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) return true;
  const std::string_view head = text.substr(0, 512);
  const std::size_t feed = head.find('\n');
  std::size_t end = feed == std::string_view::npos ? head.size() : feed + 2;
  end = std::min(end, text.size()) / 2 * 2;
  if (end == 0) return false;
  bool evenNul = true;
  bool oddNul = true;
  for (std::size_t at = 0; at < end; at += 2) {
    evenNul = evenNul && text[at] == '\0';
    oddNul = oddNul && text[at + 1] == '\0';
  }
  return evenNul || oddNul;
}

// The bytes at the start of a file that looksLikeUtf16 looks at: the first
// line up to 512 bytes, its line feed and the byte after it.
constexpr std::size_t kUtf16Head = 514;

// The length of the well-formed UTF-8 character at `at`, or 0.
std::size_t utf8CharAt(std::string_view text, std::size_t at) {
  auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - at < length || byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string_view whyNotScriptLines(std::string_view text) {
  ScriptLinesCheck check;
  check.add(text);
  return check.why();
}

void ScriptLinesCheck::add(std::string_view piece) {
  if (head_.size() < kUtf16Head) head_.append(piece.substr(0, kUtf16Head - head_.size()));
  if (feed_ || piece.empty()) return;
  if (piece.find('\n') != std::string_view::npos) {
    feed_ = true;
    return;
  }
  // Lines that end in CR alone: a CR that more text follows (a single line
  // that ends in CR reads the same either way).
  for (const char c : piece) {
    if (lastWasCr_ && c != '\r') crBeforeText_ = true;
    lastWasCr_ = c == '\r';
  }
}

std::string_view ScriptLinesCheck::why() const {
  if (looksLikeUtf16(head_)) return "it is UTF-16 text; save it as UTF-8";
  if (!feed_ && crBeforeText_) return "its lines end in CR alone; save it with CR LF line ends";
  return "";
}

bool isUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8CharAt(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string shownBytes(std::string_view text) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const std::size_t length = utf8CharAt(text, at);
    if (length == 0 || byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kDigits[byte >> 4];
      shown += kDigits[byte & 0xF];
      ++at;
    } else {
      shown += text.substr(at, length);
      at += length;
    }
  }
  return shown;
}

bool isBlank(std::string_view text) { return std::all_of(text.begin(), text.end(), isSpace); }

std::optional<std::string_view> keyValue(std::string_view line, std::string_view key) {
  while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
  if (line.size() < key.size() || !equalsIgnoringCase(line.substr(0, key.size()), key)) {
    return std::nullopt;
  }
  line.remove_prefix(key.size());
  while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
  if (line.empty() || line.front() != '=') return std::nullopt;
  line.remove_prefix(1);
  const std::size_t comment = line.find("//");
  if (comment != std::string_view::npos) line = line.substr(0, comment);
  return trimmed(line);
}

std::string_view firstWord(std::string_view text) {
  std::size_t length = 0;
  while (length < text.size() && !isA(kWordEnd, text[length])) ++length;
  return text.substr(0, length);
}

std::string_view takeListWord(std::string_view& rest) {
  while (!rest.empty() && (isLineSpace(rest.front()) || rest.front() == ',')) {
    rest.remove_prefix(1);
  }
  const std::string_view word = firstWord(rest);
  rest.remove_prefix(std::min(rest.size(), std::max<std::size_t>(word.size(), 1)));
  return word;
}

std::optional<Block> findBlock(std::string_view text, std::string_view kind,
                               std::string_view name) {
  // Only section lines begin and end a block: the walk goes from one to the
  // next, the lines between them passed over.
  std::optional<Block> found;
  bool inFound = false;
  for (std::size_t at = nextSectionLine(text, byteOrderMarkOf(text)); at < text.size();) {
    const Line line = lineAt(text, at);
    const SectionLine section = parseSectionLine(text.substr(at, line.textEnd - at));
    if (inFound) {
      found->end = at;
      inFound = false;
    }
    if (equalsIgnoringCase(section.kind, "EOF")) break;
    if (equalsIgnoringCase(section.kind, kind) && equalsIgnoringCase(section.name, name)) {
      found = Block{at, text.size()};
      inFound = true;
    }
    at = nextSectionLine(text, line.end);
  }
  return found;
}

bool isCommentLine(std::string_view text) {
  while (!text.empty() && isLineSpace(text.front())) text.remove_prefix(1);
  return text.starts_with("//");
}

std::size_t endOfLastContent(std::string_view text, Block block) {
  // From the block's last line back: only its closing comment and space
  // lines are looked at, however long the block.
  const std::string_view lines = text.substr(0, block.end);
  for (std::size_t end = lines.size(); end > block.begin;) {
    // lines[end - 1] is the line's feed, or its last byte when it has none.
    const std::size_t feed =
        end - 1 > block.begin ? lines.rfind('\n', end - 2) : std::string_view::npos;
    const std::size_t begin =
        feed == std::string_view::npos || feed < block.begin ? block.begin : feed + 1;
    const Line line = lineAt(lines, begin);
    const std::string_view own = lines.substr(begin, line.textEnd - begin);
    if (!isBlank(own) && !isCommentLine(own)) return end;
    end = begin;
  }
  return block.begin;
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
