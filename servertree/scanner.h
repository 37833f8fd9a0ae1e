// scanner: the scan of one file's text, for the scan of the loaded files:
// the lines that can matter found by a block pass, each key and mark the
// query asks for looked at, read whole or piece by piece. A room of
// servertree/ that only scan.cpp reads.
#ifndef TINKERY_SERVERTREE_SCANNER_H_
#define TINKERY_SERVERTREE_SCANNER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "servertree/scan.h"
#include "servertree/script_text.h"

namespace tinkery::serverscripts {

// Finds a mark, without case, in a text: a block of the text at a time,
// the three bytes of the mark that are least common in script text (of a
// shorter mark, one of them twice) are compared at every start of the
// block at once, and only a start where all three stand is checked whole.
class MarkFinder {
 public:
  explicit MarkFinder(std::string_view mark);

  void start(std::string_view text) {
    text_ = text;
    searched_ = 0;
    found_ = std::string_view::npos;
  }

  // The start of the first mark at or after `from`, or text.size(); `from`
  // never goes back within a text, so the mark found last serves again
  // until it is passed (the scan asks each mark in turn for the nearest).
  std::size_t next(std::size_t from) {
    if (found_ == std::string_view::npos || from < searched_ || from > found_) {
      searched_ = from;
      found_ = search(from);
    }
    return found_;
  }

 private:
  static constexpr std::size_t kProbes = 3;

  std::size_t search(std::size_t from) const;
  // The search of whole blocks of starts, where the machine compares a
  // block at once: the mark found, or none, and `from` moved past the
  // blocks searched.
  std::size_t searchBlocks(std::size_t& from, std::size_t last) const;

  // Whether the mark stands whole at `at`.
  bool standsAt(std::size_t at) const {
    return equalsIgnoringCase(text_.substr(at, mark_.size()), mark_);
  }

  std::string mark_;
  std::size_t probes_[kProbes] = {};  // offsets in the mark, the rarest byte first
  std::string_view text_;
  std::size_t searched_ = 0;                    // where the last search began
  std::size_t found_ = std::string_view::npos;  // what it found, or none yet
};

// Scans one file after another, each whole or piece by piece: the state of
// the walk (the section a line stands in, whether it is a comment) goes on
// from one piece to the next. A name is folded into one reused buffer, so
// the scan allocates nothing but the hits.
class Scanner {
 public:
  explicit Scanner(const Query& query);

  // The first bytes of the lines that can matter in most sections: a
  // section line, DEFNAME=, a key after blanks, and SKILLMENU= and
  // MAKEITEM= when links are looked for.
  static std::string_view firstsOf(const Query& query);

  // The whole of one file.
  void scan(std::string_view text, std::size_t file, const HeldText* held, std::vector<Hit>& hits);

  // Starts the file `file`, whose hits go to `hits`.
  void start(std::size_t file, const HeldText* held, std::vector<Hit>& hits);

  // Scans the whole lines at the front of `bytes`, the next of the file
  // (all of them at its end), and tells how many bytes that is.
  std::size_t take(std::string_view bytes, bool atEnd);

  // Ends the file: the hits of the two walks in the order of their lines.
  void finish();

 private:
  enum class Mode { normal, defnames, regionType };

  // The lines the server reads, as walkScript gives them, but only those
  // that can matter: in most sections, a section line or a line whose
  // first byte can begin a key that matters (most lines are keys that
  // cannot: the block pass of starts_ passes over them); in a [DEFNAME]
  // section or a region type, every line; in a comment, none.
  void scanKeys(std::string_view text, std::size_t from);

  // Whether the line at `at` is a key that cannot be one the scan reads,
  // told by its first letters before its end is looked for: a D that does
  // not begin DEFNAME (DESCRIPTION=, DAM= and the like), an S that does not
  // begin SKILLMENU (SUBSECTION=, SKILLMAKE=) and an M that does not begin
  // MAKEITEM.
  static bool isTurnedAway(std::string_view text, std::size_t at);

  // A file whose first line (after a byte order mark) the query takes for a
  // header line: a file of a set, wherever it stands.
  void header(std::string_view text);

  void sectionLine(std::string_view text, const SectionLine& section, std::size_t at);

  // A region type, with the word after its name on its section line: where
  // the server lets its resources be found ("t_rock", "t_tree"), if any.
  void terrain(std::string_view text, std::string_view name, std::size_t at);

  // A line within a section, by its first byte after blanks.
  void content(std::string_view s, std::size_t at);

  // A DEFNAME= line; DESCRIPTION=, DAM= and the like are turned away by
  // their next letters. A DEFNAME= of the section's own name is the
  // section's definition, found once already at its section line.
  void defnameLine(std::string_view s, std::size_t first, std::size_t at);

  // A region type's RESOURCES= line: each word of its list.
  void resourcesLine(std::string_view s, std::size_t at);

  // A SKILLMENU= or MAKEITEM= line: the name it links to.
  void linkLine(std::string_view s, std::size_t at);

  // The lines that hold a mark, each looked at word by word; the section
  // lines before each tell whether it stands in a comment or after [EOF].
  void scanNamed(std::string_view text, std::size_t first, bool atEnd);

  // Reads the section lines from `read` (the start of a line) up to the
  // line that starts at `last`, that one included, and moves `read` past
  // them; false at [EOF], after which the server reads no word.
  bool readSectionLines(std::string_view text, std::size_t& read, std::size_t last);

  // Each word of a line, up to a "//" comment, that is a name looked for as
  // kNamed.
  void named(std::string_view line, std::size_t begin);

  // Whether `word` has the length and last letter of a name looked for.
  bool mayBeWanted(std::string_view word) const;

  // Whether `word` is a name looked for as `flag`; it is left folded in key_.
  bool isWanted(std::string_view word, unsigned flag);

  void look(std::string_view word, unsigned flag, std::size_t lineStart, std::string_view section);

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

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERTREE_SCANNER_H_
