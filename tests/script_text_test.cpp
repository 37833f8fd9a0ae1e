// Script text as tinkery-add reads it (the walker and the helpers of one
// line), and the set format read back from what tinkery writes.
#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "bowcraft/bowcraft.h"
#include "serversets/serversets.h"
#include "servertree/files.h"
#include "servertree/load_order.h"
#include "servertree/scan.h"
#include "servertree/script_text.h"
#include "smithing/smithing.h"
#include "testing/memory_disk.h"
#include "tests/expected_console.h"
#include "tests/support.h"

namespace tinkery::serverscripts {
namespace {

// Each line the walker gives: "number:kind/name:text", "open " before the
// kind on a section line, " comment" after the name in a comment section.
struct Walked {
  std::vector<std::string> lines;
  std::string rest;  // what the walk left unread
};

Walked walk(std::string_view text) {
  Walked walked;
  // walkScript returns the offset where it stopped. That is the text's end, unless an [EOF] line
  // ended the walk: then it is the start of that line, so `rest` begins with it.
  const std::size_t ended = walkScript(text, [&walked](const ScriptLine& line) {
    walked.lines.push_back(std::to_string(line.number) + ":" + (line.opensSection ? "open " : "") +
                           std::string(line.section.kind) + "/" + std::string(line.section.name) +
                           (line.inComment ? " comment" : "") + ":" + std::string(line.text));
    // True goes on to the next line. As it is returned for each line here, only the text itself
    // can end the walk.
    return true;
  });
  walked.rest = std::string(text.substr(ended));
  return walked;
}

TEST(ScriptText, TheWalkerGivesTheLinesTheServerReads) {
  struct Case {
    std::string_view what;
    std::string_view text;
    std::vector<std::string> lines;
    std::string_view rest;
  };
  // Lines are numbered from 1 and empty ones count. A section line already belongs to the section
  // it opens, and lines before the first section have an empty kind and name, as in "1:/:a". The
  // text is given as written, without its line end: blanks stay, and so does a CR that no LF
  // follows. The [EOF] line itself is not given.
  const Case cases[] = {
      {"CR LF",
       "[ITEMDEF i_a]\r\nDEFNAME=d_a\r\n",
       {"1:open ITEMDEF/i_a:[ITEMDEF i_a]", "2:ITEMDEF/i_a:DEFNAME=d_a"},
       ""},
      {"LF",
       "[ITEMDEF i_a]\nDEFNAME=d_a\n",
       {"1:open ITEMDEF/i_a:[ITEMDEF i_a]", "2:ITEMDEF/i_a:DEFNAME=d_a"},
       ""},
      {"a BOM is skipped: the first line is a section line",
       "\xEF\xBB\xBF[ITEMDEF i_a]\r\nNAME=a\r\n",
       {"1:open ITEMDEF/i_a:[ITEMDEF i_a]", "2:ITEMDEF/i_a:NAME=a"},
       ""},
      {"a BOM only at the start",
       "a\n\xEF\xBB\xBF[ITEMDEF i_a]\n",
       {"1:/:a", "2:/:\xEF\xBB\xBF[ITEMDEF i_a]"},
       ""},
      {"[EOF] ends the walk",
       "[ITEMDEF i_a]\n[EOF]\n[ITEMDEF i_b]\n",
       {"1:open ITEMDEF/i_a:[ITEMDEF i_a]"},
       "[EOF]\n[ITEMDEF i_b]\n"},
      {"[eof] without case, first", "[eof]\r\n[ITEMDEF i_b]\r\n", {}, "[eof]\r\n[ITEMDEF i_b]\r\n"},
      {"a last line without an end",
       "[ITEMDEF i_a]\r\nNAME=a",
       {"1:open ITEMDEF/i_a:[ITEMDEF i_a]", "2:ITEMDEF/i_a:NAME=a"},
       ""},
      {"a comment section, up to the next section line",
       "[COMMENT notes]\r\nDEFNAME=x\r\n[ITEMDEF i_a]\r\n",
       {"1:open COMMENT/notes comment:[COMMENT notes]", "2:COMMENT/notes comment:DEFNAME=x",
        "3:open ITEMDEF/i_a:[ITEMDEF i_a]"},
       ""},
      {"a key with spaces around =, as written",
       "[ITEMDEF i_a]\r\n  DEFNAME = d_a \r\n",
       {"1:open ITEMDEF/i_a:[ITEMDEF i_a]", "2:ITEMDEF/i_a:  DEFNAME = d_a "},
       ""},
      {"empty lines, and a CR that ends no line",
       "\r\n\na\rb\r\n",
       {"1:/:", "2:/:", "3:/:a\rb"},
       ""},
      {"a section line's words: spaces, no ']', more words",
       "[ ITEMDEF\ti_a more\r\n[DEFNAME]\r\n",
       {"1:open ITEMDEF/i_a:[ ITEMDEF\ti_a more", "2:open DEFNAME/:[DEFNAME]"},
       ""},
      {"a section line's words end at its first ']'",
       "[ITEMDEF]i_a b]\r\n[ ITEMDEF i_b ]x]\r\n",
       {"1:open ITEMDEF/:[ITEMDEF]i_a b]", "2:open ITEMDEF/i_b:[ ITEMDEF i_b ]x]"},
       ""},
      {"nothing", "", {}, ""},
  };
  for (const Case& c : cases) {
    const Walked walked = walk(c.text);
    EXPECT_EQ(walked.lines, c.lines) << c.what;
    EXPECT_EQ(walked.rest, c.rest) << c.what;
  }
}

TEST(ScriptText, LineAtTakesOffTheLineEnd) {
  // textEnd is where the line's text stops, before its CR LF or LF; end is where the next line
  // starts.
  struct Case {
    std::string_view text;
    std::size_t from;
    std::size_t textEnd;
    std::size_t end;
  };
  // "ab\r\ncd" from 0 has its text up to 2 and its end at 4. From 4 there is no line end, so both
  // are 6, the size of the text. In "a\r" the CR belongs to the text, so textEnd is 2, not 1.
  const Case cases[] = {
      {"ab\r\ncd", 0, 2, 4}, {"ab\r\ncd", 4, 6, 6}, {"ab\n", 0, 2, 3},      {"\r\n", 0, 0, 2},
      {"\n", 0, 0, 1},       {"a\r", 0, 2, 2},      {"x\nab\r\n", 2, 4, 6},
  };
  for (const Case& c : cases) {
    const Line line = lineAt(c.text, c.from);
    EXPECT_EQ(line.begin, c.from) << testing::visible(c.text) << " from " << c.from;
    EXPECT_EQ(line.textEnd, c.textEnd) << testing::visible(c.text) << " from " << c.from;
    EXPECT_EQ(line.end, c.end) << testing::visible(c.text) << " from " << c.from;
  }
  // A line of every length up to a few blocks, at every offset of a block,
  // with each end: its feed is found in the first block, a later one, or
  // past them; a CR without a LF is text, and a last line has no end.
  for (const std::string_view end : {"\n", "\r\n", "\r", ""}) {
    // The 17 pads put the start of the line at offsets 1 to 17, which covers every offset of a
    // block of 16 bytes.
    for (std::size_t pad = 0; pad < 17; ++pad) {
      for (std::size_t length = 0; length < 80; ++length) {
        // After a real line end one more line, "z\n", follows. So a line with a feed does not end
        // at the text's end, and the last check below can tell the two apart.
        const std::string text = std::string(pad, 'x') + "\n" + std::string(length, 'y') +
                                 std::string(end) + (end.ends_with('\n') ? "z\n" : "");
        const std::size_t from = pad + 1;
        // An empty line without an end is no line at all: nothing starts at the text's end.
        if (from == text.size()) continue;
        const bool fed = end.ends_with('\n');
        const Line line = lineAt(text, from);
        // A lone CR is counted into the text, hence the 1. For "\r\n" the text stops at from +
        // length and the line ends two bytes later.
        EXPECT_EQ(line.textEnd, from + length + (end == "\r" ? 1 : 0)) << testing::visible(text);
        EXPECT_EQ(line.end, from + length + end.size()) << testing::visible(text);
        EXPECT_EQ(line.end == text.size(), !fed) << testing::visible(text);
      }
    }
  }
}

// The line starts that LineStarts finds from `from` on, one after another.
std::vector<std::size_t> blockPassStarts(std::string_view text, std::string_view firsts,
                                         std::size_t from = 0) {
  // `firsts` is the set of bytes a wanted line may start with; the finder holds it for all the
  // calls below.
  const LineStarts finder(firsts);
  std::vector<std::size_t> found;
  // next() looks at `from` itself as well as at what follows, so it must be given the start of a
  // line. That is why the loop goes on from the end of the line just found. A result at the text's
  // size means that there is no further line.
  for (std::size_t at = finder.next(text, from); at < text.size();
       at = finder.next(text, lineAt(text, at).end)) {
    found.push_back(at);
  }
  return found;
}

// The same, by the plain walk: each line whose first byte is one of `firsts`.
std::vector<std::size_t> walkedStarts(std::string_view text, std::string_view firsts,
                                      std::size_t from = 0) {
  std::vector<std::size_t> found;
  walkLines(text, from, 1, [&](const TextLine& line) {
    // An empty line has its CR or LF as first byte. Neither is among the firsts used here, so such
    // a line is passed over.
    if (firsts.find(text[line.at.begin]) != std::string_view::npos) found.push_back(line.at.begin);
    return true;
  });
  return found;
}

// The firsts of the scan, without and with the keys of links.
constexpr std::string_view kScanFirsts[] = {"[Dd \t", "[Dd \tSsMm"};

TEST(ScriptText, TheBlockPassFindsTheLinesThatStartWithAByteAskedFor) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view what;
    std::string_view text;
    std::size_t from;
    std::vector<std::size_t> starts;  // with "[Dd \t"
  };
  // The starts are byte offsets counted by hand. In the LF case "[A]\n" takes 4 bytes and
  // "NAME=a\n" 7, so DEFNAME starts at 11; with CR LF it is 5 + 8 = 13. The text with a NUL needs
  // the sv suffix: as a plain C string it would end at that byte, before the "d" at 37.
  const Case cases[] = {
      {"LF", "[A]\nNAME=a\nDEFNAME=b\n", 0, {0, 11}},
      {"CR LF", "[A]\r\nNAME=a\r\nDEFNAME=b\r\n", 0, {0, 13}},
      {"a CR alone starts no line", "NAME=a\r[B]\rDEFNAME=c\n[C]", 0, {21}},
      {"at the very start", "DEFNAME=a", 0, {0}},
      {"after a byte order mark", "\xEF\xBB\xBF[A]\nNAME=a\n", 3, {3}},
      {"at the very end, one byte without a line end", "NAME=a\n[", 0, {7}},
      {"a last line feed starts no line", "NAME=a\n", 0, {}},
      {"leading blanks", "NAME=a\n  DEFNAME=b\n\tDEFNAME=c\n", 0, {7, 19}},
      {"empty lines, of either end", "\n\r\n\n[A]\r\n\r\n", 0, {4}},
      {"bytes near those asked for are none of them",
       "NAME=0123456789abcdef\n\n{\n)\n\0\n\xFF\nE\n@\n;\nd"sv,
       0,
       {37}},
      {"a line feed at the end of a block, its line in the next",
       "NAME=0123456789\n[A]\nNAME=0123456789012345678901234567890\nD",
       0,
       {16, 57}},
      {"nothing", "", 0, {}},
  };
  // From within a line, or from a line start that is one itself: the next.
  const LineStarts finder(kScanFirsts[0]);
  // following() leaves out the line that `from` stands in, even when that line starts with a byte
  // asked for. From 0, the D of DAM, it gives 6; from 6 it skips NAME at 20 and gives 27; from 27
  // no line is left and it gives 30, the text's size.
  EXPECT_EQ(finder.following("DAM=1\nDESCRIPTION=a\nNAME=b\n[A]", 0), 6u);
  EXPECT_EQ(finder.following("DAM=1\nDESCRIPTION=a\nNAME=b\n[A]", 6), 27u);
  EXPECT_EQ(finder.following("DAM=1\nDESCRIPTION=a\nNAME=b\n[A]", 27), 30u);
  for (const Case& c : cases) {
    EXPECT_EQ(blockPassStarts(c.text, kScanFirsts[0], c.from), c.starts) << c.what;
    // The list by hand holds for the first set only. For the longer one, with the keys of links,
    // the plain walk says what is right.
    for (const std::string_view firsts : kScanFirsts) {
      EXPECT_EQ(blockPassStarts(c.text, firsts, c.from), walkedStarts(c.text, firsts, c.from))
          << c.what << " with " << testing::visible(firsts);
    }
  }
}

TEST(ScriptText, TheBlockPassFindsWhatThePlainWalkFinds) {
  // Every line length around a block, lines that matter at every offset of
  // it, and each end of line; then the inputs of the scan's fuzz target.
  std::vector<std::string> texts;
  const std::string_view lineEnds[] = {"\n", "\r\n", "\r"};
  const std::string_view opening[] = {"[", "D", "d", " ", "\t", "S", "m", "N", "{", ")", ""};
  for (const std::string_view end : lineEnds) {
    std::string text;
    for (std::size_t length = 0; length < 70; ++length) {
      text += opening[length % std::size(opening)];
      text += std::string(length, 'x');
      text += end;
    }
    texts.push_back(text);
    // The same text without its last line end, so that the last line runs to the text's end.
    texts.push_back(text.substr(0, text.size() - end.size()));
  }
  for (const fs::directory_entry& seed : fs::directory_iterator(TINKERY_SCRIPTS_SEEDS)) {
    // The target splits its input at each NUL byte into the files of a tree.
    std::string bytes = testing::readBytes(seed.path());
    // The <= lets an empty file, or the part after a closing NUL, give an empty text too. When no
    // NUL is left, `nul` is the size, so `at` becomes one more than that and the loop ends: "a\0b"
    // gives "a" and then "b".
    for (std::size_t at = 0; at <= bytes.size();) {
      const std::size_t nul = std::min(bytes.find('\0', at), bytes.size());
      texts.push_back(bytes.substr(at, nul - at));
      at = nul + 1;
    }
  }
  for (const std::string& text : texts) {
    for (const std::string_view firsts : kScanFirsts) {
      // From 0, the first line of a text with a byte order mark starts with a byte of the mark,
      // which is none of those asked for. From behind the mark, its first real byte decides.
      for (const std::size_t from : {std::size_t{0}, byteOrderMarkOf(text)}) {
        EXPECT_EQ(blockPassStarts(text, firsts, from), walkedStarts(text, firsts, from))
            << testing::visible(text.substr(0, 200)) << " with " << testing::visible(firsts);
      }
    }
  }
}

// A line's number is one more than the line feeds before it, asked for at
// any offset after or before the one asked for last: lines of every length
// put a feed at every byte of a block.
TEST(ScriptText, LineNumbersCountEveryLineFeed) {
  std::string text;
  for (std::size_t length = 0; length < 150; ++length) text += std::string(length, 'x') + "\n";
  // The 7 is the number of the first line, so the results are numbers within a larger whole and
  // not counts from 1.
  LineNumbers numbers(text, 7);
  const auto expected = [&](std::size_t offset) {
    // Counts from the start of the text at every call: slow, but without any state that an earlier
    // call could have left wrong.
    return 7 + static_cast<std::size_t>(std::count(text.data(), text.data() + offset, '\n'));
  };
  // Forward in steps of 13, which lets several questions fall into one block or one long line. The
  // text's end is a valid offset as well.
  for (std::size_t offset = 0; offset <= text.size(); offset += 13) {
    EXPECT_EQ(numbers.at(offset), expected(offset)) << offset;
  }
  // Backward, so that each question lies before the last one. The step is cut to what is left,
  // since an unsigned offset would wrap round below 0. The loop stops before asking at 0, so that
  // is checked below.
  for (std::size_t offset = text.size(); offset > 0; offset -= std::min<std::size_t>(offset, 101)) {
    EXPECT_EQ(numbers.at(offset), expected(offset)) << offset;
  }
  EXPECT_EQ(numbers.at(0), 7u);
  // A jump over the whole text: 150 lines, each with one feed, give 7 + 150 = 157.
  EXPECT_EQ(numbers.at(text.size()), 157u);
}

// The hits of a scan of one file, "flag:key:line" each, its bytes served
// `piece` at most at a time.
std::vector<std::string> scanned(std::string_view text, std::size_t piece = disk::kReadPiece) {
  disk::MemoryDisk disk;
  disk.servePiecesOf(piece);
  disk.addFile("/s/a.scp", text);
  // One query with each sort of thing a scan can look for. The key sm_x asks for links, so lines
  // that start with S or M matter in these scans too.
  Query query;
  query.add("d_x", kDefined);
  query.add("x_def", kDefined);
  query.add("rt_x", kRegionType);
  query.add("mr_x", kResource);
  query.add("sm_x", kLinked);
  // The whole word must be i_named; "named" is the part of it that the scan searches the bytes
  // for.
  query.addNamed("i_named", "named");
  query.isHeader = [](std::string_view line) { return line == "// header"; };
  std::vector<std::string> problems;
  const std::optional<std::vector<Hit>> hits =
      scanFiles(disk, "/s", query, {{"a.scp", 1}}, problems);
  // A refused file would also show no hits, so the problems are checked here for all callers: an
  // empty list of hits then means a file that was read and held none.
  EXPECT_EQ(problems, std::vector<std::string>{}) << testing::visible(text);
  std::vector<std::string> shown;
  for (const Hit& hit : hits.value_or(std::vector<Hit>{})) {
    // A header line has no key, so it is shown as the flag, two colons and the line number.
    shown.push_back(std::to_string(hit.flag) + ":" + hit.key + ":" + std::to_string(hit.line));
  }
  return shown;
}

struct ScanCase {
  std::string_view what;
  std::string_view text;
  std::vector<std::string> hits;
};

// Files of a few lines and the hits of scanned() in each, by hand.
std::vector<ScanCase> scanCases() {
  const std::string defined = std::to_string(kDefined) + ":d_x:";
  const std::string linked = std::to_string(kLinked) + ":sm_x:";
  const std::string named = std::to_string(kNamed) + ":i_named:";
  return {
      {"after LF", "[ITEMDEF i_a]\nNAME=a\nDEFNAME=d_x\n", {defined + "3"}},
      {"after CR LF", "[ITEMDEF i_a]\r\nNAME=a\r\nDEFNAME=d_x\r\n", {defined + "3"}},
      {"after a CR alone it is no line of its own", "[ITEMDEF i_a]\nNAME=a\rDEFNAME=d_x\n", {}},
      {"at the very start, a key", "DEFNAME=d_x\n", {defined + "1"}},
      {"at the very start, a section line", "[ITEMDEF d_x]\r\nNAME=a\r\n", {defined + "1"}},
      {"at the very end without a line end", "[ITEMDEF i_a]\nNAME=a\nDEFNAME=d_x", {defined + "3"}},
      {"a section line at the very end", "[ITEMDEF i_a]\nNAME=a\n[ITEMDEF d_x]", {defined + "3"}},
      {"after spaces and tabs",
       "[ITEMDEF i_a]\n  DEFNAME=d_x\n\tDEFNAME = D_X\n",
       {defined + "2", defined + "3"}},
      {"a [DEFNAME] section: every line",
       "[DEFNAME defs]\nx_def 12\n[ITEMDEF i_a]\nx_def 12\n",
       {std::to_string(kDefined) + ":x_def:2"}},
      {"a region type: every line",
       "[ITEMDEF i_a]\nNAME=a\n[REGIONTYPE rt_x t_rock]\nRESOURCES=1.0 mr_x\n",
       {std::to_string(kRegionType) + ":rt_x:3", std::to_string(kResource) + ":mr_x:4"}},
      {"links, when they are looked for",
       "[SKILLMENU sm_a]\nON=a\nSKILLMENU=sm_x\nON=b\nMAKEITEM=sm_x\r\n",
       {linked + "3", linked + "5"}},
      {"keys that begin as the keys read do, in any case, are other keys",
       "[SKILLMENU sm_a]\nSKILLMAKE=sm_x\nSKILLMENUS=sm_x\nDEFNAMES=d_x\nDESCRIPTION=d_x\n"
       "MAKEITEMS=sm_x\nmakeItem =sm_x\nSkillMenu\t= sm_x\r\ndefName=d_x\nDEFNAM\nMAKEITE",
       {linked + "7", linked + "8", defined + "9"}},
      {"not in a comment, up to the next section",
       "[COMMENT c]\nDEFNAME=d_x\n[ITEMDEF i_a]\nDEFNAME=d_x\n",
       {defined + "4"}},
      {"not after [EOF]", "[ITEMDEF i_a]\n[EOF]\nDEFNAME=d_x\n", {}},
      {"after a byte order mark", "\xEF\xBB\xBF[ITEMDEF d_x]\n", {defined + "1"}},
      {"a named word, outside comments and after its line's //",
       "[ITEMDEF i_a]\nON=i_named\n[COMMENT c]\nON=i_named\n[ITEMDEF i_b]\r\n"
       "COLOR=i_named // i_named\r\n",
       {named + "2", named + "6"}},
      {"a header line, then a key and a named word on one line",
       "// header\r\n[ITEMDEF i_a]\r\nDEFNAME=d_x // i_named\r\nON=I_NAMED\r\nDEFNAME=d_x",
       {std::to_string(kHeader) + "::1", defined + "3", named + "4", defined + "5"}},
  };
}

TEST(Scan, FindsEveryLineThatMattersWhereverItStands) {
  for (const ScanCase& c : scanCases()) EXPECT_EQ(scanned(c.text), c.hits) << c.what;
}

// A named word is found at every offset of a line and of a block of the
// text, in any case, up to the file's last byte; a word that holds the
// rarest letters of its mark where they stand in it but not the whole mark
// is no hit.
TEST(Scan, ANamedWordIsFoundWhereverItStands) {
  std::string text;
  std::vector<std::string> hits;
  for (std::size_t offset = 0; offset < 80; ++offset) {
    // Each line moves the word one byte further and changes its case by turns. The words after it
    // are decoys: "nxmxd" has n, m and d where "named" has them, and "namex" differs in its last
    // letter only.
    text += "ON=" + std::string(offset, ' ') + (offset % 2 == 0 ? "I_NaMeD" : "i_named") +
            " nxmxd namex\n";
    hits.push_back(std::to_string(kNamed) + ":i_named:" + std::to_string(offset + 1));
  }
  for (const std::string_view end : {"i_named", "I_NAMED\r\n", " i_named\n"}) {
    const std::string whole = text + std::string(end);
    std::vector<std::string> expected = hits;
    expected.push_back(std::to_string(kNamed) + ":i_named:81");
    // With pieces of one byte, and of 17, the word itself is cut at many places, so a match must
    // survive the border between two pieces.
    for (const std::size_t piece : {disk::kReadPiece, std::size_t{1}, std::size_t{17}}) {
      EXPECT_EQ(scanned(whole, piece), expected)
          << testing::visible(end) << ", in pieces of " << piece;
    }
  }
  // "named" alone is the searched part without the rest of the identifier: finding the mark is not
  // enough, the whole word has to match.
  EXPECT_EQ(scanned("ON=nxmxd named i_name\nON=i_namex\n"), std::vector<std::string>{});
}

// A file read piece by piece gives the hits of a whole read wherever a
// piece ends: in a section line, in a key, between the CR and the LF of a
// line end, in a last line without a line end; a line longer than the room
// is read whole.
TEST(Scan, APieceMayEndAnywhereInAFile) {
  for (const ScanCase& c : scanCases()) {
    // From one byte at a time up to the whole text at once, so a piece ends at every offset of the
    // text in one of the runs.
    for (std::size_t piece = 1; piece <= c.text.size(); ++piece) {
      EXPECT_EQ(scanned(c.text, piece), c.hits) << c.what << ", in pieces of " << piece;
    }
  }
  // The refusals of a whole read, wherever a piece ends: a CR alone at a
  // piece's end, the first line of UTF-16 text over two pieces.
  using namespace std::string_view_literals;
  // An empty reason marks a text that must be accepted. A closing "\r\r" has nothing after it, and
  // a single LF anywhere means that the lines do not end in CR alone. So a CR at a piece's end
  // cannot be judged before the following bytes are known.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"[A]\r[B]\r", "its lines end in CR alone; save it with CR LF line ends"},
      {"[A]\r\r", ""},
      {"[A]\r\r\n[B]\r", ""},
      {"[\0A\0]\0\r\0\n\0[\0"sv, "it is UTF-16 text; save it as UTF-8"},
  };
  for (const auto& [text, why] : refused) {
    for (std::size_t piece = 1; piece <= text.size(); ++piece) {
      disk::MemoryDisk disk;
      disk.servePiecesOf(piece);
      disk.addFile("/s/a.scp", text);
      std::vector<std::string> problems;
      // The query is empty and the hits are dropped: only the refusal is of interest here. It has
      // to come even when there is nothing to look for.
      scanFiles(disk, "/s", Query{}, {{"a.scp", 1}}, problems);
      EXPECT_EQ(problems, why.empty() ? std::vector<std::string>{}
                                      : std::vector{"a.scp cannot be read as script lines: " +
                                                    std::string(why)})
          << testing::visible(text) << ", in pieces of " << piece;
    }
  }
  const std::string longLine =
      "[ITEMDEF i_a]\r\n// " + std::string(3 * disk::kReadPiece, 'x') + "\r\nDEFNAME=d_x";
  for (const std::size_t piece : {disk::kReadPiece, disk::kReadPiece / 3 + 1}) {
    EXPECT_EQ(scanned(longLine, piece),
              std::vector<std::string>{std::to_string(kDefined) + ":d_x:3"})
        << "in pieces of " << piece;
  }
}

// A file that grows or shrinks while it is read piece by piece is read
// again whole, as it stands then.
TEST(Scan, AFileThatChangesWhileItIsReadIsReadAgainWhole) {
  // The real disk, because the file has to change beneath an open reading.
  testing::ScratchDir scratch;
  const fs::path file = scratch / "a.scp";
  // At least two full pieces, so that a change made at the first one comes while the rest is still
  // to be read.
  std::string lines;
  while (lines.size() < 2 * disk::kReadPiece) lines += "DEFNAME=d_x\n";
  struct Case {
    std::string_view what;
    std::function<void()> change;  // after the first piece
    // How often the reading began: 1 when the file stayed as it was, 2 when it had to be read
    // again.
    int starts;
    std::string taken;
  };
  // The 12 bytes kept by the shrunk file are exactly one line, "DEFNAME=d_x\n". The stream that
  // appends is a temporary: it is closed at the end of its statement, so the added bytes are in
  // the file before the reading goes on.
  const Case cases[] = {
      {"unchanged", [] {}, 1, lines},
      {"grown", [&] { std::ofstream(file, std::ios::app | std::ios::binary) << "[EOF]\n"; }, 2,
       lines + "[EOF]\n"},
      {"shrunk", [&] { fs::resize_file(file, 12); }, 2, lines.substr(0, 12)},
  };
  for (const Case& c : cases) {
    // Written anew for each case, as the case before may have left the file longer or shorter.
    testing::writeBytes(file, lines);
    disk::ReadBuffer buffer;
    int starts = 0;
    bool changed = false;
    std::string taken;
    const disk::Problem problem = readScriptFileBelow(
        disk::realDisk(), scratch.path(), "a.scp", buffer,
        [&] {
          // A new start gives the file from its first byte again, so what was collected before has
          // to go. Without the clear, `taken` would hold the first piece twice. Any caller that
          // collects from the pieces must do the same.
          ++starts;
          taken.clear();
        },
        [&](std::string_view bytes, bool) {
          // The file is changed once only, at the first piece of the first reading. A change at
          // every piece would alter the second reading as well.
          if (!changed) c.change();
          changed = true;
          taken.append(bytes);
          // Tells that the whole piece was used, so none of it is handed over again.
          return bytes.size();
        });
    EXPECT_EQ(problem.words, "") << c.what;
    EXPECT_EQ(starts, c.starts) << c.what;
    EXPECT_EQ(taken, c.taken) << c.what;
  }
}

TEST(ScriptText, UnreadableShapesOfAFileAreTold) {
  using namespace std::string_view_literals;
  constexpr std::string_view utf16 = "it is UTF-16 text; save it as UTF-8";
  constexpr std::string_view crAlone = "its lines end in CR alone; save it with CR LF line ends";
  struct Case {
    std::string_view what;
    std::string_view text;
    std::string_view why;
  };
  // Without a mark, UTF-16 shows by a NUL at every second byte of the first line; one NUL
  // elsewhere leaves the text 8-bit. CR alone is told only when something follows a CR and the
  // text has no LF, so one line with a CR or two at its end is accepted. Where both reasons fit,
  // as in the last case, UTF-16 is the one told. The sv suffix keeps the bytes after a NUL.
  const Case cases[] = {
      {"LF", "[EOF]\n", ""},
      {"LF and CR LF mixed", "a\r\nb\nc\r\n", ""},
      {"empty", "", ""},
      {"one line that ends in CR", "[ITEMDEF i_a]\r", ""},
      {"one line that ends in CR CR", "[ITEMDEF i_a]\r\r", ""},
      {"a NUL in a line of 8-bit text", "[ITEMDEF i_a]\nNAME=a\0b\n"sv, ""},
      {"a NUL in the first line, not in every second byte", "[A\0B]\n"sv, ""},
      {"two empty lines", "\n\n", ""},
      {"CR alone", "[A]\r[B]\r", crAlone},
      {"CR alone, an empty line between", "[A]\r\r[B]", crAlone},
      {"UTF-16 LE with its mark", "\xFF\xFE[\0A\0]\0"sv, utf16},
      {"UTF-16 BE with its mark", "\xFE\xFF\0[\0A\0]"sv, utf16},
      {"UTF-16 LE without a mark", "[\0A\0]\0\r\0\n\0[\0"sv, utf16},
      {"UTF-16 BE without a mark", "\0[\0A\0]\0\n\0["sv, utf16},
      {"UTF-16 LE, an empty first line", "\n\0[\0"sv, utf16},
      {"UTF-16 LE with its mark and CR alone", "\xFF\xFE[\0\r\0[\0"sv, utf16},
  };
  for (const Case& c : cases) EXPECT_EQ(whyNotScriptLines(c.text), c.why) << c.what;
}

TEST(ScriptText, Utf8IsToldAndOddBytesAreShown) {
  struct Case {
    std::string_view text;
    bool utf8;
    std::string_view shown;
  };
  // A byte of a broken sequence is shown as \x and two small hex digits, and plain letters around
  // it stay: "\xE2\x82x" keeps its x. Control bytes are shown in the same way although they are
  // good UTF-8, so the two results are independent. F4 8F BF BF is U+10FFFF, the last code point
  // there is, and F4 90 80 80 the first value past it.
  const Case cases[] = {
      {"custom/r\xC3\xA9gions.scp", true, "custom/r\xC3\xA9gions.scp"},
      {"custom/r\xE9gions.scp", false, "custom/r\\xe9gions.scp"},
      {"\xF0\x9F\x94\xA5 \xF4\x8F\xBF\xBF", true, "\xF0\x9F\x94\xA5 \xF4\x8F\xBF\xBF"},
      {std::string_view("a\xC3\xA9", 2), false, "a\\xc3"},  // cut at the end of the text
      {"\xE2\x82x", false, "\\xe2\\x82x"},                  // cut before a letter
      {"\x80", false, "\\x80"},                             // a stray continuation byte
      {"\xC0\xAF", false, "\\xc0\\xaf"},                    // overlong
      {"\xE0\x80\xAF", false, "\\xe0\\x80\\xaf"},           // overlong
      {"\xED\xA0\x80", false, "\\xed\\xa0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", false, "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
      {"a\tb\x7F", true, "a\\x09b\\x7f"},                   // control bytes are shown
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isUtf8(c.text), c.utf8) << testing::visible(c.text);
    EXPECT_EQ(shownBytes(c.text), c.shown) << testing::visible(c.text);
  }
}

TEST(ScriptText, KeyValue) {
  struct Case {
    std::string_view line;
    std::string_view key;
    // No value at all when the line does not have this key, and an empty one when it has the key
    // with nothing after the =. Callers can tell the two apart.
    std::optional<std::string_view> value;
  };
  // The key must match whole, in any case: DEFNAMES is longer and DEF shorter, so neither is
  // DEFNAME. Blanks around the key and the value, a closing CR and a // comment do not belong to
  // the value. Spaces and commas within a value stay.
  const Case cases[] = {
      {"DEFNAME=i_a", "DEFNAME", "i_a"},
      {"defname=i_a", "DEFNAME", "i_a"},
      {"  DEFNAME = i_a  ", "DEFNAME", "i_a"},
      {"\tDEFNAME\t=\ti_a\r", "DEFNAME", "i_a"},
      {"DEFNAME=i_a // the axe", "DEFNAME", "i_a"},
      {"DEFNAME=", "DEFNAME", ""},
      {"RESOURCES=2.0 mr_Fire, 1.0 mr_Frost", "RESOURCES", "2.0 mr_Fire, 1.0 mr_Frost"},
      {"DEFNAMES=i_a", "DEFNAME", std::nullopt},
      {"DEFNAME i_a", "DEFNAME", std::nullopt},
      {"DEF=i_a", "DEFNAME", std::nullopt},
      {"// DEFNAME=i_a", "DEFNAME", std::nullopt},
      {"", "DEFNAME", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keyValue(c.line, c.key), c.value) << testing::visible(c.line);
  }
}

TEST(ScriptText, TakeListWordTakesEachWordAndNeverMoreThanTheList) {
  struct Case {
    std::string_view list;
    std::vector<std::string_view> words;
  };
  // An empty word is a possible result. In "2.0 mr_Fire," the comma is still left after the second
  // word, so one more call finds only separators and gives "". A run of separators gives one empty
  // word, not several, while a CR between two words gives an empty word of its own.
  const Case cases[] = {
      {"2.0 mr_Fire, 1.0 mr_Frost", {"2.0", "mr_Fire", "1.0", "mr_Frost"}},
      {"2.0 mr_Fire,", {"2.0", "mr_Fire", ""}},
      {",,, ", {""}},
      {"a\tb", {"a", "b"}},
      {"a\rb", {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> words;
    // takeListWord cuts the word off the front of `rest`, so the loop ends when nothing is left.
    // The limit of 10 makes a call that takes nothing off a failed test and not an endless one.
    for (std::string_view rest = c.list; !rest.empty() && words.size() < 10;) {
      words.push_back(takeListWord(rest));
    }
    EXPECT_EQ(words, c.words) << testing::visible(c.list);
  }
}

TEST(ScriptText, FindBlockFindsTheLastSectionOfThatNameBeforeEof) {
  constexpr std::string_view kTwoMenus =
      "[SKILLMENU sm_a]\r\nON=x\r\n\r\n[SKILLMENU sm_b]\r\nON=y\r\n";
  struct Case {
    std::string_view text;
    std::string_view kind;
    std::string_view name;
    std::optional<std::string_view> block;
  };
  // A block runs from its section line to the next section line of any kind, a [COMMENT] one
  // included, to an [EOF] line or to the text's end; empty lines before that belong to it. Kind
  // and name are compared without case and both must match. Of two sections with the same name the
  // later one counts, but not one behind [EOF].
  const Case cases[] = {
      {kTwoMenus, "SKILLMENU", "sm_a", "[SKILLMENU sm_a]\r\nON=x\r\n\r\n"},
      {kTwoMenus, "SKILLMENU", "sm_b", "[SKILLMENU sm_b]\r\nON=y\r\n"},
      {kTwoMenus, "skillmenu", "SM_A", "[SKILLMENU sm_a]\r\nON=x\r\n\r\n"},
      {kTwoMenus, "ITEMDEF", "sm_a", std::nullopt},
      {"[SKILLMENU sm_a]\nON=1\n[SKILLMENU sm_a]\nON=2\n", "SKILLMENU", "sm_a",
       "[SKILLMENU sm_a]\nON=2\n"},
      {"[SKILLMENU sm_a]\nON=1\n[EOF]\n[SKILLMENU sm_a]\nON=2\n", "SKILLMENU", "sm_a",
       "[SKILLMENU sm_a]\nON=1\n"},
      {"[COMMENT x]\n[SKILLMENU sm_a]\nON=1\n[COMMENT y]\nON=2\n", "SKILLMENU", "sm_a",
       "[SKILLMENU sm_a]\nON=1\n"},
      // A section line after a CR alone is none, nor one with text before it.
      {"[SKILLMENU sm_a]\nON=1\r[SKILLMENU sm_b]\nON=2\n x[SKILLMENU sm_c]\n", "SKILLMENU", "sm_a",
       "[SKILLMENU sm_a]\nON=1\r[SKILLMENU sm_b]\nON=2\n x[SKILLMENU sm_c]\n"},
      {"[SKILLMENU sm_a]\r\nON=1\r\n[SKILLMENU sm_b]", "SKILLMENU", "sm_b", "[SKILLMENU sm_b]"},
      {"[SKILLMENU sm_a]\nON=1\n[eof]", "SKILLMENU", "sm_a", "[SKILLMENU sm_a]\nON=1\n"},
      // After a BOM, which stays before the block.
      {"\xEF\xBB\xBF[SKILLMENU sm_a]\nON=1\n", "SKILLMENU", "sm_a", "[SKILLMENU sm_a]\nON=1\n"},
  };
  for (const Case& c : cases) {
    const std::optional<Block> block = findBlock(c.text, c.kind, c.name);
    std::optional<std::string_view> found;
    // A block is two offsets into the text, cut out here to compare it by its bytes. Without a
    // block `found` stays empty, which is what std::nullopt in the table expects.
    if (block) found = c.text.substr(block->begin, block->end - block->begin);
    EXPECT_EQ(found, c.block) << testing::visible(c.text) << " " << c.name;
  }
}

// A path of the list read as text, as its path would give it.
TEST(ScriptText, TheLastContentOfABlockEndsBeforeItsClosingCommentsAndSpaces) {
  struct Case {
    std::string_view what;
    std::string_view text;
    Block block;
    std::size_t end;
  };
  // The result is the offset after the line end of the last line with content. In the first case
  // "[A]\n" ends at 4 and "ON=1\n" at 9; the empty line, the comment and the blanks up to 22 are
  // left behind it. A line with text before its // is content. The section line counts as well, so
  // the result is 6 for a block at 2 with nothing else in it, and an empty block gives its own
  // begin.
  const Case cases[] = {
      {"comments and spaces after the last entry", "[A]\nON=1\n\n// next\n  \t\n[B]\n", {0, 22}, 9},
      {"CR LF lines", "[A]\r\nON=1\r\n\r\n//x\r\n[B]\r\n", {0, 18}, 11},
      {"a last line without its end", "[A]\nON=1\nON=2", {0, 13}, 13},
      {"the block ends at the text's end", "[A]\nON=1\n\n", {0, 10}, 9},
      {"a comment after spaces, and one after text", "[A]\nON=1 // a\n  // b\n", {0, 21}, 14},
      {"nothing but the section line", "x\n[A]\n// c\n", {2, 11}, 6},
      {"a block of nothing", "[A]\n[B]\n", {4, 4}, 4},
      {"a line of a single feed before the end", "[A]\nON=1\n\n", {4, 10}, 9},
  };
  for (const Case& c : cases) EXPECT_EQ(endOfLastContent(c.text, c.block), c.end) << c.what;
}

TEST(PathText, LeavingTheScriptsFolderAndTheLastName) {
  struct Case {
    std::string_view relative;
    bool leaves;
    std::string_view last;
  };
  // Only the text is looked at, so none of these paths needs to exist. Each name goes one folder
  // down and each ".." one up, while "." and a doubled slash change nothing. "items/../../a.scp"
  // goes 1, 0, -1 and so leaves; "a//b/./../.." goes 1, 2, 1, 0 and stays. A path from the root
  // leaves at once. A path that ends in a slash has an empty last name.
  const Case cases[] = {
      {"items/a.scp", false, "a.scp"},
      {"a.scp", false, "a.scp"},
      {"", false, ""},
      {"items/", false, ""},
      {"./items/../a.scp", false, "a.scp"},
      {"items/..", false, ".."},
      {"../a.scp", true, "a.scp"},
      {"items/../../a.scp", true, "a.scp"},
      {"a/b/../../../c", true, "c"},
      {"a//b/./../..", false, ".."},
      {"/srv/a.scp", true, "a.scp"},
      {"//srv/a.scp", true, "a.scp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(leavesScripts(c.relative), c.leaves) << c.relative;
    EXPECT_EQ(lastNameOf(c.relative), c.last) << c.relative;
  }
#ifdef _WIN32
  // On Windows a drive letter leaves the folder even without a slash after it, and a backslash
  // parts names as a slash does. On other systems both are ordinary characters of a name, so these
  // checks are for Windows alone.
  EXPECT_TRUE(leavesScripts("C:a.scp"));
  EXPECT_TRUE(leavesScripts("items\\..\\..\\a.scp"));
  EXPECT_EQ(lastNameOf("items\\a.scp"), "a.scp");
#endif
}

// What tinkery writes, tinkery-add reads as one whole set: the catalogs and
// constants both programs use are tied by this, whatever their order.
TEST(SetFormat, WhatTinkeryWritesIsOneWholeSet) {
  struct Case {
    std::string_view answers;
    SetKind kind;
    std::string_view word;
    bool weapons;
    std::vector<std::string_view> sharedMenus;
    std::string_view lastItem;  // the last item a file of the set defines
  };
  // The expected menus and last items come from the catalogs themselves, not from copied names, so
  // an entry added to a catalog is tested without a change here. A smithing set without weapons
  // shares only the menu of the colored armor.
  const Case cases[] = {
      {testing::kTypicalSmithingAnswers,
       SetKind::metal,
       "Fire",
       true,
       {smithing::kSharedMenus.begin(), smithing::kSharedMenus.end()},
       smithing::WeaponCatalog.back().itemSuffix},
      {testing::kSmithingWithoutWeaponsAnswers,
       SetKind::metal,
       "Fire",
       false,
       {smithing::kColoredArmorMenu},
       smithing::ArmorMenuOrder.back()},
      {testing::kTypicalBowcraftAnswers,
       SetKind::wood,
       "Lightning",
       false,
       {bowcraft::kSharedMenus.begin(), bowcraft::kSharedMenus.end()},
       bowcraft::BowCatalog.back().itemSuffix},
  };
  for (const Case& c : cases) {
    testing::ScratchDir dir;
    ASSERT_EQ(testing::runInProcess(dir.path(), c.answers).exitStatus, 0);
    std::vector<std::string> problems;
    const std::optional<Set> set = readSetFolder(disk::realDisk(), dir.path(), "set", problems);
    // A fatal check, as everything below reads from `set`. The problems are printed because they
    // tell why a folder is not a set.
    ASSERT_TRUE(set.has_value()) << ::testing::PrintToString(problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(set->kind, c.kind);
    EXPECT_EQ(set->word, c.word);
    EXPECT_EQ(set->weapons, c.weapons);
    std::vector<std::string_view> menus;
    for (const SharedMenu& menu : set->sharedMenus) menus.emplace_back(menu.menu);
    // The order is compared too: the menus must be read in the order of the shared list.
    EXPECT_EQ(menus, c.sharedMenus) << c.word;
    // craftedItemId builds the identifier from the set's word and the item's suffix, for wood as
    // well as for metal. Finding the last item of a catalog among the definitions shows that the
    // reading did not stop before the end of that file.
    const std::string lastItem = smithing::craftedItemId(c.word, c.lastItem);
    EXPECT_TRUE(std::any_of(set->definitions.begin(), set->definitions.end(),
                            [&](const Definition& d) { return d.identifier == lastItem; }))
        << lastItem;
    for (std::string_view menu : c.sharedMenus) {
      // The shared menus are handed over in sharedMenus. Their section lines must not stand in the
      // set's own content as well, or the same menu would be given twice.
      EXPECT_EQ(set->ownContent.find("[SKILLMENU " + std::string(menu) + "]"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tinkery::serverscripts
