// tinkery-add's checks of what an administrator typed, at the binary: the
// values a set holds, a region type named with a slip, and the hint for a
// set that no region type lists.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "servertree/script_text.h"
#include "tests/expected_console.h"
#include "tests/support.h"

namespace tinkery::testing {
namespace {

const fs::path kAddBinary = TINKERY_ADD_BINARY;

RunResult add(const fs::path& directory, const std::vector<std::string>& arguments) {
  return runProgram(directory, kAddBinary, arguments);
}

// Appends `text` to the tree's file `relative`, made when missing.
void appendTo(const fs::path& tree, std::string_view relative, std::string_view text) {
  const fs::path file = tree / relative;
  writeBytes(file, (fs::exists(file) ? readBytes(file) : std::string()) + std::string(text));
}

TEST(AddChecks, NumbersAsTheServerReadsThem) {
  struct Case {
    std::string_view word;
    bool number;
  };
  const Case cases[] = {
      {"80", true},      {"91.2", true}, {"-5", true},      {"0", true},
      {"0481", true},    {"089f", true}, {"0ABC", true},     // hexadecimal after a 0
      {"eighty", false}, {"red", false}, {"1a", false},      // a letter needs the 0
      {"0x481", false},  {"0g", false},  {"91.2.1", false},  // no base prefix, one '.'
      {".5", false},     {"5.", false},  {"98,4", false},   {"", false},
      {"-", false},      {"--5", false}, {"+5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(serverscripts::isNumber(c.word), c.number);
  }
}

// Each value that tinkery writes as a number is read as the server reads
// it: a word that no [DEFNAME] section of the loaded files defines is
// refused once, at its first line, and the tree stays as it was; a damage
// whose low end is below 0 is put on, with a warning. Line numbers follow
// tinkery's line tables, with empty events files.
TEST(AddChecks, AValueTheServerCannotEvaluateIsRefusedANegativeDamageWarnedOf) {
  const std::string mend =
      " is no number, and no [DEFNAME] section of the files it loads defines it; mend that answer "
      "in the set's answers file, run tinkery < ANSWERS_FILE again in set, then tinkery-add "
      "again\n";
  const std::string metal = "tinkery-add: the metal set Ember from set: ";
  const std::string wood = "tinkery-add: the wood set Ash from set: ";
  const std::string nothing = "tinkery-add: nothing was changed\n";
  const std::string lowEnd =
      " is a damage whose low end is below 0; for damages of 0 and more, give a higher highest "
      "damage in the set's answers file, run tinkery < ANSWERS_FILE again in set, then "
      "tinkery-add again\n";
  const std::string colors = "[DEFNAME colors]\ncolor_red1\t0481\n[EOF]\n";
  struct Case {
    std::string_view name;
    std::string answers;
    std::function<void(const fs::path& tree)> prepare;
    int status;
    std::string err;
    std::string armorEvents = {};  // events-armors.ini, before tinkery runs
  };
  const Case cases[] = {
      // The color stands in every item, the weapons' first; the plate
      // defense in the 11 plate rows of the armor file.
      {"a word for the color and one for a defense",
       "1\nEmber\n91.2\n81.2\n71.2\neighty\n60\n40\nred\n120\n98.4\n1\n60\n",
       {},
       1,
       metal + "COLOR=red at " + shownPath("set/item_weapons.scp") +
           ":19 (and 41 more lines) cannot be evaluated by "
           "the server: red" +
           mend + metal + "ARMOR=eighty at " + shownPath("set/item_armors.scp") +
           ":10 (and 10 more lines) cannot be evaluated by the "
           "server: eighty" +
           mend + nothing},
      // The harvest skill: the ore's SKILLMAKE= and its region resource's
      // range, the ingot's TDATA1= and SKILLMAKE=.
      {"a word for the harvest skill",
       "1\nEmber\n91.2\n81.2\n71.2\n80\n60\n40\n33\n120\nninety\n0\n",
       {},
       1,
       metal + "SKILLMAKE=MINING ninety at " + shownPath("set/item_ores.scp") +
           ":12 (and 3 more lines) cannot be "
           "evaluated by the server: ninety" +
           mend + nothing},
      // The bow's block first, the heavy crossbow's from line 26: one word,
      // once.
      {"one word for two skills of bows, which come first on their lines",
       "2\nAsh\nninety\n81.2\nninety\n1161\n120\n98.4\n65\n",
       {},
       1,
       wood + "SKILLMAKE=ninety BOWCRAFT at " + shownPath("set/item_weapons.scp") +
           ":15 (and 1 more line) cannot be "
           "evaluated by the server: ninety" +
           mend + nothing},
      {"a hexadecimal color",
       "1\nEmber\n91.2\n81.2\n71.2\n80\n60\n40\n089f\n120\n98.4\n0\n",
       {},
       0,
       ""},
      {"a name of a [DEFNAME] section, in another case",
       "1\nEmber\n91.2\n81.2\n71.2\n80\n60\n40\nCOLOR_red1\n120\n98.4\n0\n",
       [&colors](const fs::path& tree) { appendTo(tree, "crafting/colors.scp", colors); }, 0, ""},
      {"a name that an item's DEFNAME= line defines, not a [DEFNAME] section",
       "1\nEmber\n91.2\n81.2\n71.2\n80\n60\n40\ni_ore_iron\n120\n98.4\n0\n",
       {},
       1,
       metal + "COLOR=i_ore_iron at " + shownPath("set/item_armors.scp") +
           ":18 (and 22 more lines) cannot be "
           "evaluated by the server: i_ore_iron" +
           mend + nothing},
      {"a name of a [DEFNAME] section in a file the server does not load",
       "1\nEmber\n91.2\n81.2\n71.2\n80\n60\n40\ncolor_red1\n120\n98.4\n0\n",
       [&colors](const fs::path& tree) { appendTo(tree, "custom/colors.scp", colors); }, 1,
       metal + "COLOR=color_red1 at " + shownPath("set/item_armors.scp") +
           ":18 (and 22 more lines) cannot be "
           "evaluated by the server: color_red1" +
           mend + nothing},
      {"a name of a [DEFNAME] section after [EOF]",
       "1\nEmber\n91.2\n81.2\n71.2\n80\n60\n40\ncolor_red1\n120\n98.4\n0\n",
       [&colors](const fs::path& tree) {
         appendTo(tree, "crafting/colors.scp", "[EOF]\n" + colors);
       },
       1,
       metal + "COLOR=color_red1 at " + shownPath("set/item_armors.scp") +
           ":18 (and 22 more lines) cannot be "
           "evaluated by the server: color_red1" +
           mend + nothing},
      // The events lines follow tinkery's own in each armor block.
      {"an events line with a key of tinkery's lines",
       "1\nEmber\n91.2\n81.2\n71.2\n80\n60\n40\n33\n120\n98.4\n0\n",
       {},
       0,
       "",
       "COLOR=color_of_events\r\nHITPOINTS=many\r\n"},
      // 30 gives the war axe 30-40 to 30-15; every weapon's low end is
      // below 0.
      {"a metal set's highest damage of 30",
       "1\nEmber\n91.2\n81.2\n71.2\n80\n60\n40\n33\n120\n98.4\n1\n30\n",
       {},
       0,
       "tinkery-add: warning: the metal set Ember from set: DAM=-10,15 at " +
           shownPath("set/item_weapons.scp") + ":9 (and 18 more lines)" + lowEnd},
      // 44 gives the halberd and the katana DAM=0,...: none below 0.
      {"a metal set's highest damage of 44",
       "1\nEmber\n91.2\n81.2\n71.2\n80\n60\n40\n33\n120\n98.4\n1\n44\n",
       {},
       0,
       ""},
      // 36: the bow 2-14, the heavy crossbow -1 to 27 (its block the second,
      // from line 26), the crossbow 1-36.
      {"a wood set's highest damage of 36",
       "2\nAsh\n91.2\n81.2\n71.2\n1161\n120\n98.4\n36\n",
       {},
       0,
       "tinkery-add: warning: the wood set Ash from set: DAM=-1,27 at " +
           shownPath("set/item_weapons.scp") + ":32" + lowEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (!c.armorEvents.empty()) {
      fs::create_directory(dir / "set");
      writeBytes(dir / "set/events-armors.ini", c.armorEvents);
    }
    makeSet(dir.path(), "set", c.answers);
    const fs::path tree = copyFixture(dir.path());
    if (c.prepare) c.prepare(tree);
    const auto before = snapshotTree(tree);
    const RunResult run = add(dir.path(), {"--found-in", "metal:r_default_rock=2.0", "--found-in",
                                           "wood:r_default_tree=1.0", "tree", "set"});
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.err, c.err);
    if (c.status != 0) {
      expectSameEntries(before, snapshotTree(tree));
    } else {
      EXPECT_TRUE(fs::exists(tree / "tinkery")) << run.err;
    }
  }
}

// A region type that no loaded file defines offers those within two edits
// of it (a letter added, dropped or changed, case aside): the nearest
// first, then in load order; a region type with no terrain word too.
TEST(AddChecks, AnUnknownRegionTypeOffersTheDefinedOnesWithinTwoEdits) {
  const std::string unknown = "tinkery-add: no region type ";
  const std::string loaded = " is defined in the files the server loads";
  // Loaded before regions/regiontypes.scp, which defines r_default_rock
  // and r_default_tree; custom/ is not loaded.
  auto more = [](const fs::path& tree) {
    appendTo(tree, "crafting/regions.scp",
             "[REGIONTYPE r_default_rocks t_rock]\n[REGIONTYPE r_default_roc t_rock]\n"
             "[REGIONTYPE r_forests]\n[EOF]\n");
    appendTo(tree, "custom/regions.scp", "[REGIONTYPE r_default_ro t_rock]\n");
  };
  struct Case {
    std::string foundIn;
    std::function<void(const fs::path& tree)> prepare;
    std::string message;
  };
  const Case cases[] = {
      {"metal:r_default_rok=1.0", {}, "r_default_rok" + loaded + ": did you mean r_default_rock?"},
      {"R_DEFAULT_ROK=1.0", {}, "R_DEFAULT_ROK" + loaded + ": did you mean r_default_rock?"},
      {"r_default_tre=1.0", {}, "r_default_tre" + loaded + ": did you mean r_default_tree?"},
      {"r_default_r=1.0", {}, "r_default_r" + loaded},  // three letters short of rock
      {"r_default_rok=1.0", more,
       "r_default_rok" + loaded +
           ": did you mean r_default_roc, r_default_rock or r_default_rocks?"},
      {"r_forest=1.0", more, "r_forest" + loaded + ": did you mean r_forests?"},
      // The server loads the tool's folder, but a region type there is none
      // that --found-in may name.
      {"r_default_rok=1.0",
       [](const fs::path& tree) {
         fs::create_directory(tree / "tinkery");
         writeBytes(tree / "tinkery/regions.scp", "[REGIONTYPE r_default_roc t_rock]\n");
       },
       "r_default_rok" + loaded + ": did you mean r_default_rock?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.foundIn);
    ScratchDir dir;
    makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
    const fs::path tree = copyFixture(dir.path());
    if (c.prepare) c.prepare(tree);
    const auto before = snapshotTree(tree);
    const RunResult run = add(dir.path(), {"--found-in", c.foundIn, "tree", "fire"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, unknown + c.message + "\ntinkery-add: nothing was changed\n");
    expectSameEntries(before, snapshotTree(tree));
  }
}

// The warning for a set that no region type lists names the first region
// type of its terrain that the server loads: rock for ores, trees for
// logs; with sets of both kinds, each with its kind.
TEST(AddChecks, TheHintForASetInNoRegionTypeNamesARegionTypeOfItsTerrain) {
  auto hint = [](std::string_view resource, std::string_view foundIn) {
    return "tinkery-add: warning: " + std::string(resource) +
           " is in no region type yet, so the world yields none of it: add --found-in "
           "REGIONTYPE=WEIGHT, such as --found-in " +
           std::string(foundIn) + "=2.0, to list it in that region type\n";
  };
  struct Case {
    std::string_view name;
    std::vector<std::string> arguments;
    std::function<void(const fs::path& tree)> prepare;
    std::string err;
  };
  const Case cases[] = {
      {"a wood set", {"tree", "lightning"}, {}, hint("mr_Lightning", "r_default_tree")},
      {"a wood set, a region type of trees loaded before the stock one",
       {"tree", "lightning"},
       [](const fs::path& tree) {
         appendTo(tree, "crafting/woods.scp", "[REGIONTYPE r_woods T_TREE]\n[EOF]\n");
       },
       hint("mr_Lightning", "r_woods")},
      {"a wood set, and no region type of trees",
       {"tree", "lightning"},
       [](const fs::path& tree) {
         std::string types = readBytes(tree / "regions/regiontypes.scp");
         types.erase(types.find("[REGIONTYPE r_default_tree"));
         writeBytes(tree / "regions/regiontypes.scp", types);
       },
       "tinkery-add: warning: mr_Lightning is in no region type yet, so the world yields none of "
       "it: add --found-in REGIONTYPE=WEIGHT to list it in a region type of trees (t_tree), where "
       "logs are cut (the files the server loads define none yet)\n"},
      {"a metal and a wood set",
       {"tree", "fire", "lightning"},
       {},
       hint("mr_Fire", "metal:r_default_rock") + hint("mr_Lightning", "wood:r_default_tree")},
      {"a metal and a wood set, the metal one listed",
       {"--found-in", "metal:r_default_rock=2.0", "tree", "fire", "lightning"},
       {},
       hint("mr_Lightning", "wood:r_default_tree")},
  };
  ScratchDir sets;
  makeSet(sets.path(), "fire", kTypicalSmithingAnswers);
  makeSet(sets.path(), "lightning", kTypicalBowcraftAnswers);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    copySets(sets.path(), dir.path(), {"fire", "lightning"});
    const fs::path tree = copyFixture(dir.path());
    if (c.prepare) c.prepare(tree);
    std::vector<std::string> arguments{"--dry-run"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunResult run = add(dir.path(), arguments);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace
}  // namespace tinkery::testing
