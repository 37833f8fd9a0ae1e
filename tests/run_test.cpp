// The menu and the two run flows, driven in process (and the menu at the
// built binary too): what is printed, what is written, and the exit status.
#include <string>

#include <gtest/gtest.h>

#include "tests/expected_console.h"
#include "tests/support.h"

namespace tinkery::testing {
namespace {

// In process and at the built binary alike.
TEST(Menu, ChoicesThatWriteNothing) {
  struct Case {
    std::string_view input;
    std::string_view after;  // what follows the menu
  };
  // Only "4", with or without a line end, leaves quietly. An empty input and one of blanks alone
  // get the same answer as a wrong number. None of them fails the run: the status stays 0 and
  // nothing goes to standard error, unlike an input that ends inside one of the two dialogues,
  // which gives status 1.
  const Case cases[] = {
      {"4\n", ""},
      {"4", ""},
      {"0\n", "Not a valid Menu ID.\n"},
      {"5\n", "Not a valid Menu ID.\n"},
      {"7\n", "Not a valid Menu ID.\n"},
      {"-1\n", "Not a valid Menu ID.\n"},
      {"Fire\n", "Not a valid Menu ID.\n"},
      {"", "Not a valid Menu ID.\n"},
      {" \r\n\t\n", "Not a valid Menu ID.\n"},
  };
  for (const Case& c : cases) {
    for (const bool binary : {false, true}) {
      SCOPED_TRACE((binary ? "the binary on " : "in process on ") + visible(c.input));
      // A folder of its own for each run, so that the empty snapshot at the end speaks of this run
      // alone.
      ScratchDir dir;
      const RunResult run =
          binary ? runBinary(dir.path(), c.input) : runInProcess(dir.path(), c.input);
      EXPECT_EQ(run.out, std::string(kMenu) + std::string(c.after));
      EXPECT_EQ(run.exitStatus, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(snapshot(dir.path()).empty());
    }
  }
}

TEST(Menu, ChoiceIsReadByTheIntegerRule) {
  ScratchDir dir;
  const RunResult run = runInProcess(dir.path(), "0x4\n");  // 4 in hexadecimal
  // The menu and nothing after it is the quiet exit. Were "0x4" read as 0, or as no number, the
  // "Not a valid Menu ID." line would follow and the comparison would fail.
  EXPECT_EQ(run.out, kMenu);
}

TEST(Credits, ShowFortyEmptyLinesAndTwoLinesThenTakeAnyAnswer) {
  const std::string expected = std::string(kMenu) + std::string(40, '\n') +
                               "Tinkery, v0.5beta by Dunst.\n"
                               "Tinkery is written in C++.\n";
  // What follows the 3 makes no difference: several lines, no line at all, or a word. With "3\n"
  // the input has ended when the answer is taken, and that still counts as a good run with status
  // 0.
  for (std::string_view input : {"3\n\n\n   \nok\n", "3\n", "3\nabc\n"}) {
    SCOPED_TRACE(visible(input));
    ScratchDir dir;
    const RunResult run = runInProcess(dir.path(), input);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(snapshot(dir.path()).empty());
  }
}

TEST(SmithingRun, PrintsProgressAndAsksTheDamageAfterTheFirstProgressLine) {
  ScratchDir dir;
  const RunResult run = runInProcess(dir.path(), kTypicalSmithingAnswers);
  // The whole console is compared as one text, so the place of the damage question between the
  // progress lines is checked along with the words.
  EXPECT_EQ(run.out, smithingConsole(true));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  expectFolder(dir.path(), golden("metal_fire"));
}

TEST(SmithingRun, OnlyExactlyOneIncludesTheWeapons) {
  struct Case {
    std::string_view answer;
    bool weapons;
  };
  // The answer is read as an integer and compared with 1: "01", "0x1" and "+1" are all 1. Other
  // numbers, 2 and -1 among them, do not count as a yes, and neither does a word.
  const Case cases[] = {{"1", true},  {"01", true}, {"0x1", true}, {"+1", true},
                        {"0", false}, {"2", false}, {"-1", false}, {"yes", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ScratchDir dir;
    // This file serves both outcomes: with weapons it must be replaced whole, so old bytes left in
    // it would break the comparison with the golden file; without weapons it must stay as it is,
    // byte for byte.
    writeBytes(dir / "item_weapons.scp", "bows of an earlier run\r\n");
    // The damage, 60, is given only when weapons are made, since it is asked only then. All
    // answers stand on the menu's line, which makes the run warn on standard error (see the next
    // test), so run.err is not compared here.
    const std::string answers = "1 Fire 91.2 81.2 71.2 80 60 40 33 120 98.4 " +
                                std::string(c.answer) + (c.weapons ? " 60" : "") + "\n";
    const RunResult run = runInProcess(dir.path(), answers);
    EXPECT_EQ(run.out, smithingConsole(c.weapons));
    EXPECT_EQ(run.exitStatus, 0);
    const std::string weapons = readBytes(dir / "item_weapons.scp");
    if (c.weapons) {
      EXPECT_TRUE(sameBytes(readBytes(goldenDir("metal_fire") / "item_weapons.scp"), weapons));
    } else {
      EXPECT_EQ(weapons, "bows of an earlier run\r\n");
      EXPECT_FALSE(fs::exists(dir / "events-weapons.ini"));
    }
    // The skill menus depend on the answer too: a run without weapons has a golden folder of its
    // own for them.
    const fs::path menus = goldenDir(c.weapons ? "metal_fire" : "metal_fire_noweapons");
    EXPECT_TRUE(
        sameBytes(readBytes(menus / "item_skillmenu.scp"), readBytes(dir / "item_skillmenu.scp")));
  }
}

TEST(SmithingRun, OnePointZeroMeansWeaponsWithDamageZero) {
  ScratchDir dir;
  // "1.0" is split: the integer 1 is taken as the answer about the weapons, and the ".0" left over
  // becomes the answer to the damage question. The 75 on the next line is therefore not the damage
  // used.
  const RunResult run =
      runInProcess(dir.path(), "1 Fire 91.2 81.2 71.2 80 60 40 33 120 98.4 1.0\n75\n");
  EXPECT_EQ(run.out, smithingConsole(true));
  EXPECT_EQ(run.exitStatus, 0);
  // Two warnings, in the order in which the answers are taken: first for the answers that share
  // the menu's line, then for ".0". Warnings do not change the exit status.
  EXPECT_EQ(run.err,
            "tinkery: warning: the line typed at the menu holds more than one answer: \"1\" is "
            "taken as its answer, and the rest as the next answers, from \"Fire\" on\n"
            "tinkery: warning: the answer \".0\" to \"" +
                std::string(kSmithingDamagePrompt) + "\" is no number; it is taken as 0\n");
  const std::string weapons = readBytes(dir / "item_weapons.scp");
  // With a damage of 0 the ranges reach below zero, and they are written with their sign, not
  // raised to 0.
  EXPECT_NE(weapons.find("DAM=-40,-15\r\n"), std::string::npos);  // the war axe
  EXPECT_NE(weapons.find("DAM=-44,0\r\n"), std::string::npos);    // the halberd
}

TEST(Runs, AnswersEndingExactlyAtTheEndOfTheInputAreComplete) {
  ScratchDir metal;
  // No line end follows the 60, so the last word is ended by the end of the input. It must count
  // as a full answer, not as an input that ended too early.
  EXPECT_EQ(
      runInProcess(metal.path(), "1 Fire 91.2 81.2 71.2 80 60 40 33 120 98.4 1 60").exitStatus, 0);
  expectFolder(metal.path(), golden("metal_fire"));
  ScratchDir wood;
  EXPECT_EQ(runInProcess(wood.path(), "2 Lightning 91.2 81.2 71.2 1161 120 98.4 65").exitStatus, 0);
  expectFolder(wood.path(), golden("wood_lightning"));
}

// The files a folder holds before a run that must not touch them.
std::map<std::string, std::string> seedEarlierSet(const ScratchDir& dir) {
  // The five script files that a smithing run writes, each with text no run would produce.
  // events-weapons.ini is left out on purpose of the seed: a run that creates it shows up in the
  // snapshot as an added file.
  for (std::string_view name : {"item_armors.scp", "item_weapons.scp", "item_ores.scp",
                                "item_ingots.scp", "item_skillmenu.scp"}) {
    writeBytes(dir / name, "earlier " + std::string(name) + "\r\n");
  }
  writeBytes(dir / "events-armors.ini", "EVENTS=+e_kept\n");
  return snapshot(dir.path());
}

const std::string kEndedMessage =
    "tinkery: the input ended before all answers were given; nothing was written\n";

// In process and at the built binary alike.
TEST(Runs, InputEndingAtAnyPromptOfEitherDialogueWritesNothing) {
  struct Dialogue {
    std::string_view choice;
    std::vector<std::string_view> answers;
    std::string_view separator;  // what precedes each answer
    std::string_view ending;     // what follows the last word given
    std::string prompts;
    std::string afterAll;  // printed once every answer is given
    std::string shared;    // told once an answer follows the choice on its line
  };
  // Both lists stop one answer short of a whole run: the damage is missing. For metal it is asked
  // only after the first progress line, so that line and the question stand in afterAll. For wood
  // the question belongs to the prompts before any progress, so afterAll is empty.
  const Dialogue dialogues[] = {
      // Metal answers one a line.
      {"1",
       {"Fire", "91.2", "81.2", "71.2", "80", "60", "40", "33", "120", "98.4", "1"},
       "\n",
       "\n",
       std::string(kSmithingPrompts),
       "Generating Armor, please wait...\n" + std::string(kSmithingDamagePrompt),
       ""},
      // Wood answers on one line, ended by CR LF.
      {"2",
       {"Lightning", "91.2", "81.2", "71.2", "1161", "120", "98.4"},
       " ",
       "\r\n",
       std::string(kBowcraftPrompts),
       "",
       "tinkery: warning: the line typed at the menu holds more than one answer: \"2\" is taken "
       "as its answer, and the rest as the next answers, from \"Lightning\" on\n"},
  };
  for (const Dialogue& d : dialogues) {
    // From the choice alone (given = 0) up to every listed answer, hence the <=. That makes 12
    // inputs for metal and 8 for wood, each run twice. For wood, given = 2 builds "2 Lightning
    // 91.2\r\n".
    for (std::size_t given = 0; given <= d.answers.size(); ++given) {
      std::string input(d.choice);
      for (std::size_t i = 0; i < given; ++i) {
        input += d.separator;
        input += d.answers[i];
      }
      input += d.ending;
      for (const bool binary : {false, true}) {
        SCOPED_TRACE((binary ? "the binary on " : "in process on ") + visible(input));
        ScratchDir dir;
        const auto before = seedEarlierSet(dir);
        const RunResult run =
            binary ? runBinary(dir.path(), input) : runInProcess(dir.path(), input);
        // All of the dialogue's prompts are expected whatever `given` is: the output is not cut at
        // the prompt where the input ended.
        std::string expected = std::string(kMenu) + d.prompts;
        if (given == d.answers.size()) expected += d.afterAll;
        EXPECT_EQ(run.out, expected);
        // With given = 0 the line holds the choice alone and there is nothing to warn of. Metal
        // answers stand on lines of their own, so `shared` is empty for them.
        EXPECT_EQ(run.err, (given > 0 ? d.shared : "") + kEndedMessage);
        EXPECT_EQ(run.exitStatus, 1);
        // Equal snapshots mean that no earlier file was emptied, replaced or added to, and that no
        // new one was made.
        EXPECT_EQ(snapshot(dir.path()), before);
      }
    }
  }
}

TEST(BowcraftRun, PrintsItsProgressLinesAndWritesItsThreeFiles) {
  ScratchDir dir;
  const RunResult run = runInProcess(dir.path(), kTypicalBowcraftAnswers);
  EXPECT_EQ(run.out, bowcraftConsole());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  expectFolder(dir.path(), golden("wood_lightning"));
}

TEST(Runs, AFileThatCannotBeWrittenFailsTheRunButNotTheOtherFiles) {
  ScratchDir dir;
  // A folder with the file's name makes the writing fail without any change of permissions, which
  // a privileged user could get past.
  fs::create_directory(dir / "item_armors.scp");
  const RunResult run = runInProcess(dir.path(), kTypicalSmithingAnswers);
  EXPECT_EQ(run.out, smithingConsole(true));  // the console is unchanged
  EXPECT_EQ(run.err,
            "tinkery: cannot write item_armors.scp: " + std::string(kDirectoryReason) + "\n");
  EXPECT_EQ(run.exitStatus, 1);
  for (std::string_view name : {"item_weapons.scp", "item_ores.scp", "item_skillmenu.scp"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(sameBytes(readBytes(goldenDir("metal_fire") / name), readBytes(dir / name)));
  }
  EXPECT_TRUE(fs::exists(dir / "events-armors.ini"));  // its includes still ran
}

TEST(Runs, AFolderWhereNothingCanBeCreatedToldOncePerFile) {
  ScratchDir dir;
  const fs::path missing = dir / "missing";
  const RunResult run = runInProcess(missing, kTypicalSmithingAnswers);
  EXPECT_EQ(run.out, smithingConsole(true));
  EXPECT_EQ(run.exitStatus, 1);
  // `missing` is not created, so each attempt to create a file in it fails for this one reason.
  const std::string reason = reasonOf(std::errc::no_such_file_or_directory);
  // The warning comes first, then a line for each file in the order they are written: weapons,
  // armors, ores, ingots, skill menus. The failure of an events file follows right after that of
  // the item file it belongs to. A change to the writing order changes this text.
  EXPECT_EQ(run.err, "tinkery: warning: this folder cannot be written (" + reason +
                         "): the files of a set cannot be made in it; start tinkery in a folder "
                         "you can write\n"
                         "tinkery: cannot write item_weapons.scp: " +
                         reason +
                         "\n"
                         "tinkery: cannot create events-weapons.ini: " +
                         reason +
                         "\n"
                         "tinkery: cannot write item_armors.scp: " +
                         reason +
                         "\n"
                         "tinkery: cannot create events-armors.ini: " +
                         reason +
                         "\n"
                         "tinkery: cannot write item_ores.scp: " +
                         reason +
                         "\n"
                         "tinkery: cannot write item_ingots.scp: " +
                         reason +
                         "\n"
                         "tinkery: cannot write item_skillmenu.scp: " +
                         reason + "\n");
  // `dir` is the parent of the missing folder: the run must not have made that folder to get its
  // files written.
  EXPECT_TRUE(snapshot(dir.path()).empty());
}

}  // namespace
}  // namespace tinkery::testing
