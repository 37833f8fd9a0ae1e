// tinkery-add at the binary: sets made by the built tinkery, put on copies
// of a small stock-like scripts tree (tests/add_fixture) in fresh folders.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "disk/disk.h"
#include "tests/expected_console.h"
#include "tests/support.h"

namespace tinkery::testing {
namespace {

// The path comes from a macro of the build, so the tests start the tool as a child process and see
// what a user would see: the exit status, both output streams and the files left on disk.
const fs::path kAddBinary = TINKERY_ADD_BINARY;

// Answers to tinkery's questions, one a line. The first picks the kind (1 metal, 2 wood) and the
// second is the material word. For a metal come three make skills, three defenses, the color (here
// 1150), the hitpoints (120), the ore skill (98.4), then 1 and the highest weapon damage (60).
// Apart from the color it must match the usual Fire set in word and kind, because adding it has to
// replace that set's file.
constexpr std::string_view kFireRecolored =
    "1\nFire\n91.2\n81.2\n71.2\n80\n60\n40\n1150\n120\n98.4\n1\n60\n";
// The same metal as Fire with its word in capitals, and 0 as the last answer where kFireRecolored
// has 1 and a damage. Given beside Fire in one run it has to be recognised as the same set, since
// words are compared without case.
constexpr std::string_view kFireUpperCase =
    "1\nFIRE\n91.2\n81.2\n71.2\n80\n60\n40\n33\n120\n98.4\n0\n";
// The word is picked to clash with the fixture, whose items/custom.scp defines an ingot of that
// name in another case. A set called Ice can therefore not be added to the unchanged fixture tree.
constexpr std::string_view kIce = "1\nIce\n91.2\n81.2\n71.2\n80\n60\n40\n1152\n120\n98.4\n0\n";
// tinkery itself takes this word, so the set folder gets made. The hyphen is what tinkery-add must
// refuse, as its identifiers hold ASCII letters, digits and _ alone.
constexpr std::string_view kBadWord = "1\nFi-re\n91.2\n81.2\n71.2\n80\n60\n40\n33\n120\n98.4\n0\n";
// A wood has fewer answers than a metal: after the word come three make skills, the color (1161),
// the hitpoints, the log skill and the highest damage (65). Its word is that of the metal Fire on
// purpose, so that both sets define mr_Fire.
constexpr std::string_view kWoodFire = "2\nFire\n91.2\n81.2\n71.2\n1161\n120\n98.4\n65\n";
// Sand is a word whose resource name, mr_Sand, stands already in a [DEFNAME] section of the
// fixture. It tests that such names count as defined, as those of section lines do.
constexpr std::string_view kWoodSand = "2\nSand\n91.2\n81.2\n71.2\n1161\n120\n98.4\n65\n";

// The first line of the file the tool writes for the metal set Fire, and
// of its menu file.
constexpr std::string_view kFireHeader =
    "//TINKERY-ADD, Written by tinkery-add 0.5 for the metal set Fire: replaced whole when the set "
    "is added again\r\n";
// Both header texts hold the tool's version and are compared byte for byte, so a new version
// number has to be put in here, in kFireHeader, in the --version case and in the wood file that a
// removal test writes by hand.
constexpr std::string_view kMenusHeader =
    "//TINKERY-ADD, Written by tinkery-add 0.5: the shared menus the server did not define; sets "
    "add their entries here\r\n";

// Runs the tool in `directory`, so an operand such as "tree" names a folder in it. The messages
// repeat the operand as it was given, which is why the expected texts can say "tree" or
// "fire/item_ores.scp" whatever the scratch folder is called.
RunResult add(const fs::path& directory, const std::vector<std::string>& arguments) {
  return runProgram(directory, kAddBinary, arguments);
}

// Lines `first` to `last` (from 1) of a CR LF file, each with its CR LF.
std::string linesOf(const std::string& bytes, std::size_t first, std::size_t last) {
  // The lines come without their ends and get CR LF put back, so a range taken from a file of CR
  // LF lines is the same bytes again. Both numbers count from 1 and the last is included: 1 to 2
  // gives two lines.
  const std::vector<std::string> lines = crlfLines(bytes);
  std::string text;
  // at() throws when a range runs past the end, so a menu file that has become shorter than the
  // line table says stops the test instead of giving a shorter text to compare with.
  for (std::size_t i = first; i <= last; ++i) text += lines.at(i - 1) + "\r\n";
  return text;
}

// The tool's file of a metal set with weapons, from the set's files: every
// file in the order tinkery writes them, the menu file without the three
// shared menus (lines 3-10 and 81-96 of its line table).
std::string metalSetFile(std::string_view header, const fs::path& set) {
  const std::string menus = readBytes(set / "item_skillmenu.scp");
  return std::string(header) + readBytes(set / "item_weapons.scp") +
         readBytes(set / "item_armors.scp") + readBytes(set / "item_ores.scp") +
         readBytes(set / "item_ingots.scp") + linesOf(menus, 1, 2) + linesOf(menus, 11, 80) +
         linesOf(menus, 97, 152);
}

std::string withCrLf(std::string_view lf) {
  // Puts a CR before every LF, so "a\nb\n" becomes "a\r\nb\r\n". The text given must have bare LF
  // ends: a CR LF in it would come out as CR CR LF.
  std::string text;
  for (char c : lf) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return text;
}

// The fixture's smith menu file after Fire: the Colored Weapons link at the
// end of sm_blacksmith, Fire's armor at the end of sm_colored_armor, each
// after the block's last line that is not blank, with an empty line before.
constexpr std::string_view kBlacksmithAfterFire =
    "// The smith's menus.\n"
    "[SKILLMENU sm_blacksmith]\n"
    "Blacksmithing\n"
    "\n"
    "ON=i_hammer_smith Repair\n"
    "REPAIR\n"
    "\n"
    "ON=i_shield_heater Shields\n"
    "SKILLMENU=sm_bs_shields\n"
    "\n"
    "ON=i_platemail_chest Armor\n"
    "SKILLMENU=sm_bs_armor\n"
    "\n"
    "ON=i_sword_viking Weapons\n"
    "SKILLMENU=sm_bs_weapons\n"
    "\n"
    "ON=i_decorative_armor Colored Armor\n"
    "SKILLMENU=sm_colored_armor\n"
    "\n"
    "ON=i_sword_viking Colored Weapons\n"
    "SKILLMENU=sm_colored_weapons\n"
    "\n"
    "\n"
    "[SKILLMENU sm_colored_armor]\n"
    "Colored Armor\n"
    "\n"
    "ON=i_platemail_chest Agapite Armor\n"
    "SKILLMENU=sm_agapite_armor\n"
    "\n"
    "ON=i_platemail_chest Verite Armor\n"
    "SKILLMENU=sm_verite_armor\n"
    "\n"
    "ON=i_decorative_armor Fire Armor\n"
    "SKILLMENU=sm_armor_Fire\n"
    "\n"
    "[EOF]\n";

// A menu block that the fixture's sm_blacksmith.scp also defines, and what
// Fire adds to it at its end.
constexpr std::string_view kArmorMenu =
    "[SKILLMENU sm_colored_armor]\n"
    "Colored Armor\n"
    "\n"
    "ON=i_platemail_chest Agapite Armor\n"
    "SKILLMENU=sm_agapite_armor\n";
// The text starts with the empty line that parts an entry from the one above it, so it can be put
// directly after a block's last line. The load order test uses it both ways: appended to the file
// whose block is joined, and cut out of the smith's menus that are then not joined.
constexpr std::string_view kFireArmorEntry =
    "\nON=i_decorative_armor Fire Armor\nSKILLMENU=sm_armor_Fire\n";

// Inserts `text` into `file` before the line that starts with `before`.
void insertInto(const fs::path& file, std::string_view before, std::string_view text) {
  // Searching for a line end followed by `before` makes the match start at the beginning of a
  // line, and the + 1 steps over that line end. A `before` that itself starts with a line end,
  // such as "\n[EOF]", puts the text in front of the empty line above [EOF]. A match in the file's
  // first line is not found, as no line end stands before it.
  std::string bytes = readBytes(file);
  const std::size_t at = bytes.find("\n" + std::string(before)) + 1;
  // When nothing matches, find gives npos and npos + 1 wraps round to 0, so 0 means not found. The
  // ASSERT then leaves this helper before the file is written; the calling test goes on and fails
  // at its own checks.
  ASSERT_NE(at, 0u) << before;
  bytes.insert(at, text);
  writeBytes(file, bytes);
}

// The fixture tree after Fire with --found-in r_default_rock=2.0.
std::map<std::string, std::string> treeAfterFire(const fs::path& fire) {
  // Builds the expected tree from the fixture and the set's own files, without any output of the
  // tool. A test that differs from the plain run in one point changes the returned map at that
  // point and compares the rest unchanged.
  std::map<std::string, std::string> tree = snapshotTree(TINKERY_ADD_FIXTURE);
  for (const char* changed :
       {"scripts.scp", "crafting/sm_blacksmith.scp", "regions/regiontypes.scp"}) {
    // The copies have to be taken before the entries below are overwritten, as a .orig file holds
    // the bytes from before the run. at() throws if the fixture no longer has one of the three
    // files.
    tree[std::string(changed) + ".orig"] = tree.at(changed);
  }
  std::string& table = tree["scripts.scp"];
  // "[RESOURCES]\n" is 12 bytes long, so the list line goes in as the first one of the section.
  // The tool's folder is thus loaded ahead of the stock files in the list.
  table.insert(table.find("[RESOURCES]\n") + 12, "tinkery/\n");
  tree["crafting/sm_blacksmith.scp"] = kBlacksmithAfterFire;
  tree["regions/regiontypes.scp"] = withCrLf(
      "// Region types, with CR LF line ends.\n"
      "[REGIONTYPE r_default_rock t_rock]\n"
      "RESOURCES=10.0 mr_nothing\n"
      "RESOURCES=5.0 mr_iron\n"
      "RESOURCES=2.0 mr_Fire\n"
      "\n"
      "[REGIONTYPE r_default_tree t_tree]\n"
      "RESOURCES=10.0 mr_logs\n"
      "\n"
      "[EOF]\n");
  // "<dir>" is how a snapshot marks a folder, so the new folder needs an entry of its own beside
  // its two files.
  tree["tinkery"] = "<dir>";
  tree["tinkery/tinkery_metal_fire.scp"] = metalSetFile(kFireHeader, fire);
  tree["tinkery/tinkery_menus.scp"] =
      std::string(kMenusHeader) + linesOf(readBytes(fire / "item_skillmenu.scp"), 89, 96);
  return tree;
}

TEST(Add, CommandLineOptionsAndUsageErrors) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string_view outStart;
    std::string_view err;
  };
  constexpr std::string_view kHint = "Try 'tinkery-add --help' for more information.\n";
  const Case cases[] = {
      {{"--help"},
       0,
       "Usage: tinkery-add [--dry-run [--diff]] [--found-in [metal:|wood:]REGIONTYPE=WEIGHT]... "
       "SCRIPTS_FOLDER SET_FOLDER...\n",
       ""},
      {{"--version"}, 0, "tinkery-add 0.5\n", ""},
      {{}, 2, "", "tinkery-add: missing SCRIPTS_FOLDER and SET_FOLDER\n"},
      {{"tree"}, 2, "", "tinkery-add: missing SET_FOLDER after the scripts folder 'tree'\n"},
      {{"--force", "tree", "fire"}, 2, "", "tinkery-add: unknown option '--force'\n"},
      {{"--list"}, 2, "", "tinkery-add: missing SCRIPTS_FOLDER after '--list'\n"},
      {{"--list", "tree", "fire"},
       2,
       "",
       "tinkery-add: option '--list' takes one SCRIPTS_FOLDER, no set folders\n"},
      {{"--list", "--dry-run", "tree"},
       2,
       "",
       "tinkery-add: option '--list' takes no other option\n"},
      {{"--diff", "tree", "fire"}, 2, "", "tinkery-add: option '--diff' goes with '--dry-run'\n"},
      {{"--remove"}, 2, "", "tinkery-add: missing SCRIPTS_FOLDER and WORD after '--remove'\n"},
      {{"--remove", "tree"}, 2, "", "tinkery-add: missing WORD after the scripts folder 'tree'\n"},
      {{"--remove", "--list", "tree", "Fire"},
       2,
       "",
       "tinkery-add: option '--remove' takes no '--list' and no '--found-in'\n"},
      {{"--remove", "--found-in", "r_default_rock=2.0", "tree", "Fire"},
       2,
       "",
       "tinkery-add: option '--remove' takes no '--list' and no '--found-in'\n"},
      {{"tree", "fire", "--found-in"},
       2,
       "",
       "tinkery-add: option '--found-in' needs [metal:|wood:]REGIONTYPE=WEIGHT\n"},
      {{"--found-in=r_default_rock", "tree", "fire"},
       2,
       "",
       "tinkery-add: --found-in 'r_default_rock': give [metal:|wood:]REGIONTYPE=WEIGHT, such as "
       "metal:r_default_rock=2.0 (metal: or wood: for the sets of one kind alone, a region type "
       "identifier, then a number)\n"},
      {{"--found-in", "r_default_rock=much", "tree", "fire"},
       2,
       "",
       "tinkery-add: --found-in 'r_default_rock=much': give [metal:|wood:]REGIONTYPE=WEIGHT, "
       "such as metal:r_default_rock=2.0 (metal: or wood: for the sets of one kind alone, a "
       "region type identifier, then a number)\n"},
      {{"--found-in", "stone:r_x=1", "tree", "fire"},
       2,
       "",
       "tinkery-add: --found-in 'stone:r_x=1': 'stone:' is no kind of set: write metal: or "
       "wood: before the region type, or neither for every set\n"},
      {{"--found-in", "metal:wood:r_x=1", "tree", "fire"},
       2,
       "",
       "tinkery-add: --found-in 'metal:wood:r_x=1': give [metal:|wood:]REGIONTYPE=WEIGHT, such "
       "as metal:r_default_rock=2.0 (metal: or wood: for the sets of one kind alone, a region "
       "type identifier, then a number)\n"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += " " + argument;
    SCOPED_TRACE(shown);
    const RunResult run = add(dir.path(), c.arguments);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.out.substr(0, c.outStart.size()), c.outStart);
    if (c.status == 2) {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, std::string(c.err) + std::string(kHint));
    } else {
      EXPECT_EQ(run.err, "");
    }
  }
}

// Also the Fire case under wine: the same tree, byte for byte.
TEST(Add, FireJoinsTheStockMenusAndGetsAFileOfItsOwn) {
  // The plain case on which many later tests build: a set with weapons, one --found-in without a
  // kind, and the fixture unchanged. It covers a new file, a new shared menu, two joined menus, a
  // region type and the table script in one comparison.
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  const fs::path tree = copyFixture(dir.path());
  const RunResult run = add(dir.path(), {"--found-in", "r_default_rock=2.0", "tree", "fire"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  expectSameEntries(treeAfterFire(dir / "fire"), snapshotTree(tree));
}

// Where the server loads a file decides which block of a menu counts: the
// last loaded, in the order of the table script, its list (a folder's files
// in byte order), then the other files at the top. Each case is Fire with
// --found-in on the fixture and a few files more; the entry for Fire's
// armor goes into the block that counts instead of sm_blacksmith.scp's.
TEST(Add, TheLoadOrderDecidesWhichMenuBlockIsJoined) {
  // `joined` names the added file whose block must get Fire's armor entry. An empty name means
  // that the added file changes nothing and the smith's own block is still the one that counts.
  struct Case {
    std::string_view name;
    std::map<std::string, std::string> added;  // files put into the fixture
    std::string joined;                        // the one whose block counts, or ""
  };
  // The three bytes of a UTF-8 byte order mark. The file must be found to start with a section in
  // spite of them, and must still start with them after the edit.
  const std::string bom = "\xEF\xBB\xBF";
  // In the first case 'B' (0x42) sorts before 'a' (0x61) by bytes, so a.scp is loaded last and
  // wins. A sort without case would put a.scp first and B.scp would be joined, so the two orders
  // give different trees.
  const Case cases[] = {
      {"byte order in a folder: a.scp loads after B.scp",
       {{"regions/B.scp", std::string(kArmorMenu)}, {"regions/a.scp", std::string(kArmorMenu)}},
       "regions/a.scp"},
      {"the files at the top load after the list",
       {{"menus.scp", std::string(kArmorMenu)}},
       "menus.scp"},
      {"a BOM before the section line: the block is seen, and the BOM kept",
       {{"regions/a.scp", bom + std::string(kArmorMenu)}},
       "regions/a.scp"},
      {"a [RESOURCES] section after [EOF] in another file at the top is no table",
       {{"more.scp", "[EOF]\n[RESOURCES]\nmore/\n"}},
       ""},
  };
  // The set is made once and read by every case, while the tree is made anew for each, as a run
  // changes the tree but not the set folder.
  ScratchDir sets;
  makeSet(sets.path(), "fire", kTypicalSmithingAnswers);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const fs::path tree = copyFixture(dir.path());
    std::map<std::string, std::string> expected = treeAfterFire(sets / "fire");
    for (const auto& [name, bytes] : c.added) {
      writeBytes(tree / name, bytes);
      expected[name] = bytes;
    }
    if (!c.joined.empty()) {
      // The copy goes into the map before the entry is appended, as in treeAfterFire. The added
      // menu file ends with its last entry, so the new entry is expected at the very end of the
      // file.
      expected[c.joined + ".orig"] = expected[c.joined];
      expected[c.joined] += kFireArmorEntry;
      std::string& blacksmith = expected["crafting/sm_blacksmith.scp"];
      // The smith's file loses the armor entry from the expected tree but keeps the link to the
      // colored weapons, so it is still a changed file and its .orig copy stays expected.
      blacksmith.erase(blacksmith.find(kFireArmorEntry), kFireArmorEntry.size());
    }
    const RunResult run =
        add(dir.path(), {"--found-in", "r_default_rock=2.0", "tree", (sets / "fire").string()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    expectSameEntries(expected, snapshotTree(tree));
  }
}

// The table script may hold sections above its [RESOURCES] line. Here the
// one sm_colored_armor block stands just above it: Fire's entry moves that
// line down, and the list line still goes right after it.
TEST(Add, AnEditAboveTheResourcesLineLeavesTheListLineWhole) {
  // `smith` without its sm_colored_armor block, which goes into `block`.
  auto takeArmorBlock = [](std::string smith, std::string& block) {
    // The armor menu is the last block before [EOF], so everything from its section line up to
    // [EOF] belongs to it. `smith` is the lambda's own copy, which leaves the caller's text as it
    // was.
    const std::size_t begin = smith.find("[SKILLMENU sm_colored_armor]");
    const std::size_t end = smith.find("[EOF]");
    block = smith.substr(begin, end - begin);
    return smith.erase(begin, end - begin);
  };
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  const fs::path tree = copyFixture(dir.path());
  std::string block;
  const std::string smith = takeArmorBlock(readBytes(tree / "crafting/sm_blacksmith.scp"), block);
  std::string table = readBytes(tree / "scripts.scp");
  // The block moves from the smith's file into the table script, above the list. Both files are
  // written back so that the tree still has the menu in one place.
  table.insert(table.find("[RESOURCES]"), block);
  writeBytes(tree / "crafting/sm_blacksmith.scp", smith);
  writeBytes(tree / "scripts.scp", table);

  std::map<std::string, std::string> expected = treeAfterFire(dir / "fire");
  expected["crafting/sm_blacksmith.scp.orig"] = smith;
  // This second call overwrites `block` with the armor menu as it is after Fire. The .orig text of
  // the table script is safe from that, since `table` took in the stock block earlier; the
  // insertion further down needs the new block and so has to come after this line.
  expected["crafting/sm_blacksmith.scp"] = takeArmorBlock(std::string(kBlacksmithAfterFire), block);
  expected["scripts.scp.orig"] = table;
  // Fire's entry is three lines long. A position for the list line worked out before that entry
  // went in would be three lines too high, in the middle of the menu; the expected text has it
  // directly below [RESOURCES].
  expected["scripts.scp"].insert(expected["scripts.scp"].find("[RESOURCES]"), block);
  const RunResult run = add(dir.path(), {"--found-in", "r_default_rock=2.0", "tree", "fire"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  expectSameEntries(expected, snapshotTree(tree));
}

// Gives the path's text as UTF-8 on every platform. On Windows, path::string() would convert to
// the narrow code page instead, which cannot hold every name used here.
std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The way back from UTF-8 text to a path. A path made from plain char text is read in the narrow
// code page on Windows, so a name such as the one with an é has to go through u8string.
fs::path pathOf(std::string_view utf8Text) {
  return fs::path(std::u8string(utf8Text.begin(), utf8Text.end()));
}

// The scripts folder given as every kind of path, and names that are not
// ASCII: each gives the tree of the plain run, byte for byte. Under wine
// these are the Windows paths: UTF-16 arguments, names listed and opened
// as they were found, long paths, "\\?\" and backslashes in the list.
TEST(Add, EveryKindOfPathGivesThePlainRunsTree) {
  // `place` gives two things that need not look alike: the operand as the user would type it, and
  // the path where the test itself finds the tree afterwards.
  struct Case {
    std::string_view name;
    // Puts the fixture somewhere under the folder, and gives the scripts
    // folder argument and where the tree is after the run.
    std::function<std::pair<std::string, fs::path>(const fs::path& dir)> place;
    std::map<std::string, std::string> added;  // files put into the fixture
    std::string table;                         // the table script, if another
  };
  // The é is written as its two UTF-8 bytes, the form in which a snapshot names its files, so the
  // same string can serve for planting and for the expected tree.
  const std::string cafe = "crafting/caf\xC3\xA9.scp";
  auto plain = [](const fs::path& dir) { return std::pair{std::string("tree"), copyFixture(dir)}; };
  const Case cases[] = {
      {"a scripts folder path that is not ASCII",
       [](const fs::path& dir) {
         // The operand is relative and holds the name of the folder, so the non-ASCII text travels
         // through the argument list as well as through the file calls.
         const fs::path folder = dir / fs::path(u8"\u30c6\u30b9\u30c8");
         fs::create_directory(folder);
         return std::pair{utf8(fs::path(u8"\u30c6\u30b9\u30c8") / "tree"), copyFixture(folder)};
       },
       {},
       ""},
      {"a loaded file whose name is not ASCII", plain, {{cafe, "[ITEMDEF i_cafe]\n[EOF]\n"}}, ""},
      {"a scripts folder path over 260 characters",
       [](const fs::path& dir) {
         // The two long names, "tree" and three separators make 247 characters, so the scratch
         // folder's own path has to bring at least 14 more. The parents are made first, because a
         // rename does not create them.
         const fs::path deep = dir / std::string(120, 'a') / std::string(120, 'b') / "tree";
         fs::create_directories(deep.parent_path());
         fs::rename(copyFixture(dir), deep);
         // Guards the case itself: with a short scratch folder the path could stay within the
         // limit, and the run would then prove nothing about long paths.
         EXPECT_GT(deep.native().size(), 260u);
         return std::pair{utf8(deep), deep};
       },
       {},
       ""},
      {"a scripts folder path in the \\\\?\\ form",
       [](const fs::path& dir) {
         fs::path tree = copyFixture(dir);
#ifdef _WIN32
         return std::pair{"\\\\?\\" + utf8(fs::path(tree).make_preferred()), tree};
#else
         return std::pair{utf8(tree), tree};
#endif
       },
       {},
       ""},
      {"backslashes in [RESOURCES]",
       plain,
       {},
       "// The table of the script files the server loads, in this order.\n"
       "[RESOURCES]\n"
       "items\\items_misc.scp\n"
       ".\\items\\custom.scp\n"
       "crafting\\\n"
       "crafting\\interface\\legacy skillmenu\\\n"
       "regions\\\n"
       "[EOF]\n"},
  };
  ScratchDir sets;
  makeSet(sets.path(), "fire", kTypicalSmithingAnswers);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const auto [argument, tree] = c.place(dir.path());
    std::map<std::string, std::string> expected = treeAfterFire(sets / "fire");
    for (const auto& [name, bytes] : c.added) {
      // The added name goes through pathOf here but stays UTF-8 text in the expected map, because
      // the map is keyed as a snapshot is.
      writeBytes(tree / pathOf(name), bytes);
      expected[name] = bytes;
    }
    if (!c.table.empty()) {
      // The case's own table replaces the fixture's, so the expected copy and the expected new
      // table are both built from it. The backslashes of the stock lines must survive, while the
      // tool's own line is written with a forward slash.
      writeBytes(tree / "scripts.scp", c.table);
      expected["scripts.scp.orig"] = c.table;
      expected["scripts.scp"] = c.table;
      expected["scripts.scp"].insert(c.table.find("[RESOURCES]\n") + 12, "tinkery/\n");
    }
    const RunResult run =
        add(dir.path(), {"--found-in", "r_default_rock=2.0", argument, (sets / "fire").string()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The tree where a snapshot of it can be taken.
    const fs::path moved = dir / "moved";
    fs::rename(tree, moved);
    expectSameEntries(expected, snapshotTree(moved));
  }
}

// A list line spelled in another case than the file: on Windows, whose
// names are without case, the line loads the file, and the run changes it
// and keeps its .orig copy under the name found on disk, and tells it so.
// On Linux the line names no file, and the region type is not found.
TEST(Add, AListLineInAnotherCaseThanItsFileTakesTheNameOnDisk) {
  // The region types are moved out of the listed regions/ folder into core/, and the list line
  // that stood for the folder becomes one for that file in other letters. The smith's menus and
  // the items stay listed as before.
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  const fs::path tree = copyFixture(dir.path());
  fs::create_directory(tree / "core");
  fs::rename(tree / "regions/regiontypes.scp", tree / "core/regiontypes.scp");
  auto relisted = [](std::string table) {
    const std::size_t at = table.find("regions/\n");
    // "regions/\n" is 9 bytes, so the whole line with its end is replaced. The lambda is applied
    // to the table before the run and, for Windows, again to the expected table and its copy, so
    // the line must come through the run unchanged.
    return table.replace(at, 9, "Core/RegionTypes.SCP\n");
  };
  writeBytes(tree / "scripts.scp", relisted(readBytes(tree / "scripts.scp")));
  // Taken after the tree was rearranged, so it is already the expected result where the run is
  // refused. The Windows branch replaces it with the tree of a finished run.
  std::map<std::string, std::string> expected = snapshotTree(tree);  // as it was
  const RunResult run = add(dir.path(), {"--found-in", "r_default_rock=2.0", "tree", "fire"});
#ifdef _WIN32
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("  mr_Fire: found in r_default_rock with weight 2.0, in "
                         "core/regiontypes.scp\n"),
            std::string::npos)
      << run.out;
  // The copies are named in the spelling found on disk, core/regiontypes.scp, and not in that of
  // the list line.
  EXPECT_NE(run.out.find("kept as they were: crafting/sm_blacksmith.scp.orig, "
                         "core/regiontypes.scp.orig, scripts.scp.orig\n"),
            std::string::npos)
      << run.out;
  expected = treeAfterFire(dir / "fire");
  for (const char* name : {"regiontypes.scp", "regiontypes.scp.orig"}) {
    // The plain run's entries are moved to their new keys, the changed file and its copy alike.
    // The regions folder keeps its own entry, since the test moved the file out of it and left the
    // folder.
    expected[std::string("core/") + name] = expected.at(std::string("regions/") + name);
    expected.erase(std::string("regions/") + name);
  }
  expected["core"] = "<dir>";
  expected["scripts.scp"] = relisted(expected["scripts.scp"]);
  expected["scripts.scp.orig"] = relisted(expected["scripts.scp.orig"]);
#else
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err,
            "tinkery-add: no region type r_default_rock is defined in the files the server loads\n"
            "tinkery-add: nothing was changed\n");
#endif
  // One comparison serves both platforms: the changed tree on Windows, the tree from before the
  // run elsewhere.
  expectSameEntries(expected, snapshotTree(tree));
}

#ifdef _WIN32
// '\' as '/' in a path's text.
std::string withSlashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// A share of wine's, \\localhost\{name}: the folder that wine serves it
// from, in the prefix of the WINEPREFIX variable, made for the test and
// removed after it.
class WineShare {
 public:
  // Without WINEPREFIX the constructor returns early and folder_ stays empty, which made() reports
  // and on which the destructor does nothing. The random number in the name keeps two runs of the
  // tests on the same prefix apart.
  WineShare() {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr || *prefix == '\0') return;
    name_ = "tinkery-test-" + std::to_string(std::random_device{}());
    // wine shows the Unix root as drive Z:, so "Z:" and the prefix name the same folder from
    // inside. What lies under dosdevices/unc/localhost there is what wine opens for \\localhost.
    folder_ = fs::path("Z:" + std::string(prefix)).make_preferred() / "dosdevices" / "unc" /
              "localhost" / name_;
    fs::create_directories(folder_);
  }
  ~WineShare() {
    std::error_code ignored;
    // Errors are dropped because a destructor must not throw and a leftover folder is no failure
    // of the test. The folder has a name of its own, so nothing else in the prefix is removed with
    // it.
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }
  // The object owns the folder on disk. A copy would remove it at its own end while the first one
  // was still using it.
  WineShare(const WineShare&) = delete;
  WineShare& operator=(const WineShare&) = delete;
  bool made() const { return !folder_.empty(); }
  const fs::path& folder() const { return folder_; }
  // The same folder as folder(), spelled as a share. The test prepares and checks the tree through
  // the drive path and hands this spelling to the tool.
  std::string unc() const { return "\\\\localhost\\" + name_; }

 private:
  std::string name_;
  fs::path folder_;
};

// The scripts and set folders in each form of path that Win32 takes: each
// run gives the tree of the run given a plain drive path, byte for byte.
TEST(Add, EveryWin32FormOfTheFoldersGivesThePlainRunsTree) {
  WineShare share;
  if (!share.made()) GTEST_SKIP() << "WINEPREFIX is not set: no share of wine's to run on";
  struct Case {
    std::string_view name;
    bool onShare;  // the folders are in the share, `at` is its UNC path
    // The scripts and set folder arguments, from the folder `at` that
    // holds "tree" and "fire".
    std::function<std::pair<std::string, std::string>(const std::string& at)> arguments;
  };
  const Case cases[] = {
      {"a drive path", false,
       [](const std::string& at) {
         return std::pair{at + "\\tree", at + "\\fire"};
       }},
      {"a share", true,
       [](const std::string& at) {
         return std::pair{at + "\\tree", at + "\\fire"};
       }},
      {"a share with forward slashes", true,
       [](const std::string& at) {
         return std::pair{withSlashes(at) + "/tree", withSlashes(at) + "/fire"};
       }},
      {"a share in the \\\\?\\UNC\\ form", true,
       [](const std::string& at) {
         const std::string unc = "\\\\?\\UNC\\" + at.substr(2);
         return std::pair{unc + "\\tree", unc + "\\fire"};
       }},
      {"the \\\\.\\ form", false,
       [](const std::string& at) {
         return std::pair{"\\\\.\\" + at + "\\tree", "\\\\.\\" + at + "\\fire"};
       }},
      {"the //?/ form", false,
       [](const std::string& at) {
         return std::pair{"//?/" + withSlashes(at) + "/tree", "//?/" + withSlashes(at) + "/fire"};
       }},
      {"a trailing dot", false,
       [](const std::string& at) {
         return std::pair{at + "\\tree.", at + "\\fire."};
       }},
      {"a trailing space", false,
       [](const std::string& at) {
         return std::pair{at + "\\tree ", at + "\\fire "};
       }},
      {"relative, a trailing dot and a trailing space", false,
       [](const std::string&) {
         return std::pair{std::string("tree."), std::string("fire ")};
       }},
      {"relative, a trailing space and a trailing dot", false,
       [](const std::string&) {
         return std::pair{std::string("tree "), std::string("fire.")};
       }},
  };
  ScratchDir sets;
  makeSet(sets.path(), "fire", kTypicalSmithingAnswers);
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir local;
    const std::string name = std::to_string(number++);
    const fs::path dir = c.onShare ? share.folder() / name : local.path();
    fs::create_directories(dir);
    const fs::path tree = copyFixture(dir);
    fs::copy(sets / "fire", dir / "fire");
    const std::string at =
        c.onShare ? share.unc() + "\\" + name : utf8(fs::path(dir).make_preferred());
    const auto [scripts, set] = c.arguments(at);
    const RunResult run = add(dir, {"--found-in", "r_default_rock=2.0", scripts, set});
    ASSERT_EQ(run.exitStatus, 0) << scripts << "\n" << run.err;
    EXPECT_EQ(run.err, "");
    expectSameEntries(treeAfterFire(dir / "fire"), snapshotTree(tree));
  }
}

// A message names a full path as a Windows user pastes it back: '\\'
// between all of its names, those below a folder typed with '/' or '\\'
// included, and no device prefix, however the folder was typed. What
// follows the path up to the system's reason is the tool's own.
TEST(Add, AMessageNamesAFullPathAsWindowsWritesIt) {
  WineShare share;
  struct Case {
    std::string_view name;
    bool onShare;  // the folders are in the share, `at` is its UNC path
    // The scripts and set folder arguments, from the folder `at` that
    // holds "tree", "fire", "lfset" (whose armor file has LF line ends)
    // and "empty".
    std::function<std::pair<std::string, std::string>(const std::string& at)> arguments;
    std::string before;        // the message's first line, up to the path
    std::string path;          // the path shown, from `at`
    std::string after;         // what follows it, up to the reason if any
    bool heldJournal = false;  // another program holds tree/tinkery-add.journal
  };
  const std::string lf =
      ": its lines end in LF, not CR LF as tinkery writes them (was it converted on copying?)\n";
  const std::string noSet =
      " is not a set folder: it holds none of the files that tinkery writes\n";
  const Case cases[] = {
      {"a file below a set folder typed with '\\'", false,
       [](const std::string& at) {
         return std::pair{std::string("tree"), at + "\\lfset"};
       },
       "", "\\lfset\\item_armors.scp", lf},
      {"a file below a set folder typed with '/'", false,
       [](const std::string& at) {
         return std::pair{std::string("tree"), withSlashes(at) + "/lfset"};
       },
       "", "\\lfset\\item_armors.scp", lf},
      {"a set folder in the \\\\?\\ form", false,
       [](const std::string& at) {
         return std::pair{std::string("tree"), "\\\\?\\" + at + "\\empty"};
       },
       "", "\\empty", noSet},
      {"a set folder in the \\\\.\\ form", false,
       [](const std::string& at) {
         return std::pair{std::string("tree"), "\\\\.\\" + at + "\\empty"};
       },
       "", "\\empty", noSet},
      {"a set folder in the //?/ form", false,
       [](const std::string& at) {
         return std::pair{std::string("tree"), "//?/" + withSlashes(at) + "/empty"};
       },
       "", "\\empty", noSet},
      {"a set folder of a share in the \\\\?\\UNC\\ form", true,
       [](const std::string& at) {
         return std::pair{std::string("tree"), "\\\\?\\UNC\\" + at.substr(2) + "\\empty"};
       },
       "", "\\empty", noSet},
      {"a missing scripts folder in the \\\\.\\ form", false,
       [](const std::string& at) {
         return std::pair{"\\\\.\\" + at + "\\missing", std::string("fire")};
       },
       "cannot read scripts folder ", "\\missing", ": "},
      {"a journal that another program holds, the scripts folder in the //?/ form", false,
       [](const std::string& at) {
         return std::pair{"//?/" + withSlashes(at) + "/tree", std::string("fire")};
       },
       "cannot read ", "\\tree\\tinkery-add.journal",
       ", the journal of a run that was stopped: ", true},
      {"a journal that another program holds, on a share", true,
       [](const std::string& at) {
         return std::pair{at + "\\tree", std::string("fire")};
       },
       "cannot read ", "\\tree\\tinkery-add.journal",
       ", the journal of a run that was stopped: ", true},
  };
  ScratchDir sets;
  makeSet(sets.path(), "fire", kTypicalSmithingAnswers);
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.onShare && !share.made()) continue;  // WINEPREFIX is not set: no share of wine's
    ScratchDir local;
    const std::string name = std::to_string(number++);
    const fs::path dir = c.onShare ? share.folder() / name : local.path();
    fs::create_directories(dir);
    const fs::path tree = copyFixture(dir);
    fs::copy(sets / "fire", dir / "fire");
    fs::copy(sets / "fire", dir / "lfset");
    std::string armors = readBytes(dir / "lfset/item_armors.scp");
    std::erase(armors, '\r');
    writeBytes(dir / "lfset/item_armors.scp", armors);
    fs::create_directory(dir / "empty");
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.heldJournal) {
      writeBytes(tree / "tinkery-add.journal", "tinkery-add journal 2\nend\n");
      const fs::path journal = (tree / "tinkery-add.journal").make_preferred();
      held = CreateFileW(journal.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    const std::string at =
        c.onShare ? share.unc() + "\\" + name : utf8(fs::path(dir).make_preferred());
    const auto [scripts, set] = c.arguments(at);
    const RunResult run = add(dir, {scripts, set});
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    EXPECT_EQ(run.exitStatus, 1);
    const std::string first = run.err.substr(0, run.err.find('\n') + 1);
    const std::string told = "tinkery-add: " + c.before + at + c.path + c.after;
    EXPECT_EQ(first.substr(0, told.size()), told) << run.err;
    EXPECT_TRUE(run.err.ends_with("\ntinkery-add: nothing was changed\n")) << run.err;
  }
}
#endif

// A file or folder of the tree named as a device of Windows (aux, con,
// com1, ...) is refused there, never read as the device nor written; on
// other systems it is a file like any other.
TEST(Add, ANameOfAWindowsDeviceInTheTreeIsRefusedOnWindowsAlone) {
  // `planted` is the file or folder put into the tree and `listed` the line that makes the server
  // load it. With `listed` empty the tool comes upon the name by itself, at the top or in a folder
  // that is listed already.
  struct Case {
    std::string_view name;
    std::string listed;  // a line put into [RESOURCES], if any
    std::string planted;
    bool folder;
    std::string reason;  // what Windows refuses
  };
  // The names cover upper and lower case, with and without an extension: COM1.scp is as much a
  // device name as aux. The reason repeats the name as the list has it, so a line without the
  // extension is told as COM1.
  const Case cases[] = {
      {"a listed file", "items/aux.scp", "items/aux.scp", false,
       "cannot read items/aux.scp: aux.scp is a device name on Windows"},
      {"a file listed without its extension, in upper case", "items/COM1", "items/COM1.scp", false,
       "cannot read items/COM1: COM1 is a device name on Windows"},
      {"a file at the top", "", "con.scp", false,
       "cannot read con.scp: con.scp is a device name on Windows"},
      {"a file in a listed folder", "", "regions/lpt1.scp", false,
       "cannot read regions/lpt1.scp: lpt1.scp is a device name on Windows"},
      {"a listed folder", "aux/", "aux", true, "cannot list aux/: aux is a device name on Windows"},
  };
  // A script that ends at once and defines nothing, so that where the name is an ordinary one,
  // loading the file changes nothing in the result.
  constexpr std::string_view kPlantedBytes = "[EOF]\n";
  ScratchDir sets;
  makeSet(sets.path(), "fire", kTypicalSmithingAnswers);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const fs::path tree = copyFixture(dir.path());
    std::string table = readBytes(tree / "scripts.scp");
    if (!c.listed.empty()) {
      table.insert(table.find("[RESOURCES]\n") + 12, c.listed + "\n");
      writeBytes(tree / "scripts.scp", table);
    }
    // Taken with the table edited but before the name is planted. On Windows the planted name is
    // checked by its own path and removed again before the trees are compared, so a snapshot never
    // has to open it.
    const auto before = snapshotTree(tree);
    fs::path planted = (tree / pathOf(c.planted)).make_preferred();
#ifdef _WIN32
    // Only the prefix makes such a name: it is taken literally.
    planted = fs::path(L"\\\\?\\" + planted.native());
#endif
    if (c.folder) {
      fs::create_directory(planted);
    } else {
      writeBytes(planted, kPlantedBytes);
    }
    const RunResult run =
        add(dir.path(), {"--found-in", "r_default_rock=2.0", "tree", (sets / "fire").string()});
#ifdef _WIN32
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "tinkery-add: " + c.reason + "\ntinkery-add: nothing was changed\n");
    // The planted name as it was, and else nothing changed, no lock file left.
    if (c.folder) {
      // A folder must still be empty and a file must still hold its bytes, which shows that the
      // tool neither wrote to the name nor made anything below it.
      EXPECT_TRUE(fs::is_empty(planted));
    } else {
      EXPECT_EQ(readBytes(planted), kPlantedBytes);
    }
    fs::remove(planted);
    expectSameEntries(before, snapshotTree(tree));
#else
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::map<std::string, std::string> expected = treeAfterFire(sets / "fire");
    expected[c.planted] = c.folder ? "<dir>" : std::string(kPlantedBytes);
    // `table` holds the case's own list line, if it has one, so it is both the copy that is kept
    // and the text into which tinkery/ goes. The new line is expected above the planted one.
    expected["scripts.scp.orig"] = table;
    expected["scripts.scp"] = table;
    expected["scripts.scp"].insert(table.find("[RESOURCES]\n") + 12, "tinkery/\n");
    expectSameEntries(expected, snapshotTree(tree));
#endif
  }
}

// The older form's four range lines, as tinkery wrote them before, give
// the same tree as the range form.
TEST(Add, ASetOfTheOlderFormIsWrittenInTheRangeForm) {
  // Both folders are made from the same answers, so "older" differs from "fire" in nothing but the
  // lines rewritten below. That allows the result to be compared with the tree of the other set.
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  makeSet(dir.path(), "older", kTypicalSmithingAnswers);
  const std::string ranges = "SKILL=98.4,100.0\r\nAMOUNT=3,10\r\n";
  std::string ores = readBytes(dir / "older/item_ores.scp");
  // Stops the test if tinkery writes these lines in another way. The find in the next statement
  // would otherwise give npos, and replace would throw.
  ASSERT_NE(ores.find(ranges), std::string::npos);
  // Two range lines become four: SKILL=98.4,100.0 turns into a low and a high line, and so does
  // AMOUNT=3,10. Converting them back has to give exactly the two lines taken out here.
  ores.replace(ores.find(ranges), ranges.size(),
               "SKILL_LO=98.4\r\nSKILL_HI=100.0\r\nAMOUNT_LO=3\r\nAMOUNT_HI=10\r\n");
  writeBytes(dir / "older/item_ores.scp", ores);
  const fs::path tree = copyFixture(dir.path());
  const RunResult run = add(dir.path(), {"--found-in", "r_default_rock=2.0", "tree", "older"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("\n  mr_Fire: in the older form, whose SKILL_LO=, SKILL_HI=, AMOUNT_LO= "
                         "and AMOUNT_HI= lines the server does not read; written as "
                         "SKILL=98.4,100.0 and AMOUNT=3,10\n"),
            std::string::npos)
      << run.out;
  expectSameEntries(treeAfterFire(dir / "fire"), snapshotTree(tree));
}

// Ore in rock, logs in trees: each set in the region types of its kind.
constexpr std::string_view kByKind[] = {"--found-in", "metal:r_default_rock=2.0", "--found-in",
                                        "wood:r_default_tree=1.0"};

// What a run leaves undone is a warning on standard error, in a dry run
// too: standard output holds the summary alone, which ends as it would
// without the warning, and the exit status stays 0.
TEST(Add, WhatARunLeavesUndoneIsAWarningOnStandardError) {
  struct Case {
    std::string_view name;
    std::vector<std::string> arguments;
    bool origThere;       // scripts.scp.orig stands there before the run
    std::string outEnd;   // the last lines of standard output
    std::string warning;  // standard error, after "tinkery-add: warning: "
  };
  const std::string nextStep =
      "the server takes the change when it resyncs its scripts or restarts\n";
  const std::string unlisted =
      "mr_Fire is in no region type yet, so the world yields none of it: add --found-in "
      "REGIONTYPE=WEIGHT, such as --found-in r_default_rock=2.0, to list it in that region type\n";
  const std::string standsThere =
      " scripts.scp.orig stands there already and is not that file without the tool's lines (not "
      "the tool's copy, or the file was changed by hand since), and the tool writes no file over "
      "it\n";
  const Case cases[] = {
      {"no --found-in",
       {"tree", "fire"},
       false,
       "kept as they were: crafting/sm_blacksmith.scp.orig, scripts.scp.orig\n" + nextStep,
       unlisted},
      {"no --found-in, in a dry run",
       {"--dry-run", "tree", "fire"},
       false,
       "  scripts.scp: gains 1 line; would keep the original as scripts.scp.orig\n",
       unlisted},
      {"a .orig there already",
       {"--found-in", "r_default_rock=2.0", "tree", "fire"},
       true,
       "kept as they were: crafting/sm_blacksmith.scp.orig, regions/regiontypes.scp.orig\n" +
           nextStep,
       "no copy kept:" + standsThere},
      {"a .orig there already, in a dry run",
       {"--dry-run", "--found-in", "r_default_rock=2.0", "tree", "fire"},
       true,
       "  scripts.scp: gains 1 line\n",
       "no copy would be kept:" + standsThere},
  };
  ScratchDir sets;
  makeSet(sets.path(), "fire", kTypicalSmithingAnswers);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    copySets(sets.path(), dir.path(), {"fire"});
    const fs::path tree = copyFixture(dir.path());
    if (c.origThere) writeBytes(tree / "scripts.scp.orig", "someone's own copy\n");
    const RunResult run = add(dir.path(), c.arguments);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "tinkery-add: warning: " + c.warning);
    ASSERT_GE(run.out.size(), c.outEnd.size());
    EXPECT_EQ(run.out.substr(run.out.size() - c.outEnd.size()), c.outEnd) << run.out;
    EXPECT_EQ(run.out.find("warning"), std::string::npos) << run.out;
    if (c.origThere) {
      EXPECT_EQ(readBytes(tree / "scripts.scp.orig"), "someone's own copy\n");
    }
  }
}

// A resource that the region type lists already with the weight given is
// left alone; with another weight, the weight alone changes, in place. A
// list may end in a comma; reading it must stop at the end of its line.
TEST(Add, FoundInGivesAListedResourceItsNewWeightInPlace) {
  struct Case {
    std::string_view name;
    std::string line;  // the line of r_default_rock that lists mr_Fire
    std::string weight;
    bool dryRun;
    std::string changed;  // the line after the run, or "" for the same file
    std::string told;     // the summary's line
  };
  const std::string listed =
      "  mr_Fire: listed already by r_default_rock in regions/regiontypes.scp\n";
  const Case cases[] = {
      {"the same weight", "RESOURCES=2.0 mr_Fire", "2.0", false, "", listed},
      {"the same number", "RESOURCES=2 mr_Fire", "02.00", false, "", listed},
      {"the same weight, in a list ending in a comma", "RESOURCES=1.0 mr_Fire,", "1.0", false, "",
       listed},
      {"a new weight", "RESOURCES=1.0 mr_Fire", "2.0", false, "RESOURCES=2.0 mr_Fire",
       "  mr_Fire: weight in r_default_rock changed from 1.0 to 2.0, in regions/regiontypes.scp\n"},
      {"a new weight in a list, the resource in another case",
       "RESOURCES = 10.0 mr_nothing, 1 mr_FIRE, // the stock's", "0.25", false,
       "RESOURCES = 10.0 mr_nothing, 0.25 mr_FIRE, // the stock's",
       "  mr_Fire: weight in r_default_rock changed from 1 to 0.25, in regions/regiontypes.scp\n"},
      {"a new weight, in a dry run", "RESOURCES=1.0 mr_Fire", "2.0", true, "",
       "  mr_Fire: weight in r_default_rock would change from 1.0 to 2.0, in "
       "regions/regiontypes.scp\n"},
  };
  ScratchDir sets;
  makeSet(sets.path(), "fire", kTypicalSmithingAnswers);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    copySets(sets.path(), dir.path(), {"fire"});
    const fs::path tree = copyFixture(dir.path());
    auto regions = [](const std::string& line) {
      return withCrLf("[REGIONTYPE r_default_rock t_rock]\nRESOURCES=10.0 mr_nothing,\n" + line +
                      "\nRESOURCES=5.0 mr_iron\n\n[EOF]\n");
    };
    writeBytes(tree / "regions/regiontypes.scp", regions(c.line));
    std::vector<std::string> arguments = {"--found-in", "r_default_rock=" + c.weight, "tree",
                                          "fire"};
    if (c.dryRun) arguments.insert(arguments.begin(), "--dry-run");
    const RunResult run = add(dir.path(), arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("\n" + c.told), std::string::npos) << run.out;
    const std::string after = c.changed.empty() ? c.line : c.changed;
    EXPECT_TRUE(sameBytes(regions(after), readBytes(tree / "regions/regiontypes.scp")));
    EXPECT_EQ(fs::exists(tree / "regions/regiontypes.scp.orig"), !c.changed.empty());
  }
}

// A new line goes after the block's last line of its kind: a RESOURCES=
// line after the region type's last RESOURCES= line (after its last key
// line when it has none), a menu entry after the menu's last entry. The
// comment and space lines that end a block stay where they are, before
// the next block.
TEST(Add, ABlocksClosingCommentsStayBeforeTheNextBlock) {
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  makeSet(dir.path(), "lightning", kTypicalBowcraftAnswers);
  const fs::path tree = copyFixture(dir.path());
  // In the first region type NAME= follows the RESOURCES= lines, so "after the last key" and
  // "after the last RESOURCES=" are different places. The second has no such line, and its comment
  // is indented, which must not make it count as a key.
  writeBytes(tree / "regions/regiontypes.scp", withCrLf("[REGIONTYPE r_default_rock t_rock]\n"
                                                        "RESOURCES=10.0 mr_nothing\n"
                                                        "RESOURCES=5.0 mr_iron\n"
                                                        "NAME=rock\n"
                                                        "\n"
                                                        "// Resources for lumberjacking //\n"
                                                        "[REGIONTYPE r_default_tree t_tree]\n"
                                                        "NAME=trees\n"
                                                        "  // none yet\n"
                                                        "\n"
                                                        "[EOF]\n"));
  // The first menu has no entry at all, so the new link goes after its title. In the second one a
  // comment stands inside the last entry and another below it: the first belongs to the entry and
  // stays within it, the second closes the block. This file has LF ends, the region types CR LF,
  // and each has to keep its own.
  writeBytes(tree / "crafting/sm_blacksmith.scp",
             "[SKILLMENU sm_blacksmith]\n"
             "Blacksmithing\n"
             "\n"
             "// The colored armor\n"
             "[SKILLMENU sm_colored_armor]\n"
             "Colored Armor\n"
             "\n"
             "ON=i_platemail_chest Verite Armor\n"
             "// from the vendor\n"
             "SKILLMENU=sm_verite_armor\n"
             "// more to come\n"
             "[EOF]\n");
  // The pairs of kByKind come first, then the operands. Fire gets the rock weight of 2.0 and
  // Lightning the tree weight of 1.0 from the same command line.
  std::vector<std::string> arguments(std::begin(kByKind), std::end(kByKind));
  arguments.insert(arguments.end(), {"tree", "fire", "lightning"});
  const RunResult run = add(dir.path(), arguments);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // mr_Fire lands above NAME=rock, and mr_Lightning directly below NAME=trees and above the
  // indented comment. The blank lines and comments that lead to the next section have not moved.
  EXPECT_TRUE(sameBytes(withCrLf("[REGIONTYPE r_default_rock t_rock]\n"
                                 "RESOURCES=10.0 mr_nothing\n"
                                 "RESOURCES=5.0 mr_iron\n"
                                 "RESOURCES=2.0 mr_Fire\n"
                                 "NAME=rock\n"
                                 "\n"
                                 "// Resources for lumberjacking //\n"
                                 "[REGIONTYPE r_default_tree t_tree]\n"
                                 "NAME=trees\n"
                                 "RESOURCES=1.0 mr_Lightning\n"
                                 "  // none yet\n"
                                 "\n"
                                 "[EOF]\n"),
                        readBytes(tree / "regions/regiontypes.scp")));
  // Every new entry brings one empty line in front of it. In the first menu the old empty line
  // after the title remains as the one before the comment, so the blocks stay as far apart as they
  // were.
  EXPECT_TRUE(
      sameBytes("[SKILLMENU sm_blacksmith]\n"
                "Blacksmithing\n"
                "\n"
                "ON=i_sword_viking Colored Weapons\n"
                "SKILLMENU=sm_colored_weapons\n"
                "\n"
                "// The colored armor\n"
                "[SKILLMENU sm_colored_armor]\n"
                "Colored Armor\n"
                "\n"
                "ON=i_platemail_chest Verite Armor\n"
                "// from the vendor\n"
                "SKILLMENU=sm_verite_armor\n"
                "\n"
                "ON=i_decorative_armor Fire Armor\n"
                "SKILLMENU=sm_armor_Fire\n"
                "// more to come\n"
                "[EOF]\n",
                readBytes(tree / "crafting/sm_blacksmith.scp")));
}

// A kind puts a line only in the sets of that kind; a region type without
// a terrain word lists any.
TEST(Add, FoundInWithAKindListsOnlyTheSetsOfThatKind) {
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  makeSet(dir.path(), "lightning", kTypicalBowcraftAnswers);
  const fs::path tree = copyFixture(dir.path());
  // A region type without a terrain word, in a listed folder, so no kind is ruled out there. Its
  // block has no line of any kind, so the new ones go right below the section line.
  writeBytes(tree / "regions/forests.scp", "[REGIONTYPE r_forests]\n[EOF]\n");
  std::vector<std::string> arguments(std::begin(kByKind), std::end(kByKind));
  // The last --found-in has no kind and holds for both sets. The other two carry one each, and
  // neither set may show up in the region type of the other.
  arguments.insert(arguments.end(), {"--found-in", "r_forests=0.5", "tree", "fire", "lightning"});
  const RunResult run = add(dir.path(), arguments);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(sameBytes(withCrLf("// Region types, with CR LF line ends.\n"
                                 "[REGIONTYPE r_default_rock t_rock]\n"
                                 "RESOURCES=10.0 mr_nothing\n"
                                 "RESOURCES=5.0 mr_iron\n"
                                 "RESOURCES=2.0 mr_Fire\n"
                                 "\n"
                                 "[REGIONTYPE r_default_tree t_tree]\n"
                                 "RESOURCES=10.0 mr_logs\n"
                                 "RESOURCES=1.0 mr_Lightning\n"
                                 "\n"
                                 "[EOF]\n"),
                        readBytes(tree / "regions/regiontypes.scp")));
  // Both resources are listed with the one weight given, in the order of the set folders on the
  // command line.
  EXPECT_TRUE(
      sameBytes("[REGIONTYPE r_forests]\nRESOURCES=0.5 mr_Fire\n"
                "RESOURCES=0.5 mr_Lightning\n[EOF]\n",
                readBytes(tree / "regions/forests.scp")));
}

// Three sets in one run, then in three runs.
struct ThreeSets {
  // Paths below `dir`, so they are good for as long as the ThreeSets object lives. The tests that
  // use it read both trees and copy them when they need one to change, and the set folders in
  // `dir` are used again by some of them.
  ScratchDir dir;
  fs::path oneRun;
  fs::path threeRuns;

  // Uses EXPECT where a test would use ASSERT, because ASSERT returns from the function with a
  // value-less return, which a constructor does not allow. A failed run is recorded here and the
  // test body still runs.
  ThreeSets() {
    makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
    makeSet(dir.path(), "frost", kFrostAnswers);
    makeSet(dir.path(), "lightning", kTypicalBowcraftAnswers);
    fs::create_directory(dir / "one");
    fs::create_directory(dir / "three");
    oneRun = copyFixture(dir / "one");
    threeRuns = copyFixture(dir / "three");
    std::vector<std::string> arguments(std::begin(kByKind), std::end(kByKind));
    arguments.insert(arguments.end(), {"one/tree", "fire", "frost", "lightning"});
    const RunResult run = add(dir.path(), arguments);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    for (const char* set : {"fire", "frost", "lightning"}) {
      // assign starts the list anew for every set; appending would give the second run the
      // operands of the first as well.
      arguments.assign(std::begin(kByKind), std::end(kByKind));
      arguments.insert(arguments.end(), {"three/tree", set});
      const RunResult each = add(dir.path(), arguments);
      EXPECT_EQ(each.exitStatus, 0) << set << ": " << each.err;
    }
  }
};

// Adding must not depend on how the sets are spread over runs. The .orig copies are compared too,
// so the later of the three runs may not replace the copies that the first one made.
TEST(Add, ThreeSetsInOneRunGiveTheTreeOfThreeRuns) {
  const ThreeSets sets;
  expectSameEntries(snapshotTree(sets.threeRuns), snapshotTree(sets.oneRun));
  // The stock menus keep every stock entry, in place, and gain each set's.
  const std::string blacksmith = readBytes(sets.oneRun / "crafting/sm_blacksmith.scp");
  const std::string fireOnly(kBlacksmithAfterFire);
  const std::string frostAdded = "\nON=i_decorative_armor Frost Armor\nSKILLMENU=sm_armor_Frost\n";
  // The text ends in Fire's entry, an empty line and [EOF]. find gives the end of the entry's last
  // line and + 1 the start of the empty line, so Frost's entry goes between them, with its own
  // empty line in front.
  const std::size_t at = fireOnly.find("\n\n[EOF]") + 1;
  // Frost has weapons too, but the expected text gains only its armor entry: the link to the
  // colored weapons is shared by both sets and stands there once.
  EXPECT_TRUE(sameBytes(fireOnly.substr(0, at) + frostAdded + fireOnly.substr(at), blacksmith));
  EXPECT_TRUE(
      sameBytes("// The knife on wood.\n"
                "[SKILLMENU sm_BOWCRAFT]\n"
                "Bowcraft\n"
                "\n"
                "ON=i_kindling Kindling\n"
                "MAKEITEM=i_kindling\n"
                "\n"
                "ON=i_torch Torch\n"
                "MAKEITEM=i_torch\n"
                "\n"
                "ON=i_shaft Shafts\n"
                "MAKEITEM=i_shaft\n"
                "\n"
                "ON=i_bow Colored Bows/Crossbows\n"
                "SKILLMENU=sm_colored_bowsxbows\n"
                "\n"
                "[EOF]\n",
                readBytes(sets.oneRun / "crafting/interface/legacy skillmenu/sm_bowcraft.scp")));
}

// A stock menu is told as its section line spells it: the wood set's
// sm_bowcraft joins [SKILLMENU sm_BOWCRAFT], and every summary and --list
// name that block sm_BOWCRAFT.
TEST(Add, AStockMenuIsToldAsItsSectionLineSpellsIt) {
  ScratchDir dir;
  makeSet(dir.path(), "lightning", kTypicalBowcraftAnswers);
  copyFixture(dir.path());
  const std::string block = " crafting/interface/legacy skillmenu/sm_bowcraft.scp\n";
  const std::vector<std::string> adding = {"--found-in", "r_default_tree=1.0", "tree", "lightning"};
  struct Run {
    std::vector<std::string> arguments;
    std::string line;  // a line of standard output, from its start
  };
  const Run runs[] = {
      {{"--dry-run", "--found-in", "r_default_tree=1.0", "tree", "lightning"},
       "\n  sm_BOWCRAFT: 1 entry would be added to its block in" + block},
      {adding, "\n  sm_BOWCRAFT: 1 entry added to its block in" + block},
      {adding, "\n  sm_BOWCRAFT: its entries stand already in" + block},
      {{"--list", "tree"},
       "wood Lightning: tinkery/tinkery_wood_lightning.scp; joins sm_BOWCRAFT, "},
      {{"--remove", "tree", "Lightning"},
       "\n  sm_BOWCRAFT: 1 entry taken out of its block in" + block},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.line);
    const RunResult run = add(dir.path(), r.arguments);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find(r.line), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("sm_bowcraft:"), std::string::npos) << run.out;
  }
}

// The identifiers of the files the server loads from the fixture tree after
// the run, without case, each with its places.
std::map<std::string, std::vector<std::string>> definitionsIn(const fs::path& tree) {
  // Written out by hand in load order, the tool's folder first, so that the check does not rely on
  // the tool's own reading of the table. A file added to the fixture has to be added here as well.
  const std::vector<std::string> loaded = {"scripts.scp",
                                           "tinkery/tinkery_menus.scp",
                                           "tinkery/tinkery_metal_fire.scp",
                                           "tinkery/tinkery_metal_frost.scp",
                                           "tinkery/tinkery_wood_lightning.scp",
                                           "items/items_misc.scp",
                                           "items/custom.scp",
                                           "crafting/sm_blacksmith.scp",
                                           "crafting/interface/legacy skillmenu/sm_bowcraft.scp",
                                           "regions/regiontypes.scp"};
  std::map<std::string, std::vector<std::string>> found;
  // The detour over unsigned char is needed because tolower is not defined for negative values,
  // which a plain char gives for bytes above 127 on many platforms.
  auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  for (const std::string& file : loaded) {
    // These three start anew with each file: a section does not reach into the next file, and the
    // [EOF] of one file does not end the reading of another.
    std::string kind;
    std::string section;  // its DEFNAME line names the same definition
    std::size_t number = 0;
    std::string bytes = readBytes(tree / file);
    std::erase(bytes, '\r');
    std::size_t begin = 0;
    while (begin < bytes.size() && kind != "eof") {
      // The min makes the end of the text stand in for a missing last line end. `begin` then goes
      // one past the size, which ends the loop.
      const std::size_t end = std::min(bytes.find('\n', begin), bytes.size());
      const std::string line = bytes.substr(begin, end - begin);
      begin = end + 1;
      ++number;
      const std::string place = file + ":" + std::to_string(number);
      if (line.rfind('[', 0) == 0) {
        // From "[REGIONTYPE r_default_rock t_rock]" this takes what lies between the brackets. The
        // first word is the kind, and the second alone is the identifier.
        const std::string words = line.substr(1, line.find(']') - 1);
        const std::size_t space = words.find(' ');
        kind = lower(words.substr(0, space));
        section.clear();
        if (space != std::string::npos && kind != "comment" && kind != "eof") {
          // Without a third word find gives npos, and the count that comes out is far larger than
          // the text, so substr takes everything up to the end. With "t_rock" behind it, the count
          // stops at the space.
          section = lower(words.substr(space + 1, words.find(' ', space + 1) - space - 1));
          found[section].push_back(place);
        }
      } else if (kind == "defname" && !line.empty() && line.rfind("//", 0) != 0) {
        // In a [DEFNAME] section each line that is neither empty nor a comment defines the word it
        // starts with, so the place of that line is recorded and not that of the section.
        found[lower(line.substr(0, line.find_first_of(" \t")))].push_back(place);
      } else if (kind != "comment" && lower(line).rfind("defname=", 0) == 0 &&
                 lower(line.substr(8)) != section) {
        // "defname=" is 8 characters long. A DEFNAME= line that repeats the identifier of its
        // section was skipped by the condition above, as counting it would make a single
        // definition look like two.
        found[lower(line.substr(8))].push_back(place);
      }
    }
  }
  return found;
}

// Two checks on the finished tree: no name is defined twice, and no name that the sets use is left
// undefined. The places kept with each name make a failure message point at the lines.
TEST(Add, TheResultDefinesEveryIdentifierOnceAndEverySetTarget) {
  const ThreeSets sets;
  const auto definitions = definitionsIn(sets.oneRun);
  for (const auto& [identifier, places] : definitions) {
    EXPECT_EQ(places.size(), 1u) << identifier << " in " << ::testing::PrintToString(places);
  }
  // What the sets name, the menus and the region type: all defined.
  std::vector<std::string> targets;
  // The names are gathered from the set folders and not from the tree, so a block that got lost on
  // the way into the tree shows up as a name without a definition.
  for (const char* set : {"fire", "frost", "lightning"}) {
    for (const auto& entry : fs::directory_iterator(sets.dir / set)) {
      for (const std::string& line : crlfLines(readBytes(entry.path()))) {
        for (const char* key : {"SKILLMENU=", "MAKEITEM=", "RESOURCES=", "REAP=", "TDATA1="}) {
          if (line.rfind(key, 0) != 0) continue;
          // Takes the last word of the line, behind the last space or '=':
          // "SKILLMENU=sm_armor_Fire" gives sm_armor_Fire, and a line with an amount gives the
          // item after it.
          const std::string value = line.substr(line.find_last_of(" =") + 1);
          // Numbers and names with other prefixes that stand under the same keys are passed over.
          // The resources of the three sets are added by hand below.
          if (value.rfind("i_", 0) == 0 || value.rfind("sm_", 0) == 0) targets.push_back(value);
        }
      }
    }
  }
  for (const char* resource : {"mr_Fire", "mr_Frost", "mr_Lightning"}) targets.push_back(resource);
  // Guards against a loop that finds nothing: if the keys or the line format changed, an empty
  // list would pass the check below without testing anything.
  ASSERT_GT(targets.size(), 100u);
  // Taken by value, as each name is turned into lower case for the lookup; definitionsIn keys its
  // map that way.
  for (std::string target : targets) {
    std::transform(target.begin(), target.end(), target.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto found = definitions.find(target);
    EXPECT_TRUE(found != definitions.end()) << target << " is not defined";
  }
  const std::string regions = readBytes(sets.oneRun / "regions/regiontypes.scp");
  // The empty line at the end of the pattern pins the place: both new lines stand directly under
  // the stock ones, with no gap, and the block's closing empty line follows them.
  EXPECT_NE(regions.find("RESOURCES=2.0 mr_Fire\r\nRESOURCES=2.0 mr_Frost\r\n\r\n"),
            std::string::npos);
  EXPECT_NE(regions.find("RESOURCES=10.0 mr_logs\r\nRESOURCES=1.0 mr_Lightning\r\n"),
            std::string::npos);
}

// A set is known by kind and word and not by the folder it came from, so the folder "recolored"
// replaces what "fire" put there. Menu entries and the resource line hold nothing of the color and
// must not change.
TEST(Add, FireAddedAgainWithANewColorReplacesOnlyItsOwnFile) {
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  makeSet(dir.path(), "recolored", kFireRecolored);
  const fs::path tree = copyFixture(dir.path());
  ASSERT_EQ(add(dir.path(), {"--found-in", "r_default_rock=2.0", "tree", "fire"}).exitStatus, 0);
  // Taken after the first run, so the entries, the list line and the .orig copies of that run are
  // all part of what the second one must leave alone.
  auto expected = snapshotTree(tree);
  const RunResult again =
      add(dir.path(), {"--found-in", "r_default_rock=2.0", "tree", "recolored"});
  ASSERT_EQ(again.exitStatus, 0) << again.err;
  expected["tinkery/tinkery_metal_fire.scp"] = metalSetFile(kFireHeader, dir / "recolored");
  expectSameEntries(expected, snapshotTree(tree));
  const std::string own = readBytes(tree / "tinkery/tinkery_metal_fire.scp");
  // The whole file was compared already. These two lines check that the answers really differ in
  // color, without which the comparison could pass on a file that was never replaced.
  EXPECT_EQ(own.find("COLOR=33\r\n"), std::string::npos);
  EXPECT_NE(own.find("COLOR=1150\r\n"), std::string::npos);
}

TEST(Add, EachRefusalLeavesTheTreeAsItWas) {
  ScratchDir sets;
  makeSet(sets.path(), "fire", kTypicalSmithingAnswers);
  // Not "FIRE": on Windows that would be the folder fire.
  makeSet(sets.path(), "upper", kFireUpperCase);
  makeSet(sets.path(), "nows", kSmithingWithoutWeaponsAnswers);
  makeSet(sets.path(), "woodfire", kWoodFire);
  makeSet(sets.path(), "sand", kWoodSand);
  makeSet(sets.path(), "ice", kIce);
  makeSet(sets.path(), "badword", kBadWord);
  makeSet(sets.path(), "mix", kTypicalSmithingAnswers);
  ASSERT_EQ(runBinary(sets / "mix", kTypicalBowcraftAnswers).exitStatus, 0);
  makeSet(sets.path(), "lack", kTypicalSmithingAnswers);
  fs::remove(sets / "lack/item_ingots.scp");
  makeSet(sets.path(), "short", kTypicalSmithingAnswers);
  {
    const std::string armors = readBytes(sets / "short/item_armors.scp");
    writeBytes(sets / "short/item_armors.scp", armors.substr(0, armors.size() - 3));
  }
  makeSet(sets.path(), "open", kTypicalSmithingAnswers);
  {
    const std::string ores = readBytes(sets / "open/item_ores.scp");
    writeBytes(sets / "open/item_ores.scp", ores.substr(0, ores.size() - 2));
  }
  makeSet(sets.path(), "lightning", kTypicalBowcraftAnswers);
  makeSet(sets.path(), "lf", kTypicalSmithingAnswers);
  {
    std::string ores = readBytes(sets / "lf/item_ores.scp");
    std::erase(ores, '\r');
    writeBytes(sets / "lf/item_ores.scp", ores);
  }
  const std::string nowhere = "nothing was changed\n";

  struct Case {
    std::string_view name;
    std::vector<std::string> arguments;
    std::string message;  // the first line on standard error, without "tinkery-add: "
    std::function<void(const fs::path& tree)> prepare;
  };
  std::vector<Case> cases = {
      {"a stock item spelled in another case",
       {"tree", "ice"},
       "i_ingot_Ice is already defined in items/custom.scp:3",
       {}},
      {"stock items in many files, every place in load order",
       {"tree", "ice"},
       "i_ingot_Ice is already defined in items/custom.scp:3, crafting/gen_150.scp:2",
       [](const fs::path& tree) {
         // Enough files that the scan shares them out among its threads.
         for (int i = 0; i < 300; ++i) {
           const std::string number = std::to_string(1000 + i).substr(1);
           writeBytes(tree / ("crafting/gen_" + number + ".scp"),
                      "[ITEMDEF i_gen_" + number + "]\n" +
                          (i == 150 ? "[ITEMDEF i_ingot_ICE]\n" : "") + "[EOF]\n");
         }
       }},
      {"a word of a [DEFNAME] section",
       {"tree", "sand"},
       "mr_Sand is already defined in items/custom.scp:8",
       {}},
      {"two sets of one word",
       {"tree", "fire", "upper"},
       "fire and upper are both the metal set Fire (without case): give each set once",
       {}},
      {"a metal and a wood of one word",
       {"tree", "fire", "woodfire"},
       "mr_Fire is defined by two sets: " + shownPath("fire/item_ores.scp") + ":20 and " +
           shownPath("woodfire/item_ores.scp") + ":18",
       {}},
      {"a wood run over a metal run",
       {"tree", "mix"},
       shownPath("mix/item_armors.scp") + " is part of a metal set, but " +
           shownPath("mix/item_weapons.scp") + " of a wood set: the folder holds parts of two sets",
       {}},
      {"a file of the set missing",
       {"tree", "lack"},
       shownPath("lack/item_ingots.scp") + " is missing: the metal set Fire has it",
       {}},
      {"a file without its last space line",
       {"tree", "short"},
       shownPath("short/item_armors.scp") +
           " is cut: it does not end with its last block, i_Fire_ringmail_leggings",
       {}},
      {"a file whose last line has no line end",
       {"tree", "open"},
       shownPath("open/item_ores.scp") + " is cut: its last line has no line end",
       {}},
      {"a file whose CR LF ends were turned into LF",
       {"tree", "lf"},
       shownPath("lf/item_ores.scp") +
           ": its lines end in LF, not CR LF as tinkery writes them (was it converted on copying?)",
       {}},
      {"a word that cannot stand in an identifier",
       {"tree", "badword"},
       shownPath("badword/item_armors.scp") +
           ": the material word 'Fi-re' cannot stand in an identifier (ASCII letters, digits and _ "
           "only)",
       {}},
      {"an unknown region type",
       {"--found-in", "r_nowhere=1.0", "tree", "fire"},
       "no region type r_nowhere is defined in the files the server loads",
       {}},
      {"a wood set in a region type of rock",
       {"--found-in", "r_default_rock=2.0", "tree", "fire", "lightning"},
       "r_default_rock is for rock (t_rock), where ores are mined; for the wood set Lightning "
       "write --found-in wood:r_default_tree=2.0",
       {}},
      {"a metal set in a region type of trees, its terrain word in another case",
       {"--found-in", "metal:r_woods=1.0", "tree", "fire", "lightning"},
       "r_woods is for trees (t_tree), where logs are cut; for the metal set Fire write "
       "--found-in metal:r_default_rock=1.0",
       [](const fs::path& tree) {
         writeBytes(tree / "regions/woods.scp", "[REGIONTYPE r_woods T_TREE]\n[EOF]\n");
       }},
      {"a region type in the table script, which the server reads before its list",
       {"--found-in", "r_top=1.0", "tree", "fire"},
       "the region type r_top at scripts.scp:14 is to list the sets, but the server loads "
       "scripts.scp before any file of the list, so before tinkery/",
       [](const fs::path& tree) {
         insertInto(tree / "scripts.scp", "[EOF]", "[REGIONTYPE r_top t_rock]\n");
       }},
      {"a BOM before a clashing first section",
       {"tree", "fire"},
       "i_ingot_Fire is already defined in crafting/bom.scp:1",
       [](const fs::path& tree) {
         writeBytes(tree / "crafting/bom.scp", "\xEF\xBB\xBF[ITEMDEF i_ingot_Fire]\n[EOF]\n");
       }},
      {"a list line with '..': its files are read for the checks",
       {"tree", "fire"},
       "i_ingot_Fire is already defined in ../shared/ore.scp:1",
       [](const fs::path& tree) {
         fs::create_directory(tree.parent_path() / "shared");
         writeBytes(tree.parent_path() / "shared/ore.scp", "[ITEMDEF i_ingot_Fire]\n");
         insertInto(tree / "scripts.scp", "//custom/", "../shared/ore\n");
       }},
      {"a list line with '..': a menu there is never joined",
       {"tree", "fire"},
       "the menu sm_colored_armor would be changed in ../shared/sm.scp, which is outside the "
       "scripts folder, and tinkery-add changes no file there: define it in a file of the scripts "
       "folder that loads later",
       [](const fs::path& tree) {
         fs::create_directory(tree.parent_path() / "shared");
         writeBytes(tree.parent_path() / "shared/sm.scp", std::string(kArmorMenu));
         insertInto(tree / "scripts.scp", "//custom/", "../shared/\n");
       }},
      {"no table script",
       {"tree", "fire"},
       "no script at the top of tree has a [RESOURCES] section, so the files the server loads are "
       "not known",
       [](const fs::path& tree) { writeBytes(tree / "scripts.scp", "[OBSCENE]\ndarn\n"); }},
      {"two table scripts",
       {"tree", "fire"},
       "more than one script at the top of tree has a [RESOURCES] section: more.scp, scripts.scp",
       [](const fs::path& tree) { writeBytes(tree / "more.scp", "[RESOURCES]\nmore/\n"); }},
      {"a file of the name the tool would write, elsewhere in the tree",
       {"tree", "fire"},
       "the server would skip tinkery/tinkery_metal_fire.scp, since old/tinkery_metal_fire.scp has "
       "its name: move that file away or rename it",
       [](const fs::path& tree) {
         fs::create_directory(tree / "old");
         writeBytes(tree / "old/tinkery_metal_fire.scp", "[EOF]\n");
       }},
      {"a file of the name the tool would write, in a folder below one the list names",
       {"tree", "fire"},
       "the server would skip tinkery/tinkery_metal_fire.scp, since "
       "crafting/old/tinkery_metal_fire.scp has its name: move that file away or rename it",
       [](const fs::path& tree) {
         fs::create_directory(tree / "crafting/old");
         writeBytes(tree / "crafting/old/tinkery_metal_fire.scp", "[EOF]\n");
       }},
      {"a file of the tool's that someone else wrote",
       {"tree", "fire"},
       "tinkery/tinkery_menus.scp was not written by tinkery-add, and the tool would write a file "
       "of that name: move it away first",
       [](const fs::path& tree) {
         fs::create_directory(tree / "tinkery");
         writeBytes(tree / "tinkery/tinkery_menus.scp", "// mine\n");
       }},
      {"a set added again without the weapons its menu entries link to",
       {"tree", "nows"},
       "a metal set Fire (with weapons) is on the server; to put this one in its place, take it "
       "off first: tinkery-add --remove tree Fire",
       [](const fs::path& tree) {
         ASSERT_EQ(add(tree.parent_path(), {"tree", "fire"}).exitStatus, 0);
       }},
  };
#ifndef _WIN32
  // A folder that cannot be listed is never taken for an empty one.
  cases.push_back({"a list line for a folder that cannot be listed",
                   {"tree", "fire"},
                   "cannot list items/custom.scp/: " + reasonOf(std::errc::not_a_directory),
                   [](const fs::path& tree) {
                     insertInto(tree / "scripts.scp", "//custom/", "items/custom.scp/\n");
                   }});
#endif
  if (kHasSymlinkFixtures) {
    cases.push_back(
        {"a listed folder that is a link to one outside the tree, with a name the tool writes",
         {"tree", "fire"},
         "the server would skip tinkery/tinkery_menus.scp, since linked/tinkery_menus.scp has its "
         "name: move that file away or rename it",
         [](const fs::path& tree) {
           fs::create_directory(tree.parent_path() / "outside");
           writeBytes(tree.parent_path() / "outside/tinkery_menus.scp", "[EOF]\n");
           fs::create_directory_symlink(tree.parent_path() / "outside", tree / "linked");
           insertInto(tree / "scripts.scp", "//custom/", "linked/\n");
         }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    for (const auto& entry : fs::directory_iterator(sets.path())) {
      fs::copy(entry.path(), dir / entry.path().filename().string(), fs::copy_options::recursive);
    }
    const fs::path tree = copyFixture(dir.path());
    if (c.prepare) c.prepare(tree);
    const auto before = snapshotTree(dir.path());
    const RunResult run = add(dir.path(), c.arguments);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), "tinkery-add: " + c.message + "\n");
    EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), nowhere.size())), nowhere);
    expectSameEntries(before, snapshotTree(dir.path()));
  }
}

// Bytes that cannot be read as they are meant, each refused the same way
// on every platform and by every command that reads the tree: a list name
// that is not UTF-8 (as an ANSI editor saves "régions"), and a loaded file
// in UTF-16 (Notepad's "Unicode") or with lines ending in CR alone. Read
// as lines, a menu file of those shapes would look like one without the
// menu, and the tool would write a whole new block of it into its own file.
TEST(Add, BytesThatCannotBeReadAsScriptLinesAreRefusedByEveryCommand) {
  // Puts the mark FF FE in front and a zero byte after each character, which is little-endian
  // UTF-16 for ASCII text.
  auto utf16 = [](std::string_view text) {
    std::string bytes = "\xFF\xFE";
    for (char c : text) bytes += std::string{c, '\0'};
    return bytes;
  };
  // The old CRs are removed first. A CR LF would otherwise become two CRs, which reads as an extra
  // empty line and is no longer the shape meant here.
  auto crAlone = [](std::string text) {
    std::erase(text, '\r');
    std::replace(text.begin(), text.end(), '\n', '\r');
    return text;
  };
  struct Case {
    std::string_view what;
    std::string message;  // without "tinkery-add: "
    std::function<void(const fs::path& tree)> prepare;
  };
  const Case cases[] = {
      {"a list name in CP1252",
       "scripts.scp:9: the name custom/r\\xe9gions.scp is not UTF-8 text; save scripts.scp as "
       "UTF-8",
       [](const fs::path& tree) {
         insertInto(tree / "scripts.scp", "//custom/", "custom/r\xE9gions.scp\n");
       }},
      {"a list name holding a NUL byte",
       "scripts.scp:9: the name custom/a\\x00b.scp holds a NUL byte, which no file name can hold",
       [](const fs::path& tree) {
         // The length is given because the text holds a NUL byte: without it the view would end at
         // "custom/a". Counted with the NUL and the line end, the text has 15 bytes.
         insertInto(tree / "scripts.scp", "//custom/", std::string_view("custom/a\0b.scp\n", 15));
       }},
      {"the smith's menus in UTF-16",
       "crafting/sm_blacksmith.scp cannot be read as script lines: it is UTF-16 text; save it as "
       "UTF-8",
       [&utf16](const fs::path& tree) {
         const fs::path file = tree / "crafting/sm_blacksmith.scp";
         writeBytes(file, utf16(readBytes(file)));
       }},
      {"the smith's menus with lines ending in CR alone",
       "crafting/sm_blacksmith.scp cannot be read as script lines: its lines end in CR alone; "
       "save it with CR LF line ends",
       [&crAlone](const fs::path& tree) {
         const fs::path file = tree / "crafting/sm_blacksmith.scp";
         writeBytes(file, crAlone(readBytes(file)));
       }},
      {"the table script in UTF-16",
       "scripts.scp cannot be read as script lines: it is UTF-16 text; save it as UTF-8",
       [&utf16](const fs::path& tree) {
         writeBytes(tree / "scripts.scp", utf16(readBytes(tree / "scripts.scp")));
       }},
  };
  // An addition, a dry run, a list and a removal, so that all commands share one way of reading
  // the tree. The removal names a set that is not there, and still the unreadable file has to be
  // what it reports.
  const std::vector<std::vector<std::string>> commands = {{"tree", "fire"},
                                                          {"--dry-run", "tree", "fire"},
                                                          {"--list", "tree"},
                                                          {"--remove", "tree", "Fire"}};
  ScratchDir sets;
  makeSet(sets.path(), "fire", kTypicalSmithingAnswers);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const fs::path tree = copyFixture(dir.path());
    c.prepare(tree);
    const auto before = snapshotTree(tree);
    // One tree serves all four commands in turn, which works because each must leave it as it was;
    // a command that changed it would be caught at its own comparison.
    for (std::vector<std::string> arguments : commands) {
      SCOPED_TRACE(arguments.front());
      // The lower case "fire" is the set folder and is replaced by its full path. "Fire", the word
      // given to --remove, and "tree" are left as they are.
      if (arguments.back() == "fire") arguments.back() = (sets / "fire").string();
      const RunResult run = add(dir.path(), arguments);
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.out, "");
      // A reader changes nothing, and says nothing of it.
      const std::string nowhere =
          arguments.front() == "--list" ? "" : "tinkery-add: nothing was changed\n";
      EXPECT_EQ(run.err, "tinkery-add: " + c.message + "\n" + nowhere);
      // No lock file is left, and no file changed.
      expectSameEntries(before, snapshotTree(tree));
    }
  }
}

TEST(Add, ANamePlantedWhereANewFileGoesIsRefusedAndNeverFollowed) {
  struct Case {
    const char* what;
    void (*plant)(const fs::path& planted, const fs::path& outside);
  };
  std::vector<Case> cases = {
      {"a folder", [](const fs::path& planted, const fs::path&) { fs::create_directory(planted); }},
  };
#ifndef _WIN32
  // A link is not followed: the file it leads to stays as it was.
  cases.push_back(
      {"a link to a file outside the tree", [](const fs::path& planted, const fs::path& outside) {
         fs::create_symlink(outside, planted);
       }});
  cases.push_back({"a link that leads nowhere", [](const fs::path& planted, const fs::path&) {
                     fs::create_symlink("nowhere", planted);
                   }});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
    const fs::path tree = copyFixture(dir.path());
    writeBytes(dir / "outside.txt", "not the tool's\n");
    // The table script is renamed last; its new bytes are never written
    // into what stands in the way.
    c.plant(tree / "scripts.scp.tinkery-add-new", dir / "outside.txt");
    const auto before = snapshotTree(tree);
    const RunResult run = add(dir.path(), {"tree", "fire"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err,
              "tinkery-add: cannot write scripts.scp (through scripts.scp.tinkery-add-new): " +
                  reasonOf(std::errc::file_exists) + "\ntinkery-add: nothing was changed\n");
    expectSameEntries(before, snapshotTree(tree));
    EXPECT_EQ(readBytes(dir / "outside.txt"), "not the tool's\n");
  }
}

TEST(Add, TwoRunsAtOnceNeverMixTheirChanges) {
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  makeSet(dir.path(), "frost", kFrostAnswers);
  const std::string refused =
      "tinkery-add: another tinkery-add is working on tree\ntinkery-add: nothing was changed\n";
  for (int pair = 0; pair < 10; ++pair) {
    SCOPED_TRACE(pair);
    fs::remove_all(dir / "tree");
    const fs::path tree = copyFixture(dir.path());
    RunResult fire;
    RunResult frost;
    std::thread second([&] { frost = add(dir.path(), {"tree", "frost"}); });
    fire = add(dir.path(), {"tree", "fire"});
    second.join();
    // Each run either did all of its work or, refused, none of it.
    for (const auto& [run, file] : {std::pair{&fire, "tinkery_metal_fire.scp"},
                                    std::pair{&frost, "tinkery_metal_frost.scp"}}) {
      if (run->exitStatus == 0) {
        EXPECT_TRUE(fs::exists(tree / "tinkery" / file)) << file;
      } else {
        EXPECT_EQ(run->err, refused);
        EXPECT_FALSE(fs::exists(tree / "tinkery" / file)) << file;
      }
    }
    EXPECT_TRUE(fire.exitStatus == 0 || frost.exitStatus == 0);
    const std::string menus = readBytes(tree / "crafting/sm_blacksmith.scp");
    EXPECT_EQ(menus.find("sm_armor_Fire") != std::string::npos, fire.exitStatus == 0);
    EXPECT_EQ(menus.find("sm_armor_Frost") != std::string::npos, frost.exitStatus == 0);
    const std::string table = readBytes(tree / "scripts.scp");
    EXPECT_EQ(table.find("tinkery/"), table.rfind("tinkery/")) << "listed twice";
    for (const char* left : {"tinkery-add.lock", "tinkery-add.journal"}) {
      EXPECT_FALSE(fs::exists(tree / left)) << left;
    }
  }
}

#ifndef _WIN32
// A listed folder that the user may not read is refused, never read as
// empty. Root reads every folder, so as root the run is made as nobody.
TEST(Add, AListedFolderThatCannotBeReadIsRefused) {
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  const fs::path tree = copyFixture(dir.path());
  fs::permissions(tree, fs::perms::all);  // the lock file is made there
  fs::permissions(tree / "crafting", fs::perms::none);
  RunResult run;
  if (geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "as root, and no setpriv to be nobody";
    // Nobody may read all the rest, whatever the umask made of it.
    const auto readable = fs::perms::others_read | fs::perms::group_read;
    const auto enterable = fs::perms::others_exec | fs::perms::group_exec;
    fs::permissions(dir.path(), readable | enterable, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      if (entry.path() == tree / "crafting") continue;
      fs::permissions(entry.path(), entry.is_directory() ? readable | enterable : readable,
                      fs::perm_options::add);
    }
    run = runProgram(
        dir.path(), "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", kAddBinary.string(), "tree", "fire"});
  } else {
    run = add(dir.path(), {"tree", "fire"});
  }
  fs::permissions(tree / "crafting", fs::perms::owner_all);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err,
            "tinkery-add: cannot list crafting/: " + reasonOf(std::errc::permission_denied) +
                "\n"
                "tinkery-add: nothing was changed\n");
  EXPECT_FALSE(fs::exists(tree / "tinkery"));
  EXPECT_FALSE(fs::exists(tree / "tinkery-add.lock"));
}
#endif

#ifndef _WIN32
TEST(Add, ASetFileThatIsNoRegularFileIsRefusedAtOnce) {
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  const fs::path tree = copyFixture(dir.path());
  const auto before = snapshotTree(tree);
  const std::string reason = disk::make_error_code(disk::Error::notRegularFile).message();
  // An endless device, and a FIFO that no one writes: neither is read.
  fs::remove(dir / "fire/item_ores.scp");
  fs::create_symlink("/dev/zero", dir / "fire/item_ores.scp");
  RunResult run = add(dir.path(), {"tree", "fire"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "tinkery-add: cannot read fire/item_ores.scp: " + reason +
                         "\ntinkery-add: nothing was changed\n");
  fs::remove(dir / "fire/item_ores.scp");
  ASSERT_EQ(mkfifo((dir / "fire/item_ores.scp").c_str(), 0600), 0);
  run = add(dir.path(), {"tree", "fire"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "tinkery-add: cannot read fire/item_ores.scp: " + reason +
                         "\ntinkery-add: nothing was changed\n");
  expectSameEntries(before, snapshotTree(tree));
}
#endif

// A tree without the .orig copies, which a diff never shows and a removal
// leaves where they are.
std::map<std::string, std::string> withoutCopies(const fs::path& tree) {
  // Used where two trees came about in different ways and only one of them made copies, such as a
  // tree patched by a diff against one changed by a run.
  std::map<std::string, std::string> files = snapshotTree(tree);
  std::erase_if(files, [](const auto& file) { return file.first.ends_with(".orig"); });
  return files;
}

#ifndef _WIN32
// --list on the three sets, and on trees where a part was taken out or
// doubled by hand: one line a set, a warning for each part, the tree as it was.
TEST(Add, ListTellsEachSetAndWarnsOfAPartMissingOrDoubled) {
  const ThreeSets sets;
  const std::string fire =
      "metal Fire (with weapons): tinkery/tinkery_metal_fire.scp; joins sm_colored_armor, "
      "sm_blacksmith, sm_colored_weapons; found in r_default_rock\n";
  const std::string frost =
      "metal Frost (with weapons): tinkery/tinkery_metal_frost.scp; joins sm_colored_armor, "
      "sm_blacksmith, sm_colored_weapons; found in r_default_rock\n";
  const std::string lightning =
      "wood Lightning: tinkery/tinkery_wood_lightning.scp; joins sm_BOWCRAFT, "
      "sm_colored_bowsxbows; found in r_default_tree\n";
  const std::string frostEntry = "\nON=i_decorative_armor Frost Armor\nSKILLMENU=sm_armor_Frost\n";
  // `edit` changes the texts in place and the loop writes both back. An empty `err` also stands
  // for exit status 0, since --list gives 1 as soon as it has a warning.
  struct Case {
    std::string_view name;
    std::function<void(std::string& blacksmith, std::string& regions)> edit;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"as tinkery-add left it", {}, fire + frost + lightning, ""},
      {"Frost's armor entry taken out",
       [&](std::string& blacksmith, std::string&) {
         blacksmith.erase(blacksmith.find(frostEntry), frostEntry.size());
       },
       fire +
           "metal Frost (with weapons): tinkery/tinkery_metal_frost.scp; joins sm_blacksmith, "
           "sm_colored_weapons; found in r_default_rock\n" +
           lightning,
       "tinkery-add: warning: metal set Frost: sm_colored_armor in crafting/sm_blacksmith.scp "
       "has no entry that opens sm_armor_Frost\n"},
      {"Frost's armor entry and its resource twice",
       [&](std::string& blacksmith, std::string& regions) {
         // The doubled entry goes right in front of the first, so the two are three lines apart.
         // The places told are those of their SKILLMENU= lines: 37 and, three lines further, 40.
         blacksmith.insert(blacksmith.find(frostEntry), frostEntry);
         regions.insert(regions.find("\r\n\r\n[REGIONTYPE r_default_tree"),
                        "\r\nRESOURCES=1.0 mr_Frost");
       },
       fire +
           "metal Frost (with weapons): tinkery/tinkery_metal_frost.scp; joins sm_colored_armor, "
           "sm_blacksmith, sm_colored_weapons; found in r_default_rock, r_default_rock\n" +
           lightning,
       "tinkery-add: warning: metal set Frost: sm_colored_armor in crafting/sm_blacksmith.scp "
       "has 2 entries that open sm_armor_Frost, at crafting/sm_blacksmith.scp:37, "
       "crafting/sm_blacksmith.scp:40\n"
       "tinkery-add: warning: metal set Frost: r_default_rock lists mr_Frost again, at "
       "regions/regiontypes.scp:7\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // Every case works on a copy of the finished tree, so the edits of one do not reach the next.
    fs::copy(sets.oneRun, dir / "tree", fs::copy_options::recursive);
    std::string blacksmith = readBytes(dir / "tree/crafting/sm_blacksmith.scp");
    std::string regions = readBytes(dir / "tree/regions/regiontypes.scp");
    if (c.edit) c.edit(blacksmith, regions);
    writeBytes(dir / "tree/crafting/sm_blacksmith.scp", blacksmith);
    writeBytes(dir / "tree/regions/regiontypes.scp", regions);
    // Taken after the edits. --list may only read, also when it finds something to warn about.
    const auto before = snapshotTree(dir.path());
    const RunResult run = add(dir.path(), {"--list", "tree"});
    EXPECT_EQ(run.exitStatus, c.err.empty() ? 0 : 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    expectSameEntries(before, snapshotTree(dir.path()));
  }
}

// --list --long of Fire (with weapons), Frost without and the wood
// Lightning: the values of each set's answers under its line.
TEST(Add, ListLongTellsTheValuesOfEachSetsFile) {
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  makeSet(dir.path(), "frost", kFrostHexColorAnswers);
  makeSet(dir.path(), "lightning", kTypicalBowcraftAnswers);
  copyFixture(dir.path());
  std::vector<std::string> arguments(std::begin(kByKind), std::end(kByKind));
  arguments.insert(arguments.end(), {"tree", "fire", "frost", "lightning"});
  ASSERT_EQ(add(dir.path(), arguments).exitStatus, 0);
  // The answers' skills 91.2, 81.2, 71.2, defenses 80, 60, 40, hitpoints
  // 120, ore and log skill 98.4 (to 100.0); Fire's highest damage 60 gives
  // its halberd 16-60 and its kryss 18-30, the lowest low; Lightning's 65
  // gives 65-34 to 65-22 for the bow, 65-37 to 65-9 for the heavy crossbow
  // and 65-35 to 65 for the crossbow.
  const std::string metalValues =
      "  make skill: platemail 91.2, chainmail 81.2, ringmail 71.2\n"
      "  defense: platemail 80, chainmail 60, ringmail 40\n"
      "  hitpoints 120\n"
      "  ore skill 98.4,100.0\n";
  // Frost's color was given as 0481: the leading 0 marks a hexadecimal number, and 0x481 is 4*256
  // + 8*16 + 1 = 1153, the hue told beside it. The skills and defenses are the same for both
  // metals, so they share one text, and Frost has no damage line because it has no weapons.
  const std::string expected =
      "metal Fire (with weapons): tinkery/tinkery_metal_fire.scp; joins sm_colored_armor, "
      "sm_blacksmith, sm_colored_weapons; found in r_default_rock\n"
      "  color 33 (hue 33)\n" +
      metalValues +
      "  damage 16-60 (lowest to highest of 19 weapons)\n"
      "  found in r_default_rock with weight 2.0\n"
      "metal Frost: tinkery/tinkery_metal_frost.scp; joins sm_colored_armor; found in "
      "r_default_rock\n"
      "  color 0481 (hue 1153)\n" +
      metalValues +
      "  found in r_default_rock with weight 2.0\n"
      "wood Lightning: tinkery/tinkery_wood_lightning.scp; joins sm_BOWCRAFT, "
      "sm_colored_bowsxbows; found in r_default_tree\n"
      "  color 1161 (hue 1161)\n"
      "  make skill: bow 91.2, heavy crossbow 71.2, crossbow 81.2\n"
      "  hitpoints 120\n"
      "  log skill 98.4,100.0\n"
      "  damage: bow 31-43, heavy crossbow 28-56, crossbow 30-65\n"
      "  found in r_default_tree with weight 1.0\n";
  for (const char* option : {"--long", "-l"}) {
    SCOPED_TRACE(option);
    const RunResult run = add(dir.path(), {"--list", option, "tree"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
  }
  // The option makes sense with --list alone. Without it the run must stop as a usage error and
  // not add the set.
  const RunResult alone = add(dir.path(), {"--long", "tree", "fire"});
  EXPECT_EQ(alone.exitStatus, 2);
  EXPECT_EQ(alone.out, "");
  EXPECT_EQ(alone.err,
            "tinkery-add: option '--long' goes with '--list'\n"
            "Try 'tinkery-add --help' for more information.\n");
}

// A value that differs among the blocks of a set's file is shown each way,
// in the order of the blocks, with "/" between: a color with its hue, as
// the server reads it, where it is a number.
TEST(Add, ListLongShowsEachValueThatDiffersAmongTheBlocksWithASlashBetween) {
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  const fs::path tree = copyFixture(dir.path());
  ASSERT_EQ(add(dir.path(), {"--found-in", "r_default_rock=2.0", "tree", "fire"}).exitStatus, 0);
  const fs::path own = tree / "tinkery/tinkery_metal_fire.scp";
  std::string text = readBytes(own);
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"COLOR=33\r\n", "COLOR=0481\r\n"},
           {"COLOR=33\r\n", "COLOR=red\r\n"},
           {"HITPOINTS=120\r\n", "HITPOINTS=90\r\n"}}) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  writeBytes(own, text);
  const RunResult run = add(dir.path(), {"--list", "--long", "tree"});
  EXPECT_NE(run.out.find("\n  color 0481 (hue 1153)/red/33 (hue 33)\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\n  hitpoints 90/120\n"), std::string::npos) << run.out;
}

// Counts line ends, so a last line without one is not counted. The texts it is used on end in a
// line end.
std::size_t lineCount(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The preview of three sets: the summary, one line for each file, and with
// --diff only the changed lines, the .orig copies never printed; the diff
// applied with patch gives the real run's tree, .orig copies aside.
TEST(Add, TheDryRunTellsEachFileInALineAndItsDiffGivesTheRealRunsTree) {
  const ThreeSets sets;
  fs::create_directory(sets.dir / "dry");
  const fs::path dry = copyFixture(sets.dir / "dry");
  // The state before any dry run. It is compared after both previews, the one with --diff
  // included.
  const auto untouched = snapshotTree(dry);
  std::vector<std::string> arguments = {"--dry-run", "dry/tree"};
  // The options follow the scripts folder here, which also checks that they may stand after an
  // operand.
  arguments.insert(arguments.end(), std::begin(kByKind), std::end(kByKind));
  arguments.insert(arguments.end(), {"fire", "frost", "lightning"});
  const RunResult preview = add(sets.dir.path(), arguments);
  ASSERT_EQ(preview.exitStatus, 0) << preview.err;
  std::string files = "files:\n";
  std::size_t created = 0;
  for (const char* own : {"tinkery_metal_fire.scp", "tinkery_metal_frost.scp",
                          "tinkery_wood_lightning.scp", "tinkery_menus.scp"}) {
    const std::size_t lines = lineCount(readBytes(sets.oneRun / "tinkery" / own));
    // The lengths come from the tree of the real run, so the preview is held to what a run writes
    // and not to numbers kept by hand. The sum serves as the bound on the size of the diff further
    // down.
    created += lines;
    files += "  tinkery/" + std::string(own) + ": new, " + std::to_string(lines) + " lines\n";
  }
  // Fire's armor entry and weapons link, Frost's armor entry; a line for
  // each resource; Lightning's link; the list line.
  for (const auto& [file, gains] : std::vector<std::pair<std::string, std::string>>{
           {"crafting/sm_blacksmith.scp", "9 lines"},
           {"regions/regiontypes.scp", "3 lines"},
           {"crafting/interface/legacy skillmenu/sm_bowcraft.scp", "3 lines"},
           {"scripts.scp", "1 line"}}) {
    files += "  " + file + ": gains " + gains + "; would keep the original as " + file + ".orig\n";
  }
  const std::size_t listed = preview.out.find("files:\n");
  ASSERT_NE(listed, std::string::npos) << preview.out;
  // Everything from "files:" to the end has to match, so no other file may be named after these.
  EXPECT_EQ(preview.out.substr(listed), files);
  // The new files run to many hundreds of lines. A bound of 30 makes sure that the preview does
  // not print their contents without --diff.
  EXPECT_LT(lineCount(preview.out), 30u);

  arguments.insert(arguments.begin() + 1, "--diff");
  const RunResult withDiff = add(sets.dir.path(), arguments);
  ASSERT_EQ(withDiff.exitStatus, 0) << withDiff.err;
  expectSameEntries(untouched, snapshotTree(dry));
  // --diff may only append. Cutting off the preview's text then leaves the diff itself, ready for
  // patch.
  ASSERT_EQ(withDiff.out.substr(0, preview.out.size()), preview.out);
  const std::string diff = withDiff.out.substr(preview.out.size());
  EXPECT_EQ(diff.find(".orig"), std::string::npos);
  // The new files' lines, and about ten lines around each stock edit.
  EXPECT_LT(lineCount(diff), created + 80) << diff;
  writeBytes(sets.dir / "preview.diff", diff);
  // Without fuzz, and each hunk where its header says: patch tells an offset.
  const RunResult patch =
      runProgram(dry, "/usr/bin/patch",
                 {"-p1", "--binary", "--fuzz=0", "-i", (sets.dir / "preview.diff").string()});
  ASSERT_EQ(patch.exitStatus, 0) << patch.out << patch.err;
  EXPECT_EQ(patch.out.find("offset"), std::string::npos) << patch.out;
  // The patched tree has no .orig copies, since the diff leaves them out, so they are taken from
  // the other side as well before the comparison.
  expectSameEntries(withoutCopies(sets.oneRun), snapshotTree(dry));
}

TEST(Add, AFileThatIsASymbolicLinkIsWrittenWhereItPoints) {
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  const fs::path tree = copyFixture(dir.path());
  fs::rename(tree / "crafting/sm_blacksmith.scp", dir / "menus.scp");
  // The stock file moves out of the tree and a link takes its place, so the path is still loaded
  // but its bytes live elsewhere.
  fs::create_symlink(dir / "menus.scp", tree / "crafting/sm_blacksmith.scp");
  const std::string stock = readBytes(dir / "menus.scp");
  ASSERT_EQ(add(dir.path(), {"tree", "fire"}).exitStatus, 0);
  // Renaming a new file onto the link's name would replace the link and leave the real file old.
  // The link must stay and its target must have the new bytes.
  EXPECT_TRUE(fs::is_symlink(tree / "crafting/sm_blacksmith.scp"));
  EXPECT_TRUE(sameBytes(kBlacksmithAfterFire, readBytes(dir / "menus.scp")));
  // The copy stands next to the link, inside the tree, and is a file of its own holding the stock
  // bytes. As a link it would show the changed text.
  EXPECT_TRUE(sameBytes(stock, readBytes(tree / "crafting/sm_blacksmith.scp.orig")));
  EXPECT_FALSE(fs::is_symlink(tree / "crafting/sm_blacksmith.scp.orig"));
}
#endif

// A run's summary says what it did, and a run that changed the tree ends
// with when the server takes the change; a dry run's, under its header,
// what a run would do, with the same plan.
TEST(Add, ADryRunSaysWhatWouldHappenAndARunWhatItDid) {
  struct Case {
    std::string_view name;
    std::vector<std::string> arguments;
    bool fireThere;  // Fire was added before
    std::string out;
  };
  const std::string dry = "dry run: nothing is written; the run would do this:\n";
  const Case cases[] = {
      {"adding",
       {"--found-in", "r_default_rock=2.0", "tree", "fire"},
       false,
       "metal set Fire (with weapons) from fire: tinkery/tinkery_metal_fire.scp, new\n"
       "  sm_colored_armor: 1 entry added to its block in crafting/sm_blacksmith.scp\n"
       "  sm_blacksmith: 1 entry added to its block in crafting/sm_blacksmith.scp\n"
       "  sm_colored_weapons: new, in tinkery/tinkery_menus.scp\n"
       "  mr_Fire: found in r_default_rock with weight 2.0, in regions/regiontypes.scp\n"
       "scripts.scp: tinkery/ added as the first line of [RESOURCES]\n"
       "kept as they were: crafting/sm_blacksmith.scp.orig, regions/regiontypes.scp.orig, "
       "scripts.scp.orig\n"
       "the server takes the change when it resyncs its scripts or restarts\n"},
      {"adding, in a dry run",
       {"--dry-run", "--found-in", "r_default_rock=2.0", "tree", "fire"},
       false,
       dry +
           "metal set Fire (with weapons) from fire: tinkery/tinkery_metal_fire.scp, new\n"
           "  sm_colored_armor: 1 entry would be added to its block in crafting/sm_blacksmith.scp\n"
           "  sm_blacksmith: 1 entry would be added to its block in crafting/sm_blacksmith.scp\n"
           "  sm_colored_weapons: new, in tinkery/tinkery_menus.scp\n"
           "  mr_Fire: would be found in r_default_rock with weight 2.0, in "
           "regions/regiontypes.scp\n"
           "scripts.scp: tinkery/ would be added as the first line of [RESOURCES]\n"
           "would keep the originals as crafting/sm_blacksmith.scp.orig, "
           "regions/regiontypes.scp.orig, scripts.scp.orig\n"
           "files:\n"
           "  tinkery/tinkery_metal_fire.scp: new, 992 lines\n"
           "  tinkery/tinkery_menus.scp: new, 9 lines\n"
           "  crafting/sm_blacksmith.scp: gains 6 lines; would keep the original as "
           "crafting/sm_blacksmith.scp.orig\n"
           "  regions/regiontypes.scp: gains 1 line; would keep the original as "
           "regions/regiontypes.scp.orig\n"
           "  scripts.scp: gains 1 line; would keep the original as scripts.scp.orig\n"},
      {"adding again with a .orig kept, in a dry run",
       {"--dry-run", "--found-in", "r_default_rock=3.0", "tree", "fire"},
       true,
       dry + "metal set Fire (with weapons) from fire: tinkery/tinkery_metal_fire.scp, as it is\n"
             "  sm_colored_armor: its entries stand already in crafting/sm_blacksmith.scp\n"
             "  sm_blacksmith: its entries stand already in crafting/sm_blacksmith.scp\n"
             "  sm_colored_weapons: its entries stand already in tinkery/tinkery_menus.scp\n"
             "  mr_Fire: weight in r_default_rock would change from 2.0 to 3.0, in "
             "regions/regiontypes.scp\n"
             "files:\n"
             "  regions/regiontypes.scp: gains 1 line, loses 1 line\n"},
      {"nothing to change: no next step",
       {"--found-in", "r_default_rock=2.0", "tree", "fire"},
       true,
       "metal set Fire (with weapons) from fire: tinkery/tinkery_metal_fire.scp, as it is\n"
       "  sm_colored_armor: its entries stand already in crafting/sm_blacksmith.scp\n"
       "  sm_blacksmith: its entries stand already in crafting/sm_blacksmith.scp\n"
       "  sm_colored_weapons: its entries stand already in tinkery/tinkery_menus.scp\n"
       "  mr_Fire: listed already by r_default_rock in regions/regiontypes.scp\n"
       "nothing to change: the server has these sets as they are\n"},
      {"removing",
       {"--remove", "tree", "Fire"},
       true,
       "metal set Fire: tinkery/tinkery_metal_fire.scp removed\n"
       "  sm_blacksmith: 1 entry taken out of its block in crafting/sm_blacksmith.scp\n"
       "  sm_colored_armor: 1 entry taken out of its block in crafting/sm_blacksmith.scp\n"
       "  sm_colored_weapons: 1 entry taken out of its block in tinkery/tinkery_menus.scp\n"
       "  mr_Fire: taken out of r_default_rock in regions/regiontypes.scp\n"
       "tinkery/tinkery_menus.scp: sm_colored_weapons taken out, as no entry is left in it\n"
       "tinkery/tinkery_menus.scp removed, as no set is left that joins it\n"
       "scripts.scp: tinkery/ taken out of [RESOURCES], as no set is left\n"
       "the server takes the change when it resyncs its scripts or restarts\n"},
      {"removing, in a dry run",
       {"--remove", "--dry-run", "tree", "Fire"},
       true,
       dry + "metal set Fire: tinkery/tinkery_metal_fire.scp would be removed\n"
             "  sm_blacksmith: 1 entry would be taken out of its block in "
             "crafting/sm_blacksmith.scp\n"
             "  sm_colored_armor: 1 entry would be taken out of its block in "
             "crafting/sm_blacksmith.scp\n"
             "  sm_colored_weapons: 1 entry would be taken out of its block in "
             "tinkery/tinkery_menus.scp\n"
             "  mr_Fire: would be taken out of r_default_rock in regions/regiontypes.scp\n"
             "tinkery/tinkery_menus.scp: sm_colored_weapons would be taken out, as no entry would "
             "be left in it\n"
             "tinkery/tinkery_menus.scp would be removed, as no set would be left that joins it\n"
             "scripts.scp: tinkery/ would be taken out of [RESOURCES], as no set would be left\n"
             "files:\n"
             "  scripts.scp: loses 1 line\n"
             "  crafting/sm_blacksmith.scp: loses 6 lines\n"
             "  regions/regiontypes.scp: loses 1 line\n"
             "  tinkery/tinkery_menus.scp: would be removed, 9 lines\n"
             "  tinkery/tinkery_metal_fire.scp: would be removed, 992 lines\n"},
  };
  ScratchDir sets;
  makeSet(sets.path(), "fire", kTypicalSmithingAnswers);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    copySets(sets.path(), dir.path(), {"fire"});
    const fs::path tree = copyFixture(dir.path());
    if (c.fireThere) {
      ASSERT_EQ(add(dir.path(), {"--found-in", "r_default_rock=2.0", "tree", "fire"}).exitStatus,
                0);
    }
    const RunResult run = add(dir.path(), c.arguments);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, c.out);
    // Adding again keeps no new copy, and the copy the first run kept is
    // the tool's own: nothing to warn of.
    EXPECT_EQ(run.err, "");
  }
}

// Runs of tinkery-add in `directory` on its "tree", each with `before`
// ahead of the run's own operands.
void runEach(const fs::path& directory, const std::vector<std::string>& before,
             const std::vector<std::vector<std::string>>& runs) {
  // The arguments come out as `before`, "tree", then the operands of one run. A failed run ends
  // the helper but not the test that called it, whose comparison then fails as well.
  for (const std::vector<std::string>& operands : runs) {
    std::vector<std::string> arguments = before;
    arguments.push_back("tree");
    arguments.insert(arguments.end(), operands.begin(), operands.end());
    const RunResult run = add(directory, arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
  }
}

// Adding sets, then removing some, gives back the tree of adding only the
// rest (the fixture itself when none is left), byte for byte, .orig copies
// aside; each removal's dry run changes nothing, and its diff gives the
// real run's tree.
TEST(Add, RemovingSetsGivesBackTheTreeOfTheSetsLeft) {
  using Runs = std::vector<std::vector<std::string>>;
  struct Case {
    std::string_view name;
    Runs added;
    Runs removed;  // the words of each --remove run
    Runs left;     // the runs of adding that give the same tree
  };
  const Case cases[] = {
      {"one set", {{"fire"}}, {{"Fire"}}, {}},
      {"one of three", {{"fire", "frost", "lightning"}}, {{"frost"}}, {{"fire", "lightning"}}},
      {"the last of three",
       {{"fire"}, {"frost"}, {"lightning"}},
       {{"metal:FIRE", "frost"}, {"Lightning"}},
       {}},
      {"a metal with weapons, beside one without", {{"plain"}, {"fire"}}, {{"fire"}}, {{"plain"}}},
      {"a metal without weapons, beside one with", {{"fire"}, {"plain"}}, {{"frost"}}, {{"fire"}}},
      {"a wood", {{"fire"}, {"lightning"}}, {{"wood:lightning"}}, {{"fire"}}},
      {"a wood and a metal", {{"lightning", "fire"}}, {{"lightning", "fire"}}, {}},
  };
  ScratchDir sets;
  for (const auto& [name, answers] :
       {std::pair{"fire", kTypicalSmithingAnswers}, std::pair{"frost", kFrostAnswers},
        std::pair{"plain", kFrostWithoutWeaponsAnswers},
        std::pair{"lightning", kTypicalBowcraftAnswers}}) {
    makeSet(sets.path(), name, answers);
  }
  const std::vector<std::string> byKind(std::begin(kByKind), std::end(kByKind));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    copySets(sets.path(), dir.path(), {"fire", "frost", "plain", "lightning"});
    fs::create_directory(dir / "left");
    const fs::path left = copyFixture(dir / "left");
    for (const auto& operands : c.left) {
      std::vector<std::string> arguments = byKind;
      arguments.push_back(left.string());
      for (const std::string& set : operands) arguments.push_back((dir / set).string());
      ASSERT_EQ(add(dir.path(), arguments).exitStatus, 0);
    }
    const fs::path tree = copyFixture(dir.path());
    runEach(dir.path(), byKind, c.added);
    for (const auto& words : c.removed) {
      const auto before = snapshotTree(tree);
      fs::remove_all(dir / "dry");
      fs::copy(tree, dir / "dry", fs::copy_options::recursive);
      std::vector<std::string> arguments = {"--remove", "--dry-run", "--diff", "tree"};
      arguments.insert(arguments.end(), words.begin(), words.end());
      const RunResult preview = add(dir.path(), arguments);
      ASSERT_EQ(preview.exitStatus, 0) << preview.err;
      expectSameEntries(before, snapshotTree(tree));
      writeBytes(dir / "removal.diff", preview.out.substr(preview.out.find("\n--- ") + 1));
      runEach(dir.path(), {"--remove"}, {words});
#ifndef _WIN32
      const RunResult patch =
          runProgram(dir / "dry", "/usr/bin/patch",
                     {"-p1", "--binary", "--fuzz=0", "-s", "-i", (dir / "removal.diff").string()});
      ASSERT_EQ(patch.exitStatus, 0) << patch.out << patch.err;
      expectSameEntries(snapshotTree(tree), snapshotTree(dir / "dry"));
#endif
    }
    expectSameEntries(withoutCopies(left), withoutCopies(tree));
    // The copies from adding stay as they were.
    for (const auto& [name, bytes] : snapshotTree(tree)) {
      if (!name.ends_with(".orig")) continue;
      const fs::path stock =
          fs::path(TINKERY_ADD_FIXTURE) / pathOf(name.substr(0, name.size() - 5));
      EXPECT_TRUE(sameBytes(readBytes(stock), bytes)) << name;
    }
  }
}

// Fire's file deleted or cut by hand: --list names it and each of its
// parts that stand, with status 1; --remove Fire takes those off and leaves
// the tree that removing the whole Fire leaves, no link to the weapon menu
// it removes either.
TEST(Add, TheRemainsOfASetWhoseFileIsDeletedOrCutAreToldAndRemoved) {
  struct Case {
    std::string_view name;
    std::function<void(const fs::path& file)> damage;
    std::string state;
    std::string why;
  };
  const Case cases[] = {
      {"deleted", [](const fs::path& file) { fs::remove(file); }, "missing", "is missing"},
      {"cut", [](const fs::path& file) { writeBytes(file, linesOf(readBytes(file), 1, 500)); },
       "cut", "is cut: it does not end with its last block, sm_weapons_Fire"},
  };
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  makeSet(dir.path(), "frost", kFrostWithoutWeaponsAnswers);
  makeSet(dir.path(), "lightning", kTypicalBowcraftAnswers);
  const fs::path tree = copyFixture(dir.path());
  std::vector<std::string> arguments(std::begin(kByKind), std::end(kByKind));
  arguments.insert(arguments.end(), {"tree", "fire", "frost", "lightning"});
  ASSERT_EQ(add(dir.path(), arguments).exitStatus, 0);
  // The tree with all three sets is put aside before Fire is removed in the ordinary way. One
  // gives the start of each case and the other the result to reach.
  fs::copy(tree, dir / "added", fs::copy_options::recursive);
  ASSERT_EQ(add(dir.path(), {"--remove", "tree", "Fire"}).exitStatus, 0);
  const auto removed = snapshotTree(tree);
  const std::string others =
      "metal Frost: tinkery/tinkery_metal_frost.scp; joins sm_colored_armor; found in "
      "r_default_rock\n"
      "wood Lightning: tinkery/tinkery_wood_lightning.scp; joins sm_BOWCRAFT, "
      "sm_colored_bowsxbows; found in r_default_tree\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the case from the saved tree, since the one before ended with a removal.
    fs::remove_all(tree);
    fs::copy(dir / "added", tree, fs::copy_options::recursive);
    c.damage(tree / "tinkery/tinkery_metal_fire.scp");
    const auto damaged = snapshotTree(tree);
    const RunResult list = add(dir.path(), {"--list", "tree"});
    EXPECT_EQ(list.exitStatus, 1);
    // The set is still listed as one with weapons and with all its joined menus, although its file
    // is missing or half gone, and in its usual place before the others. Its state stands in
    // brackets after the file name.
    EXPECT_EQ(list.out, "metal Fire (with weapons): tinkery/tinkery_metal_fire.scp (" + c.state +
                            "); joins sm_colored_armor, sm_blacksmith, sm_colored_weapons; found "
                            "in r_default_rock\n" +
                            others);
    // Its armor entry and weapons link in the smith's menus, its weapon
    // menu's entry in the tool's menu file, its resource line.
    EXPECT_EQ(list.err, "tinkery-add: warning: metal set Fire: tinkery/tinkery_metal_fire.scp " +
                            c.why +
                            "; its parts still stand at crafting/sm_blacksmith.scp:34, "
                            "crafting/sm_blacksmith.scp:21, tinkery/tinkery_menus.scp:7, "
                            "regions/regiontypes.scp:5: tinkery-add --remove takes them off\n");
    expectSameEntries(damaged, snapshotTree(tree));
    const RunResult removal = add(dir.path(), {"--remove", "tree", "Fire"});
    EXPECT_EQ(removal.exitStatus, 0) << removal.err;
    EXPECT_EQ(removal.err, "");
    // The same tree as after removing a whole Fire, byte for byte, the copies included.
    expectSameEntries(removed, snapshotTree(tree));
    // Frost has no weapons here, so nothing else uses the link once Fire is gone. A link left
    // behind would open a menu that no file defines any more.
    EXPECT_EQ(readBytes(tree / "crafting/sm_blacksmith.scp").find("sm_colored_weapons"),
              std::string::npos);
    const RunResult after = add(dir.path(), {"--list", "tree"});
    EXPECT_EQ(after.exitStatus, 0);
    EXPECT_EQ(after.out, others);
    EXPECT_EQ(after.err, "");
  }
}

// An earlier tinkery-add wrote the shared links with the label of the first
// set ("Fire Colored Weapons"): such a tree is listed, added to and taken
// apart as one with the labels of today.
TEST(Add, ALinkLabelledWithASetsWordIsStillTheSharedLink) {
  const ThreeSets sets;
  ScratchDir dir;
  fs::copy(sets.oneRun, dir / "tree", fs::copy_options::recursive);
  copySets(sets.dir.path(), dir.path(), {"fire", "frost", "lightning"});
  const fs::path smith = dir / "tree/crafting/sm_blacksmith.scp";
  const fs::path bows = dir / "tree/crafting/interface/legacy skillmenu/sm_bowcraft.scp";
  const std::string oldWeapons = "ON=i_sword_viking Fire Colored Weapons\n";
  for (const auto& [file, now, old] :
       {std::tuple{smith, std::string("ON=i_sword_viking Colored Weapons\n"), oldWeapons},
        std::tuple{bows, std::string("ON=i_bow Colored Bows/Crossbows\n"),
                   std::string("ON=i_bow Lightning Colored Bows/Crossbows\n")}}) {
    std::string bytes = readBytes(file);
    ASSERT_NE(bytes.find(now), std::string::npos) << file;
    writeBytes(file, bytes.replace(bytes.find(now), now.size(), old));
  }
  const RunResult list = add(dir.path(), {"--list", "tree"});
  EXPECT_EQ(list.exitStatus, 0);
  EXPECT_EQ(list.err, "");
  EXPECT_EQ(list.out,
            "metal Fire (with weapons): tinkery/tinkery_metal_fire.scp; joins sm_colored_armor, "
            "sm_blacksmith, sm_colored_weapons; found in r_default_rock\n"
            "metal Frost (with weapons): tinkery/tinkery_metal_frost.scp; joins sm_colored_armor, "
            "sm_blacksmith, sm_colored_weapons; found in r_default_rock\n"
            "wood Lightning: tinkery/tinkery_wood_lightning.scp; joins sm_BOWCRAFT, "
            "sm_colored_bowsxbows; found in r_default_tree\n");
  // Added again, a set finds its link there.
  const auto before = snapshotTree(dir / "tree");
  std::vector<std::string> arguments(std::begin(kByKind), std::end(kByKind));
  arguments.insert(arguments.end(), {"tree", "frost", "lightning"});
  const RunResult again = add(dir.path(), arguments);
  ASSERT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_NE(again.out.find("\nnothing to change: "), std::string::npos) << again.out;
  expectSameEntries(before, snapshotTree(dir / "tree"));
  // Fire goes, its link stays for Frost; then the rest go.
  const RunResult fire = add(dir.path(), {"--remove", "tree", "Fire"});
  ASSERT_EQ(fire.exitStatus, 0) << fire.err;
  EXPECT_NE(fire.out.find("\n  sm_blacksmith: its entry that opens sm_colored_weapons stays, for "
                          "the metal set Frost\n"),
            std::string::npos)
      << fire.out;
  EXPECT_NE(readBytes(smith).find("\n" + oldWeapons + "SKILLMENU=sm_colored_weapons\n"),
            std::string::npos);
  ASSERT_EQ(add(dir.path(), {"--remove", "tree", "frost", "lightning"}).exitStatus, 0);
  expectSameEntries(withoutCopies(TINKERY_ADD_FIXTURE), withoutCopies(dir / "tree"));
}

// Where the server has no smith's menu, the tool's menu file defines it,
// its link to the colored weapons labelled without the set's word too.
TEST(Add, ASharedLinkInTheToolsMenuFileHasNoSetsWord) {
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  const fs::path tree = copyFixture(dir.path());
  // With this file gone neither the smith's menu nor the colored armor menu is defined anywhere in
  // the tree, so the tool has to write them into its own file.
  fs::remove(tree / "crafting/sm_blacksmith.scp");
  ASSERT_EQ(add(dir.path(), {"--found-in", "r_default_rock=2.0", "tree", "fire"}).exitStatus, 0);
  const std::vector<std::string> lines = crlfLines(readBytes(tree / "tinkery/tinkery_menus.scp"));
  const std::vector<std::string> set = crlfLines(readBytes(dir / "fire/item_skillmenu.scp"));
  // The set's sm_blacksmith block (lines 81 to 88), its link relabelled.
  ASSERT_EQ(set.at(84), "ON=i_sword_viking Fire Colored Weapons");
  std::vector<std::string> block(set.begin() + 80, set.begin() + 88);
  block.at(4) = "ON=i_sword_viking Colored Weapons";
  // Searches for the eight lines as one run, wherever they stand in the tool's file. Their order
  // and the empty lines between them have to match too.
  const auto at = std::search(lines.begin(), lines.end(), block.begin(), block.end());
  EXPECT_NE(at, lines.end()) << readBytes(tree / "tinkery/tinkery_menus.scp");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ON=i_sword_viking Fire Colored Weapons"), 0);
}

// A menu block that ends in a comment keeps it below the entry that adding
// put before it, and a removal gives the file back as it was.
TEST(Add, AMenuBlockEndingInACommentIsGivenBackWholeByARemoval) {
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  const fs::path tree = copyFixture(dir.path());
  const fs::path menus = tree / "crafting/sm_blacksmith.scp";
  // Searching for the empty line before [EOF] puts the comment directly under the last entry,
  // where an entry added at the end of the block could be mistaken for one below it.
  insertInto(menus, "\n[EOF]", "// more to come\n");
  const std::string planted = readBytes(menus);
  ASSERT_EQ(add(dir.path(), {"--found-in", "r_default_rock=2.0", "tree", "fire"}).exitStatus, 0);
  // The new entry starts one empty line below the stock one, so it went in above the comment. The
  // removal then has to take out that empty line with it, or the file would not come back as it
  // was.
  EXPECT_NE(readBytes(menus).find("SKILLMENU=sm_verite_armor\n\nON=i_"), std::string::npos)
      << readBytes(menus);
  ASSERT_EQ(add(dir.path(), {"--remove", "tree", "Fire"}).exitStatus, 0);
  EXPECT_TRUE(sameBytes(planted, readBytes(menus)));
}

// The tool's files are the server's once its folder is listed: a list that
// no longer loads tinkery/ still leaves the removal of the last set every
// file of the tool's folder to take off, the menu file too, and the folder.
TEST(Add, ARemovalTakesOffTheToolsFilesThatTheListNoLongerLoads) {
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  const fs::path tree = copyFixture(dir.path());
  ASSERT_EQ(add(dir.path(), {"--found-in", "r_default_rock=2.0", "tree", "fire"}).exitStatus, 0);
  ASSERT_TRUE(fs::exists(tree / "tinkery/tinkery_menus.scp"));
  std::string table = readBytes(tree / "scripts.scp");
  const std::size_t line = table.find("\ntinkery/");
  ASSERT_NE(line, std::string::npos) << table;
  table.erase(line + 1, table.find('\n', line + 1) - line);
  writeBytes(tree / "scripts.scp", table);
  const RunResult removal = add(dir.path(), {"--remove", "tree", "Fire"});
  ASSERT_EQ(removal.exitStatus, 0) << removal.err;
  EXPECT_FALSE(fs::exists(tree / "tinkery")) << removal.out;
}

// A removal that cannot be done whole changes nothing and tells why.
TEST(Add, ARemovalIsRefusedWhenAWordOrALineOutsideTheToolsStandsInItsWay) {
  struct Case {
    std::string_view name;
    std::vector<std::string> arguments;
    std::string err;
  };
  // Words are compared without case, so metal:fire finds Fire and sm_armor_FIRE counts as its
  // menu. Each place in the way gets a line of its own, and a dry run must refuse with the same
  // text as a real one.
  const Case cases[] = {
      {"a hand-made menu still opens Fire's armor and makes its helmet",
       {"--remove", "tree", "metal:fire"},
       "tinkery-add: the metal set Fire is still named at items/custom.scp:11 "
       "(i_Fire_platemail_helm), outside the tool's own lines: take that out first\n"
       "tinkery-add: the metal set Fire is still named at items/custom.scp:12 (sm_armor_FIRE), "
       "outside the tool's own lines: take that out first\n"},
      {"the same, in a dry run",
       {"--remove", "--dry-run", "tree", "metal:fire"},
       "tinkery-add: the metal set Fire is still named at items/custom.scp:11 "
       "(i_Fire_platemail_helm), outside the tool's own lines: take that out first\n"
       "tinkery-add: the metal set Fire is still named at items/custom.scp:12 (sm_armor_FIRE), "
       "outside the tool's own lines: take that out first\n"},
      {"a word that names no set",
       {"--remove", "tree", "Sand"},
       "tinkery-add: no set Sand on the server: it has metal Fire, wood Fire\n"},
      {"a word that names a metal and a wood",
       {"--remove", "tree", "fire"},
       "tinkery-add: fire names both the metal set Fire and the wood set Fire: write metal:fire "
       "or wood:fire\n"},
  };
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  const fs::path tree = copyFixture(dir.path());
  const RunResult added = add(dir.path(), {"--found-in", "r_default_rock=2.0", "tree", "fire"});
  ASSERT_EQ(added.exitStatus, 0) << added.err;
  // Adding refuses a wood Fire beside the metal (both would define mr_Fire),
  // so the tree is given its file by hand.
  writeBytes(tree / "tinkery/tinkery_wood_fire.scp",
             "//TINKERY-ADD, Written by tinkery-add 0.5 for the wood set Fire: replaced whole "
             "when the set is added again\r\n");
  // Lines 10 to 12; the comment names the ingot where the server reads nothing.
  insertInto(tree / "items/custom.scp", "[EOF]",
             "[SKILLMENU sm_shard]\nON=i_Fire_platemail_helm Helmet // i_ingot_Fire\n"
             "SKILLMENU=sm_armor_FIRE\n\n");
  // The cases share one tree, as each is refused and must leave it as it was. The snapshot is
  // taken anew for each, so a failure shows up at the case that caused it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = snapshotTree(tree);
    const RunResult run = add(dir.path(), c.arguments);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err + "tinkery-add: nothing was changed\n");
    expectSameEntries(before, snapshotTree(tree));
  }
}

// A name that a set's file defines without the set's word in it, as a hand
// may add one, is still looked for outside the tool's lines.
TEST(Add, ARemovalFindsANameOfTheSetWithoutItsWord) {
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  const fs::path tree = copyFixture(dir.path());
  const RunResult added = add(dir.path(), {"--found-in", "r_default_rock=2.0", "tree", "fire"});
  ASSERT_EQ(added.exitStatus, 0) << added.err;
  const fs::path own = tree / "tinkery/tinkery_metal_fire.scp";
  writeBytes(own, readBytes(own) + "[ITEMDEF i_shard_helm]\r\nNAME=Shard Helm\r\n");
  insertInto(tree / "items/custom.scp", "[EOF]",
             "[SKILLMENU sm_shard]\nON=I_SHARD_HELM Helmet\n\n");
  const auto before = snapshotTree(tree);
  const RunResult run = add(dir.path(), {"--remove", "tree", "fire"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "tinkery-add: the metal set Fire is still named at items/custom.scp:11 "
            "(I_SHARD_HELM), outside the tool's own lines: take that out first\n"
            "tinkery-add: nothing was changed\n");
  expectSameEntries(before, snapshotTree(tree));
}

#ifdef _WIN32
// Windows finds the tool's folder without case: made by hand as TINKERY
// before the first add, or renamed to Tinkery after it, it is the tool's
// folder for an add, --list and --remove. Each run says and does what it
// does on a tree whose folder is tinkery, and removing every set takes the
// folder away and gives the stock tree back.
TEST(Add, TheToolsFolderInAnotherCaseIsItsOwnOnWindows) {
  struct Case {
    std::string_view name;
    std::string folder;
    bool renamed;  // after the first add; else made before it
  };
  const Case cases[] = {
      {"TINKERY, made by hand", "TINKERY", false},
      {"Tinkery, renamed after an add", "Tinkery", true},
  };
  const std::vector<std::vector<std::string>> runs = {
      {"--found-in", "r_default_rock=2.0", "{tree}", "fire"},
      {"--found-in", "r_default_rock=2.0", "{tree}", "frost"},
      {"--list", "--long", "{tree}"},
      {"--remove", "--dry-run", "{tree}", "Frost"},
      {"--remove", "{tree}", "Fire", "Frost"},
  };
  ScratchDir sets;
  makeSet(sets.path(), "fire", kTypicalSmithingAnswers);
  makeSet(sets.path(), "frost", kFrostWithoutWeaponsAnswers);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    copySets(sets.path(), dir.path(), {"fire", "frost"});
    const fs::path tree = copyFixture(dir.path());
    fs::create_directory(dir / "plain");
    const fs::path plain = copyFixture(dir / "plain");
    if (!c.renamed) fs::create_directory(tree / c.folder);
    for (std::size_t i = 0; i < runs.size(); ++i) {
      SCOPED_TRACE(runs[i].front());
      std::vector<std::string> onTree = runs[i];
      std::vector<std::string> onPlain = runs[i];
      std::replace(onTree.begin(), onTree.end(), std::string("{tree}"), std::string("tree"));
      std::replace(onPlain.begin(), onPlain.end(), std::string("{tree}"),
                   std::string("plain/tree"));
      const RunResult expected = add(dir.path(), onPlain);
      ASSERT_EQ(expected.exitStatus, 0) << expected.err;
      const RunResult run = add(dir.path(), onTree);
      EXPECT_EQ(run.exitStatus, 0);
      EXPECT_EQ(run.err, expected.err);
      EXPECT_EQ(run.out, expected.out);
      if (i == 0 && c.renamed) {
        // Through another name: wine renames no name to itself in another case.
        fs::rename(tree / "tinkery", tree / "renamed");
        fs::rename(tree / "renamed", tree / c.folder);
      }
      // The tool's files in the folder as it is spelled, and nothing else changed.
      std::map<std::string, std::string> spelled;
      for (const auto& [name, bytes] : snapshotTree(plain)) {
        const bool own = name == "tinkery" || name.starts_with("tinkery/");
        spelled[own ? c.folder + name.substr(7) : name] = bytes;
      }
      expectSameEntries(spelled, snapshotTree(tree));
    }
    // The stock tree, and the copies of the first add.
    expectSameEntries(snapshotTree(TINKERY_ADD_FIXTURE), withoutCopies(tree));
  }
}
#endif

}  // namespace
}  // namespace tinkery::testing
