#include "servertree/scanner.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "script/identifier.h"
#include "servertree/files.h"

namespace tinkery::serverscripts {

MarkFinder::MarkFinder(std::string_view mark) : mark_(mark) {
  // From the most common to the least; a byte not here is rarer still.
  constexpr std::string_view kCommon = "e_taoinsrhldc0123456789umfpgwybvkxjqz";
  std::vector<std::pair<std::size_t, std::size_t>> ranked;  // rank, offset
  for (std::size_t i = 0; i < mark_.size(); ++i) {
    const std::size_t at = kCommon.find(mark_[i]);
    ranked.emplace_back(at == std::string_view::npos ? kCommon.size() : at, i);
  }
  // The rarest first; of bytes as rare, the one nearer the mark's start.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  // A mark shorter than the probes probes its rarest byte again.
  for (std::size_t i = 0; i < kProbes && !ranked.empty(); ++i) {
    probes_[i] = ranked[std::min(i, ranked.size() - 1)].second;
  }
}

namespace {

// A byte with its 0x20 bit set: A-Z and a-z alike, as the marks are
// folded. Another byte can come to equal a mark's byte so (a '_' and a
// DEL), which the check of the whole mark turns away.
constexpr char kCaseBit = 0x20;

#if defined(__SSE2__)
constexpr std::size_t kBlock = 16;
constexpr std::size_t kWideBlock = 4 * kBlock;
using Chars16 = char __attribute__((vector_size(kBlock)));

// The bytes of a block that equal `wanted` with their 0x20 bit set.
Chars16 probed(const char* at, Chars16 wanted) {
  Chars16 bytes;
  std::memcpy(&bytes, at, kBlock);
  return reinterpret_cast<Chars16>((bytes | kCaseBit) == wanted);
}

unsigned lanesOf(Chars16 block) { return static_cast<unsigned>(__builtin_ia32_pmovmskb128(block)); }

// A block of `c` in every lane.
Chars16 splat(char c) {
  Chars16 block;
  for (std::size_t lane = 0; lane < kBlock; ++lane) block[lane] = c;
  return block;
}
#endif

}  // namespace

std::size_t MarkFinder::search(std::size_t from) const {
  const std::size_t size = text_.size();
  if (mark_.empty() || size < mark_.size()) return size;
  const std::size_t last = size - mark_.size();  // the last start a mark can have
  if (const std::size_t found = searchBlocks(from, last); found != std::string_view::npos) {
    return found;
  }
  const char* const data = text_.data();
  for (; from <= last; ++from) {
    if ((data[from + probes_[0]] | kCaseBit) == (mark_[probes_[0]] | kCaseBit) && standsAt(from)) {
      return from;
    }
  }
  return size;
}

std::size_t MarkFinder::searchBlocks(std::size_t& from, std::size_t last) const {
#if defined(__SSE2__)
  // The starts [from, from + kWideBlock) at once, as four blocks whose
  // starts hold each probe's byte: every byte a probe loads stands within
  // the text while the last of them is a start.
  static_assert(kProbes == 3, "the probes of a block are written out");
  const char* const data = text_.data();
  const Chars16 wanted[kProbes] = {splat(static_cast<char>(mark_[probes_[0]] | kCaseBit)),
                                   splat(static_cast<char>(mark_[probes_[1]] | kCaseBit)),
                                   splat(static_cast<char>(mark_[probes_[2]] | kCaseBit))};
  const char* const probe[kProbes] = {data + probes_[0], data + probes_[1], data + probes_[2]};
  // The starts of the block at `at` where every probe's byte stands.
  const auto startsAt = [&wanted, &probe](std::size_t at) {
    return probed(probe[0] + at, wanted[0]) & probed(probe[1] + at, wanted[1]) &
           probed(probe[2] + at, wanted[2]);
  };
  // The blocks are compared again where one holds a start: seldom.
  std::size_t at = from;
  for (; at <= last && last - at >= kWideBlock - 1; at += kWideBlock) {
    if (lanesOf(startsAt(at) | startsAt(at + kBlock) | startsAt(at + 2 * kBlock) |
                startsAt(at + 3 * kBlock)) == 0) {
      continue;
    }
    for (std::size_t block = at; block < at + kWideBlock; block += kBlock) {
      for (unsigned lanes = lanesOf(startsAt(block)); lanes != 0; lanes &= lanes - 1) {
        const std::size_t start = block + static_cast<std::size_t>(std::countr_zero(lanes));
        if (standsAt(start)) {
          from = at;
          return start;
        }
      }
    }
  }
  from = at;
#else
  static_cast<void>(from);
  static_cast<void>(last);
#endif
  return std::string_view::npos;
}

Scanner::Scanner(const Query& query) : query_(query), starts_(firstsOf(query)) {
  key_.reserve(256);
  section_.reserve(256);
  for (const std::string& mark : query.marks) marks_.emplace_back(mark);
  keyed_ = (query.wanted & ~unsigned{kNamed}) != 0 || query.wantsTerrains;
}

std::string_view Scanner::firstsOf(const Query& query) {
  return query.wantsLinks ? "[Dd \tSsMm" : "[Dd \t";
}

void Scanner::scan(std::string_view text, std::size_t file, const HeldText* held,
                   std::vector<Hit>& hits) {
  start(file, held, hits);
  take(text, true);
  finish();
}

void Scanner::start(std::size_t file, const HeldText* held, std::vector<Hit>& hits) {
  hits_ = &hits;
  hits.clear();
  file_ = file;
  held_ = held;
  first_ = true;
  line_ = 1;
  keysEnded_ = !keyed_;
  namedEnded_ = marks_.empty();
  mode_ = Mode::normal;
  section_.clear();
  inKeyedComment_ = false;
  inNamedComment_ = false;
}

std::size_t Scanner::take(std::string_view bytes, bool atEnd) {
  std::string_view text = bytes;
  if (!atEnd) {
    const std::size_t lastFeed = text.rfind('\n');
    if (lastFeed == std::string_view::npos) return 0;  // no whole line yet
    text = text.substr(0, lastFeed + 1);
  }
  // The byte order mark holds no line feed: a first piece of whole lines
  // holds it all.
  const std::size_t from = first_ ? byteOrderMarkOf(text) : 0;
  LineNumbers numbers(text, line_);
  numbers_ = &numbers;
  if (first_ && query_.isHeader != nullptr) header(text);
  first_ = false;
  if (!keysEnded_) scanKeys(text, from);
  if (!namedEnded_) {
    numbers = LineNumbers(text, line_);
    scanNamed(text, from, atEnd);
  }
  numbers_ = nullptr;
  // The next piece's first line, counted only where more pieces follow.
  if (!atEnd && (!keysEnded_ || !namedEnded_)) line_ = numbers.at(text.size());
  return text.size();
}

void Scanner::finish() {
  std::vector<Hit>& hits = *hits_;
  const auto byLine = [](const Hit& a, const Hit& b) { return a.line < b.line; };
  if (!std::is_sorted(hits.begin(), hits.end(), byLine)) {
    std::stable_sort(hits.begin(), hits.end(), byLine);
  }
  hits_ = nullptr;
}

void Scanner::scanKeys(std::string_view text, std::size_t from) {
  bool& inComment = inKeyedComment_;
  for (std::size_t at = from; at < text.size();) {
    if (inComment) {
      at = nextSectionLine(text, at);
    } else if (mode_ == Mode::normal) {
      at = starts_.next(text, at);
    }
    if (at == text.size()) return;
    if (!inComment && mode_ == Mode::normal && isTurnedAway(text, at)) {
      at = starts_.following(text, at);
      continue;
    }
    const Line line = lineAt(text, at);
    const std::string_view s = text.substr(at, line.textEnd - at);
    at = line.end;
    if (s.empty()) continue;
    if (!opensSection(s)) {
      if (!inComment) content(s, line.begin);
      continue;
    }
    const SectionLine section = parseSectionLine(s);
    if (equalsIgnoringCase(section.kind, "EOF")) {
      keysEnded_ = true;
      return;
    }
    inComment = equalsIgnoringCase(section.kind, "COMMENT");
    if (!inComment) sectionLine(s, section, line.begin);
  }
}

namespace {

// The one key that a line's first letter can begin, if any, as a word of
// the text: a word's bytes with their 0x20 bit set (which is a letter's
// case, and every byte of these keys is a letter), those past the key's end
// cleared, equal `folded` where the key begins.
struct KeyStart {
  std::uint64_t folded = 0;
  std::uint64_t kept = 0;  // none where no key begins
};
constexpr std::size_t kWord = sizeof(std::uint64_t);

const std::array<KeyStart, 256> kKeyStarts = [] {
  std::array<KeyStart, 256> starts{};
  for (const std::string_view key : {"defname", "skillmenu", "makeitem"}) {
    KeyStart start;
    char folded[kWord] = {};
    char kept[kWord] = {};
    for (std::size_t i = 0; i < std::min(kWord, key.size()); ++i) {
      folded[i] = key[i];
      kept[i] = static_cast<char>(0xFF);
    }
    std::memcpy(&start.folded, folded, kWord);
    std::memcpy(&start.kept, kept, kWord);
    starts[static_cast<unsigned char>(key[0])] = start;
    starts[static_cast<unsigned char>(key[0] - 'a' + 'A')] = start;
  }
  return starts;
}();

}  // namespace

bool Scanner::isTurnedAway(std::string_view text, std::size_t at) {
  const KeyStart& start = kKeyStarts[static_cast<unsigned char>(text[at])];
  if (start.kept == 0) return false;
  // A key stands whole at the line's start, and its '=' after it: a line
  // shorter than a word holds none of these, and a byte of the word that
  // differs (a line feed among them) begins another key.
  if (text.size() - at < kWord) return true;
  std::uint64_t bytes = 0;
  std::memcpy(&bytes, text.data() + at, kWord);
  return ((bytes | 0x2020202020202020) & start.kept) != start.folded;
}

void Scanner::header(std::string_view text) {
  const std::size_t start = byteOrderMarkOf(text);
  if (start == text.size()) return;
  const Line first = lineAt(text, start);
  if (!query_.isHeader(text.substr(start, first.textEnd - start))) return;
  hits_->push_back({kHeader, {}, file_, 1, {}, {}});
}

void Scanner::sectionLine(std::string_view text, const SectionLine& section, std::size_t at) {
  mode_ = Mode::normal;
  section_.assign(section.name);
  if (equalsIgnoringCase(section.kind, "DEFNAME")) {
    mode_ = Mode::defnames;
  } else if (equalsIgnoringCase(section.kind, "REGIONTYPE")) {
    mode_ = Mode::regionType;
    look(section.name, kRegionType, at, {});
    if (query_.wantsTerrains) terrain(text, section.name, at);
  } else if (equalsIgnoringCase(section.kind, "SKILLMENU")) {
    look(section.name, kMenu, at, {});
  }
  look(section.name, kDefined, at, {});
}

void Scanner::terrain(std::string_view text, std::string_view name, std::size_t at) {
  if (name.empty()) return;
  std::string_view rest =
      text.substr(static_cast<std::size_t>(name.data() + name.size() - text.data()));
  rest = rest.substr(0, rest.find(']'));
  while (!rest.empty() && isLineSpace(rest.front())) rest.remove_prefix(1);
  const std::string_view word = firstWord(rest);
  hits_->push_back(
      {kTerrain, lowered(name), file_, numbers_->at(at), std::string(name), std::string(word)});
}

void Scanner::content(std::string_view s, std::size_t at) {
  std::size_t first = 0;
  while (first < s.size() && isLineSpace(s[first])) ++first;
  if (first == s.size() || s.substr(first, 2) == "//") return;
  if (mode_ == Mode::defnames) {
    const std::string_view name = firstWord(s.substr(first));
    look(name, kDefined, at, {});
    look(name, kDefNamed, at, {});
    return;
  }
  const char key = s[first];
  if (key == 'D' || key == 'd') {
    defnameLine(s, first, at);
  } else if ((key == 'R' || key == 'r') && mode_ == Mode::regionType) {
    resourcesLine(s, at);
  } else if (query_.wantsLinks && (key == 'S' || key == 's' || key == 'M' || key == 'm')) {
    linkLine(s, at);
  }
}

void Scanner::defnameLine(std::string_view s, std::size_t first, std::size_t at) {
  if (s.size() - first < 8 || foldCase(s[first + 1]) != 'e' || foldCase(s[first + 2]) != 'f') {
    return;
  }
  if (const auto value = keyValue(s, "DEFNAME")) {
    const std::string_view name = firstWord(*value);
    if (mayBeWanted(name) && !equalsIgnoringCase(name, section_)) look(name, kDefined, at, {});
  }
}

void Scanner::resourcesLine(std::string_view s, std::size_t at) {
  if (auto value = keyValue(s, "RESOURCES")) {
    for (std::string_view rest = *value; !rest.empty();) {
      look(takeListWord(rest), kResource, at, section_);
    }
  }
}

void Scanner::linkLine(std::string_view s, std::size_t at) {
  auto value = keyValue(s, "SKILLMENU");
  if (!value) value = keyValue(s, "MAKEITEM");
  if (value) look(firstWord(*value), kLinked, at, section_);
}

void Scanner::scanNamed(std::string_view text, std::size_t first, bool atEnd) {
  for (MarkFinder& finder : marks_) finder.start(text);
  auto nextMark = [this](std::size_t from) {
    std::size_t nearest = std::string_view::npos;
    for (MarkFinder& finder : marks_) nearest = std::min(nearest, finder.next(from));
    return nearest;
  };
  std::size_t read = first;  // the section lines before it are read
  for (std::size_t mark = nextMark(read); mark < text.size();) {
    std::size_t begin = mark;
    while (begin > read && text[begin - 1] != '\n') --begin;
    if (!readSectionLines(text, read, begin)) return;
    const Line line = lineAt(text, begin);
    if (!inNamedComment_ && (held_ == nullptr || !held_->passesOver || !held_->passesOver(begin))) {
      named(text.substr(begin, line.textEnd - begin), begin);
    }
    read = std::max(read, line.end);
    if (line.end >= text.size()) break;
    mark = nextMark(line.end);
  }
  // The section lines after the last mark tell where the next piece stands.
  if (!atEnd) readSectionLines(text, read, text.size());
}

bool Scanner::readSectionLines(std::string_view text, std::size_t& read, std::size_t last) {
  for (std::size_t at = nextSectionLine(text, read); at <= last && at < text.size();
       at = nextSectionLine(text, read)) {
    const Line line = lineAt(text, at);
    const SectionLine section = parseSectionLine(text.substr(at, line.textEnd - at));
    if (equalsIgnoringCase(section.kind, "EOF")) {
      namedEnded_ = true;
      return false;
    }
    inNamedComment_ = equalsIgnoringCase(section.kind, "COMMENT");
    read = line.end;
    if (at == last) break;
  }
  return true;
}

void Scanner::named(std::string_view line, std::size_t begin) {
  const std::string_view text = line.substr(0, line.find("//"));
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = at;
    while (end < text.size() && script::standsInIdentifier(text[end])) ++end;
    if (end > at) {
      const std::string_view word = text.substr(at, end - at);
      if (isWanted(word, kNamed)) {
        hits_->push_back({kNamed, key_, file_, numbers_->at(begin), std::string(word), {}});
      }
    }
    at = std::max(end, at + 1);
  }
}

bool Scanner::mayBeWanted(std::string_view word) const {
  return !word.empty() && query_.shapes.test(Query::shapeOf(word));
}

bool Scanner::isWanted(std::string_view word, unsigned flag) {
  if (!mayBeWanted(word)) return false;
  key_.assign(word);
  for (char& c : key_) c = foldCase(c);
  const auto found = query_.flags.find(key_);
  return found != query_.flags.end() && (found->second & flag) != 0;
}

void Scanner::look(std::string_view word, unsigned flag, std::size_t lineStart,
                   std::string_view section) {
  if (!isWanted(word, flag)) return;
  hits_->push_back({flag, key_, file_, numbers_->at(lineStart), std::string(section), {}});
}

}  // namespace tinkery::serverscripts
