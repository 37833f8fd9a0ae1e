#include "servertree/scan.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <iterator>
#include <thread>

#include "script/identifier.h"
#include "servertree/files.h"

namespace tinkery::serverscripts {

namespace {

// Finds a mark, without case, in a text: the byte of it that is least
// common in script text is looked for with memchr (both its cases), and
// the mark is checked around it.
class MarkFinder {
 public:
  explicit MarkFinder(std::string_view mark) : mark_(mark) {
    // From the most common to the least; a byte not here is rarer still.
    constexpr std::string_view kCommon = "e_taoinsrhldc0123456789umfpgwybvkxjqz";
    std::size_t rank = 0;
    for (std::size_t i = 0; i < mark_.size(); ++i) {
      const std::size_t at = kCommon.find(mark_[i]);
      const std::size_t rankHere = at == std::string_view::npos ? kCommon.size() : at;
      if (i == 0 || rankHere > rank) {
        rank = rankHere;
        probe_ = i;
      }
    }
    const char c = mark_[probe_];
    bytes_[0] = c;
    bytes_[1] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }

  void start(std::string_view text) {
    text_ = text;
    found_[0] = found_[1] = std::string_view::npos;
  }

  // The start of the first mark at or after `from`, or text.size().
  std::size_t next(std::size_t from) {
    const std::size_t size = text_.size();
    while (size - std::min(size, from) >= mark_.size()) {
      const std::size_t probe = from + probe_;
      std::size_t nearest = size;
      for (int i = 0; i < (bytes_[0] == bytes_[1] ? 1 : 2); ++i) {
        if (found_[i] == std::string_view::npos || found_[i] < probe) {
          const void* at = std::memchr(text_.data() + probe, bytes_[i], size - probe);
          found_[i] = at == nullptr
                          ? size
                          : static_cast<std::size_t>(static_cast<const char*>(at) - text_.data());
        }
        nearest = std::min(nearest, found_[i]);
      }
      if (nearest == size) return size;
      const std::size_t begin = nearest - probe_;
      if (begin + mark_.size() <= size &&
          equalsIgnoringCase(text_.substr(begin, mark_.size()), mark_)) {
        return begin;
      }
      from = begin + 1;
    }
    return size;
  }

 private:
  std::string mark_;
  std::size_t probe_ = 0;
  char bytes_[2] = {};
  std::string_view text_;
  std::size_t found_[2] = {std::string_view::npos, std::string_view::npos};
};

// Scans one file after another, each whole or piece by piece: the state of
// the walk (the section a line stands in, whether it is a comment) goes on
// from one piece to the next. A name is folded into one reused buffer, so
// the scan allocates nothing but the hits.
class Scanner {
 public:
  explicit Scanner(const Query& query) : query_(query), starts_(firstsOf(query)) {
    key_.reserve(256);
    section_.reserve(256);
    for (const std::string& mark : query.marks) marks_.emplace_back(mark);
    keyed_ = (query.wanted & ~unsigned{kNamed}) != 0 || query.wantsTerrains;
  }

  // The first bytes of the lines that can matter in most sections: a
  // section line, DEFNAME=, a key after blanks, and SKILLMENU= and
  // MAKEITEM= when links are looked for.
  static std::string_view firstsOf(const Query& query) {
    return query.wantsLinks ? "[Dd \tSsMm" : "[Dd \t";
  }

  // The whole of one file.
  void scan(std::string_view text, std::size_t file, const HeldText* held, std::vector<Hit>& hits) {
    start(file, held, hits);
    take(text, true);
    finish();
  }

  // Starts the file `file`, whose hits go to `hits`.
  void start(std::size_t file, const HeldText* held, std::vector<Hit>& hits) {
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

  // Scans the whole lines at the front of `bytes`, the next of the file
  // (all of them at its end), and tells how many bytes that is.
  std::size_t take(std::string_view bytes, bool atEnd) {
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

  // Ends the file: the hits of the two walks in the order of their lines.
  void finish() {
    std::vector<Hit>& hits = *hits_;
    const auto byLine = [](const Hit& a, const Hit& b) { return a.line < b.line; };
    if (!std::is_sorted(hits.begin(), hits.end(), byLine)) {
      std::stable_sort(hits.begin(), hits.end(), byLine);
    }
    hits_ = nullptr;
  }

 private:
  enum class Mode { normal, defnames, regionType };

  // The lines the server reads, as walkScript gives them, but only those
  // that can matter: in most sections, a section line or a line whose
  // first byte can begin a key that matters (most lines are keys that
  // cannot: the block pass of starts_ passes over them); in a [DEFNAME]
  // section or a region type, every line; in a comment, none.
  void scanKeys(std::string_view text, std::size_t from) {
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

  // Whether the line at `at` is a key that cannot be one the scan reads,
  // told by its next two letters before its end is looked for: a D that
  // cannot be DEFNAME= (DESCRIPTION=, DAM= and the like), an S that cannot
  // be SKILLMENU= (SUBSECTION=) and an M that cannot be MAKEITEM=.
  static bool isTurnedAway(std::string_view text, std::size_t at) {
    std::string_view next;
    switch (foldCase(text[at])) {
      case 'd':
        next = "ef";
        break;
      case 's':
        next = "ki";
        break;
      case 'm':
        next = "ak";
        break;
      default:
        return false;
    }
    return text.size() - at < 3 || foldCase(text[at + 1]) != next[0] ||
           foldCase(text[at + 2]) != next[1];
  }

  // A file whose first line (after a byte order mark) the query takes for a
  // header line: a file of a set, wherever it stands.
  void header(std::string_view text) {
    const std::size_t start = byteOrderMarkOf(text);
    if (start == text.size()) return;
    const Line first = lineAt(text, start);
    if (!query_.isHeader(text.substr(start, first.textEnd - start))) return;
    hits_->push_back({kHeader, {}, file_, 1, {}, {}});
  }

  void sectionLine(std::string_view text, const SectionLine& section, std::size_t at) {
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

  // A region type, with the word after its name on its section line: where
  // the server lets its resources be found ("t_rock", "t_tree"), if any.
  void terrain(std::string_view text, std::string_view name, std::size_t at) {
    if (name.empty()) return;
    std::string_view rest =
        text.substr(static_cast<std::size_t>(name.data() + name.size() - text.data()));
    rest = rest.substr(0, rest.find(']'));
    while (!rest.empty() && isLineSpace(rest.front())) rest.remove_prefix(1);
    const std::string_view word = firstWord(rest);
    hits_->push_back(
        {kTerrain, lowered(name), file_, numbers_->at(at), std::string(name), std::string(word)});
  }

  // A line within a section, by its first byte after blanks.
  void content(std::string_view s, std::size_t at) {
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

  // A DEFNAME= line; DESCRIPTION=, DAM= and the like are turned away by
  // their next letters. A DEFNAME= of the section's own name is the
  // section's definition, found once already at its section line.
  void defnameLine(std::string_view s, std::size_t first, std::size_t at) {
    if (s.size() - first < 8 || foldCase(s[first + 1]) != 'e' || foldCase(s[first + 2]) != 'f') {
      return;
    }
    if (const auto value = keyValue(s, "DEFNAME")) {
      const std::string_view name = firstWord(*value);
      if (mayBeWanted(name) && !equalsIgnoringCase(name, section_)) look(name, kDefined, at, {});
    }
  }

  // A region type's RESOURCES= line: each word of its list.
  void resourcesLine(std::string_view s, std::size_t at) {
    if (auto value = keyValue(s, "RESOURCES")) {
      for (std::string_view rest = *value; !rest.empty();) {
        look(takeListWord(rest), kResource, at, section_);
      }
    }
  }

  // A SKILLMENU= or MAKEITEM= line: the name it links to.
  void linkLine(std::string_view s, std::size_t at) {
    auto value = keyValue(s, "SKILLMENU");
    if (!value) value = keyValue(s, "MAKEITEM");
    if (value) look(firstWord(*value), kLinked, at, section_);
  }

  // The lines that hold a mark, each looked at word by word; the section
  // lines before each tell whether it stands in a comment or after [EOF].
  void scanNamed(std::string_view text, std::size_t first, bool atEnd) {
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
      if (!inNamedComment_ &&
          (held_ == nullptr || !held_->passesOver || !held_->passesOver(begin))) {
        named(text.substr(begin, line.textEnd - begin), begin);
      }
      read = std::max(read, line.end);
      if (line.end >= text.size()) break;
      mark = nextMark(line.end);
    }
    // The section lines after the last mark tell where the next piece stands.
    if (!atEnd) readSectionLines(text, read, text.size());
  }

  // Reads the section lines from `read` (the start of a line) up to the
  // line that starts at `last`, that one included, and moves `read` past
  // them; false at [EOF], after which the server reads no word.
  bool readSectionLines(std::string_view text, std::size_t& read, std::size_t last) {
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

  // Each word of a line, up to a "//" comment, that is a name looked for as
  // kNamed.
  void named(std::string_view line, std::size_t begin) {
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

  // Whether `word` has the length and last letter of a name looked for.
  bool mayBeWanted(std::string_view word) const {
    return !word.empty() && query_.shapes.test(Query::shapeOf(word));
  }

  // Whether `word` is a name looked for as `flag`; it is left folded in key_.
  bool isWanted(std::string_view word, unsigned flag) {
    if (!mayBeWanted(word)) return false;
    key_.assign(word);
    for (char& c : key_) c = foldCase(c);
    const auto found = query_.flags.find(key_);
    return found != query_.flags.end() && (found->second & flag) != 0;
  }

  void look(std::string_view word, unsigned flag, std::size_t lineStart, std::string_view section) {
    if (!isWanted(word, flag)) return;
    hits_->push_back({flag, key_, file_, numbers_->at(lineStart), std::string(section), {}});
  }

  const Query& query_;
  LineStarts starts_;
  std::vector<MarkFinder> marks_;
  bool keyed_ = false;  // whether any name is looked for by the keys of lines
  std::vector<Hit>* hits_ = nullptr;
  std::size_t file_ = 0;
  const HeldText* held_ = nullptr;
  LineNumbers* numbers_ = nullptr;
  bool first_ = true;        // the next piece is the first of the file
  std::size_t line_ = 1;     // the number of the next piece's first line
  bool keysEnded_ = false;   // the walk of the keys has passed [EOF], or looks for none
  bool namedEnded_ = false;  // the same of the walk of the marks
  Mode mode_ = Mode::normal;
  bool inKeyedComment_ = false;
  bool inNamedComment_ = false;
  std::string section_;  // the name of the section the line stands in, as written
  std::string key_;
};

}  // namespace

std::vector<FileHits> scanEach(disk::Disk& disk, const fs::path& scripts, const Query& query,
                               const std::vector<LoadedFile>& files,
                               const std::vector<const HeldText*>& held) {
  // Files are read and scanned by a few threads, each with its own buffer;
  // each file's hits and problem stand at its index.
  std::vector<FileHits> scanned(files.size());
  // Each file is read below the folder's full path, which names it as well
  // as the path given: the disk reaches it from the folder its listing kept
  // open without asking which folder is current.
  const fs::path root = disk.fullPath(scripts);
  std::atomic<std::size_t> next{0};
  const std::size_t threads = std::min<std::size_t>(
      {std::size_t{disk.readers()}, std::max(1u, std::thread::hardware_concurrency()),
       files.size() / 64 + 1});
  // What a thread could not finish, such as an allocation that failed: it
  // stops, the others stop once the files run out, and this thread throws it.
  std::vector<std::exception_ptr> thrown(threads);
  auto work = [&](std::size_t thread) {
    try {
      disk::ReadBuffer bytes;  // reused for every piece of every file the thread reads
      Scanner scanner(query);
      for (std::size_t i = next++; i < files.size(); i = next++) {
        const HeldText* text = i < held.size() ? held[i] : nullptr;
        if (text != nullptr) {
          scanner.scan(text->bytes, i, text, scanned[i].hits);
          continue;
        }
        FileHits& file = scanned[i];
        file.problem = readScriptFileBelow(
            disk, root, files[i].relative, bytes, [&] { scanner.start(i, nullptr, file.hits); },
            [&scanner](std::string_view piece, bool atEnd) { return scanner.take(piece, atEnd); });
        if (file.problem) {
          file.hits.clear();
        } else {
          scanner.finish();
        }
      }
    } catch (...) {
      thrown[thread] = std::current_exception();
      next = files.size();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work, t);
    work(0);
  }  // the helpers are joined here
  for (const std::exception_ptr& exception : thrown) {
    if (exception) std::rethrow_exception(exception);
  }
  return scanned;
}

std::optional<std::vector<Hit>> scanFiles(disk::Disk& disk, const fs::path& scripts,
                                          const Query& query, const std::vector<LoadedFile>& files,
                                          std::vector<std::string>& problems) {
  std::vector<FileHits> scanned = scanEach(disk, scripts, query, files);
  std::vector<Hit> all;
  for (FileHits& file : scanned) {
    if (file.problem) {
      problems.push_back(std::move(file.problem.words));
      return std::nullopt;
    }
    std::move(file.hits.begin(), file.hits.end(), std::back_inserter(all));
  }
  return all;
}

}  // namespace tinkery::serverscripts
