// The built binary as users run it: a fresh folder, answers on standard
// input, and every byte of standard output and of every file compared with
// the expected files.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/expected_console.h"
#include "tests/support.h"

namespace tinkery::testing {
namespace {

// Builds the expected folder in memory as a map from file name to bytes, prepares a scratch
// folder, runs the binary once per row, then compares exit status, both output streams and the
// resulting folder.
TEST(EndToEnd, EachSetIsWrittenWholeAsTheExpectedFilesHoldIt) {
  struct GoldenRun {
    std::string_view name;
    std::string_view answers;
    std::string console;
    // The expected folder: the first one's files, less `absent`, with each
    // later one's files in their place.
    std::vector<std::string_view> folders;
    // Taken out of the first folder before the later ones are laid over it, so a later folder
    // could still bring one of these names back.
    std::vector<std::string_view> absent;
    bool eventsGiven;  // the expected events files are put in place first
  };
  const GoldenRun runs[] = {
      {"metal, no events files: they are created empty",
       kTypicalSmithingAnswers,
       smithingConsole(true),
       {"metal_fire"},
       {},
       false},
      {"metal without weapons: its events file is never read, so never created",
       kSmithingWithoutWeaponsAnswers,
       smithingConsole(false),
       {"metal_fire", "metal_fire_noweapons"},
       {"item_weapons.scp", "events-weapons.ini"},
       false},
      {"metal with events files copied into every block",
       kTypicalSmithingAnswers,
       smithingConsole(true),
       {"metal_fire", "metal_fire_events"},
       {},
       true},
      {"wood, no events file",
       kTypicalBowcraftAnswers,
       bowcraftConsole(),
       {"wood_lightning"},
       {},
       false},
      {"wood with an empty events file",
       kTypicalBowcraftAnswers,
       bowcraftConsole(),
       {"wood_lightning"},
       {},
       true},
      {"wood with an events file copied into every block",
       kTypicalBowcraftAnswers,
       bowcraftConsole(),
       {"wood_lightning_events"},
       {},
       true},
  };
  for (const GoldenRun& r : runs) {
    SCOPED_TRACE(r.name);
    // `auto` makes this a copy of its own, which the erasing and overwriting below are free to
    // change.
    auto expected = golden(r.folders.front());
    // The count of 1 guards the table: a name that the first folder does not hold fails here
    // instead of passing as a removal that did nothing.
    for (std::string_view name : r.absent) ASSERT_EQ(expected.erase(std::string(name)), 1u);
    // Starts at 1 because the first folder is already in the map; where a name occurs twice, the
    // last folder wins. For the metal run without weapons, that is metal_fire less two files, then
    // the files of metal_fire_noweapons on top.
    for (std::size_t i = 1; i < r.folders.size(); ++i) {
      for (const auto& [name, bytes] : golden(r.folders[i])) expected[name] = bytes;
    }
    ScratchDir dir;
    if (r.eventsGiven) {
      // The bytes put in place are the expected ones, and they stay in `expected`. The final
      // comparison therefore also proves that the run leaves a given events file as it was.
      for (const auto& [name, bytes] : expected) {
        if (name.ends_with(".ini")) writeBytes(dir / name, bytes);
      }
    }
    const RunResult run = runBinary(dir.path(), r.answers);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, r.console);
    // An ordinary run into a fresh folder must give no warning, so even one stray byte on standard
    // error fails.
    EXPECT_EQ(run.err, "");
    expectFolder(dir.path(), expected);
  }
}

// Runs both sets in one folder in either order and expects the second laid over the first. It
// leaves the text on standard error alone, since the warning for such a run has its own test
// below.
TEST(EndToEnd, ARunAfterOneOfTheOtherSetReplacesTheFilesItWritesAndKeepsTheRest) {
  // Local to this test and unrelated to the wider SetRun declared further down. The field `golden`
  // is in scope only inside the struct, so the call `golden(...)` in the test body still reaches
  // the helper function.
  struct SetRun {
    std::string_view golden;
    std::string_view answers;
  };
  const SetRun metal{"metal_fire", kTypicalSmithingAnswers};
  const SetRun wood{"wood_lightning", kTypicalBowcraftAnswers};
  // A metal run writes every file a wood run does, so after wood then metal
  // the folder is the metal set alone.
  const SetRun orders[][2] = {{metal, wood}, {wood, metal}};
  // Each element is an array of two, so the binding names its halves without copying them.
  for (const auto& [first, second] : orders) {
    SCOPED_TRACE(std::string(first.golden) + " then " + std::string(second.golden));
    ScratchDir dir;
    ASSERT_EQ(runBinary(dir.path(), first.answers).exitStatus, 0);
    ASSERT_EQ(runBinary(dir.path(), second.answers).exitStatus, 0);
    auto expected = golden(first.golden);
    // Assignment replaces a name both sets hold and adds one that is new. After metal then wood,
    // the files that wood does not write, such as item_armors.scp, keep their metal bytes.
    for (const auto& [name, bytes] : golden(second.golden)) expected[name] = bytes;
    expectFolder(dir.path(), expected);
  }
}

// Every byte of `text` with each `from` put as `to`: a set of another word
// holds the same bytes with that word in place (it is spliced in as typed).
std::string renamed(std::string text, std::string_view from, std::string_view to) {
  // `from` must not be empty: an empty string is found at every position, and the loop would never
  // end. "i_Fire_bow" with Fire put as Ice is found at 2, becomes "i_Ice_bow", and the search goes
  // on from 5.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    // Steps past the new text so that it is not searched again. Without this, a `to` that contains
    // `from`, such as Fire put as FireFire, would grow the string forever.
    at += to.size();
  }
  return text;
}

// A set's run: its answers, its console and the files it writes.
struct SetRun {
  // An owned string, because the answers are built by `renamed` and no literal stands behind them.
  std::string answers;
  std::string console;
  // Keyed by file name, so laying one run over another is a plain assignment per name.
  std::map<std::string, std::string> files;
};

// Derives the run for any word from the Fire files, so no expected folder is needed for Ice or
// Ash.
SetRun metalRun(bool weapons, std::string_view word) {
  auto files = golden("metal_fire");
  // Without weapons the two weapon files are not written, and the files that differ in such a run
  // come from their own folder. This has to come before the renaming, or those files would still
  // say Fire.
  if (!weapons) {
    files.erase("item_weapons.scp");
    files.erase("events-weapons.ini");
    for (const auto& [name, bytes] : golden("metal_fire_noweapons")) files[name] = bytes;
  }
  // Changes the contents and leaves the file names alone: the names are the same for every word,
  // which is why one set can write over another.
  for (auto& [name, bytes] : files) bytes = renamed(bytes, "Fire", word);
  // The answers take the new word too, or the binary would write Fire. The console is left
  // unrenamed because the name prompt itself holds Fire as its example, whatever is typed.
  return {renamed(std::string(weapons ? kTypicalSmithingAnswers : kSmithingWithoutWeaponsAnswers),
                  "Fire", word),
          smithingConsole(weapons), files};
}

// The wood counterpart of `metalRun`, with Lightning as the word to replace; a wood run has no
// choice about weapons, so one folder is enough.
SetRun woodRun(std::string_view word) {
  auto files = golden("wood_lightning");
  for (auto& [name, bytes] : files) bytes = renamed(bytes, "Lightning", word);
  return {renamed(std::string(kTypicalBowcraftAnswers), "Lightning", word), bowcraftConsole(),
          files};
}

// A set written where another one was replaces only the files it writes;
// the run says once, on standard error, what of the other set it left and
// what it wrote over. A file is told by its first section line.
TEST(EndToEnd, ARunInAFolderThatHeldAnotherSetWarnsOnceOfItsFiles) {
  // Joined with the text of a case and `advice` into one full line, since standard error is
  // compared as a whole.
  const std::string warning = "tinkery: warning: this folder held ";
  const std::string advice = "; make each set in a folder of its own\n";
  struct Case {
    std::string_view name;
    // Run through the binary, not copied in, so the folder is one that real runs leave. Of these
    // runs the exit status is checked and the warnings are not.
    std::vector<SetRun> before;                // runs in the folder, in order
    std::vector<std::string> removed;          // then these files are removed
    std::map<std::string, std::string> given;  // and these put in
    SetRun run;
    // The whole of standard error; empty where the run must stay silent.
    std::string err;
  };
  // The rows with two earlier sets rest on this state: metal Fire with weapons, then metal Ice
  // without, leaves item_weapons.scp naming Fire, the armors, ores and ingots naming Ice, and a
  // menu that tells just its kind. Hence three owners in the warning. Written files are listed in
  // the order of the run under test: weapons, skillmenu, ores for wood, but weapons, armors, ores,
  // ingots, skillmenu for metal. In the last row, a DEFNAME below the first section line does not
  // count, nor does a longer identifier that merely begins like a set's.
  const Case cases[] = {
      {"wood over metal",
       {metalRun(true, "Fire")},
       {},
       {},
       woodRun("Lightning"),
       warning +
           "the metal set Fire: item_armors.scp and item_ingots.scp of it stay beside the wood "
           "set Lightning, and item_weapons.scp, item_skillmenu.scp and item_ores.scp were "
           "written over" +
           advice},
      {"metal over wood: nothing stays; the run's own order",
       {woodRun("Lightning")},
       {},
       {},
       metalRun(true, "Fire"),
       warning +
           "the wood set Lightning: item_weapons.scp, item_ores.scp and item_skillmenu.scp were "
           "written over" +
           advice},
      {"another word of the same kind: the shared menu is of the word the others name",
       {woodRun("Storm")},
       {},
       {},
       woodRun("Lightning"),
       warning +
           "the wood set Storm: item_weapons.scp, item_skillmenu.scp and item_ores.scp were "
           "written over" +
           advice},
      {"another word, a file left that this run does not write",
       {metalRun(true, "Ice")},
       {},
       {},
       metalRun(false, "Fire"),
       warning +
           "the metal set Ice: item_weapons.scp of it stays beside the metal set Fire, and "
           "item_armors.scp, item_ores.scp, item_ingots.scp and item_skillmenu.scp were written "
           "over" +
           advice},
      {"another kind, the same word",
       {metalRun(true, "Fire")},
       {},
       {},
       woodRun("Fire"),
       warning +
           "the metal set Fire: item_armors.scp and item_ingots.scp of it stay beside the wood "
           "set Fire, and item_weapons.scp, item_skillmenu.scp and item_ores.scp were written "
           "over" +
           advice},
      {"the shared menu read first: it belongs to the set the files after it name",
       {metalRun(false, "Fire")},
       {},
       {},
       woodRun("Lightning"),
       warning +
           "the metal set Fire: item_armors.scp and item_ingots.scp of it stay beside the wood "
           "set Lightning, and item_skillmenu.scp and item_ores.scp were written over" +
           advice},
      {"only files left",
       {metalRun(true, "Fire")},
       {"item_weapons.scp", "item_ores.scp", "item_skillmenu.scp"},
       {},
       woodRun("Lightning"),
       warning +
           "the metal set Fire: item_armors.scp and item_ingots.scp of it stay beside the wood "
           "set Lightning" +
           advice},
      {"a shared menu alone tells only its kind",
       {metalRun(true, "Fire")},
       {"item_weapons.scp", "item_armors.scp", "item_ores.scp", "item_ingots.scp"},
       {},
       woodRun("Lightning"),
       warning + "a metal set: item_skillmenu.scp was written over" + advice},
      {"two sets of a kind: the shared menu is of neither for certain, and told by its kind",
       {metalRun(true, "Fire"), metalRun(false, "Ice")},
       {},
       {},
       woodRun("Lightning"),
       warning +
           "the metal set Fire, the metal set Ice and a metal set: item_armors.scp and "
           "item_ingots.scp of them stay beside the wood set Lightning, and item_weapons.scp, "
           "item_skillmenu.scp and item_ores.scp were written over" +
           advice},
      {"two sets of a kind, then a third word of that kind",
       {metalRun(true, "Fire"), metalRun(false, "Ice")},
       {},
       {},
       metalRun(false, "Ash"),
       warning +
           "the metal set Fire, the metal set Ice and a metal set: item_weapons.scp of them "
           "stays beside the metal set Ash, and item_armors.scp, item_ores.scp, item_ingots.scp "
           "and item_skillmenu.scp were written over" +
           advice},
      {"two sets of a kind, then one of them again: the shared menu may be its own",
       {metalRun(true, "Fire"), metalRun(false, "Ice")},
       {},
       {},
       metalRun(false, "Ice"),
       warning + "the metal set Fire: item_weapons.scp of it stays beside the metal set Ice" +
           advice},
      {"the same set again, with other answers",
       {metalRun(true, "Fire")},
       {},
       {},
       metalRun(false, "Fire"),
       ""},
      {"the same set again, its shared menu alone",
       {metalRun(true, "Fire")},
       {"item_weapons.scp", "item_armors.scp", "item_ores.scp", "item_ingots.scp"},
       {},
       metalRun(true, "Fire"),
       ""},
      {"files that are no set's: other names, other first sections",
       {},
       {},
       {{"custom.scp", "[ITEMDEF i_Fire_axe_war]\r\n"},
        {"item_ores.scp", "//my ores\r\n[ITEMDEF 0x19b7]\r\nDEFNAME=i_ore_Fire\r\n"},
        {"item_skillmenu.scp", "[SKILLMENU sm_bowcraft_plus]\r\n"},
        {"item_armors.scp", "ARMOR=12\n[ITEMDEF i_Fire_platemail_helm_x]\n"}},
       woodRun("Lightning"),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // Mirrors what the folder should hold at every stage: after the earlier runs, the removals,
    // the given files and the run under test.
    std::map<std::string, std::string> expected;
    for (const SetRun& earlier : c.before) {
      ASSERT_EQ(runBinary(dir.path(), earlier.answers).exitStatus, 0);
      // Later runs win, as on disk, while files that a later run does not write keep the earlier
      // bytes.
      for (const auto& [name, bytes] : earlier.files) expected[name] = bytes;
    }
    for (const std::string& name : c.removed) {
      fs::remove(dir / name);
      // Fails if the row removes a file that the earlier runs did not write, which would leave the
      // case testing something other than its name says.
      ASSERT_EQ(expected.erase(name), 1u);
    }
    for (const auto& [name, bytes] : c.given) {
      writeBytes(dir / name, bytes);
      expected[name] = bytes;
    }
    // Checks the starting state first, so that a fault in the setup is not taken for one in the
    // run under test.
    expectFolder(dir.path(), expected);
    const RunResult run = runBinary(dir.path(), c.run.answers);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, c.run.console);
    // Comparing the full text also proves that the warning comes once and that nothing else is
    // written.
    EXPECT_EQ(run.err, c.err);
    // The given files that the run also writes, item_ores.scp and item_skillmenu.scp in the last
    // row, are replaced here without a warning; custom.scp and item_armors.scp must survive.
    for (const auto& [name, bytes] : c.run.files) expected[name] = bytes;
    expectFolder(dir.path(), expected);
  }
}

#ifndef _WIN32
// A run writes through a link into the file it leads to: the warning tells
// that file, once, as written over.
TEST(EndToEnd, AFileReachedThroughALinkIsWarnedOfAsTheFileItLeadsTo) {
  struct Case {
    std::string_view name;
    // A plain function pointer is enough because the lambdas capture nothing; both folders are
    // passed in. It is called once item_ores.scp has been removed, so the name is free for the
    // link.
    void (*link)(const fs::path& dir, const fs::path& other);  // in place of item_ores.scp
    // May hold the mark {other}, since the path of the second scratch folder is known only once
    // the test runs.
    std::string err;  // after "tinkery: warning: this folder held the metal set Fire: "
  };
  // Writing the ores through the link changes the armors, so item_armors.scp moves from the files
  // that stay to those written over, in the place where the ores would be listed. Only the ingots
  // stay, hence the singular "stays".
  const std::string armorsWritten =
      "item_ingots.scp of it stays beside the wood set Lightning, and item_weapons.scp, "
      "item_skillmenu.scp and item_armors.scp were written over";
  const Case cases[] = {
      {"a symbolic link to the armors",
       [](const fs::path& dir, const fs::path&) {
         // A relative target is resolved from the folder that holds the link, so the bare name
         // leads to the armors beside it.
         fs::create_symlink("item_armors.scp", dir / "item_ores.scp");
       },
       armorsWritten},
      {"a hard link to the armors",
       [](const fs::path& dir, const fs::path&) {
         // Unlike the symbolic link, this needs the full path: a relative one would be taken from
         // the working directory of the test itself. Afterwards both names are the same file, and
         // the warning uses item_armors.scp.
         fs::create_hard_link(dir / "item_armors.scp", dir / "item_ores.scp");
       },
       armorsWritten},
      {"a symbolic link to the ores of another folder",
       [](const fs::path& dir, const fs::path& other) {
         fs::create_symlink(other / "item_ores.scp", dir / "item_ores.scp");
       },
       "item_armors.scp and item_ingots.scp of it stay beside the wood set Lightning, and "
       "item_weapons.scp, item_skillmenu.scp and {other}/item_ores.scp were written over"},
      {"a symbolic link to the armors of another folder: known by the name it leads to",
       [](const fs::path& dir, const fs::path& other) {
         // The armors in `dir` are another file and stay untouched, so item_armors.scp appears
         // twice in the warning: once as staying, once with its folder as written over.
         fs::create_symlink(other / "item_armors.scp", dir / "item_ores.scp");
       },
       "item_armors.scp and item_ingots.scp of it stay beside the wood set Lightning, and "
       "item_weapons.scp, item_skillmenu.scp and {other}/item_armors.scp were written over"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ScratchDir other;
    ASSERT_EQ(runBinary(dir.path(), metalRun(true, "Fire").answers).exitStatus, 0);
    // The second folder holds the same Fire set, so a file reached there belongs to the set the
    // warning already names and adds no second one.
    ASSERT_EQ(runBinary(other.path(), metalRun(true, "Fire").answers).exitStatus, 0);
    // Has to go before linking, as neither kind of link can be created over an existing name.
    fs::remove(dir / "item_ores.scp");
    c.link(dir.path(), other.path());
    const RunResult run = runBinary(dir.path(), woodRun("Lightning").answers);
    EXPECT_EQ(run.exitStatus, 0);
    // The warning gives the path with its links resolved, so the expected one is made canonical
    // too; otherwise a temporary folder that is itself reached through a link would not match.
    EXPECT_EQ(run.err, "tinkery: warning: this folder held the metal set Fire: " +
                           renamed(c.err, "{other}", fs::canonical(other.path()).string()) +
                           "; make each set in a folder of its own\n");
  }
}
#endif

// The server takes identifiers of ASCII letters, digits and _ only. Any
// other word is still written as typed, with one warning; a word is cut at
// 51 bytes, even inside a letter of two.
TEST(EndToEnd, AMaterialWordTheServerCannotUseIsWrittenAsTypedAndWarnedOnce) {
  const std::string wordWarning = "tinkery: warning: the material word \"";
  const std::string wordWarningEnd =
      "\" holds characters that cannot stand in an identifier (letters, digits and _ only); the "
      "server will refuse these items\n";
  const std::string cutWarning =
      "tinkery: warning: an answer longer than 51 bytes was cut to its first 51\n";
  // `kept` holds the raw bytes expected in the file, while `err` shows the same word with its
  // unprintable bytes escaped.
  struct Case {
    std::string typed;
    std::string kept;
    std::string err;
  };
  // In the last row, 50 letters and a letter of two bytes make 52 bytes; the cut at 51 leaves the
  // first half, \xC3, alone at the end. The warning about the cut comes before the one about the
  // word, which quotes the word as cut.
  const Case cases[] = {
      {"Fire_2", "Fire_2", ""},
      {"Dark-Fire", "Dark-Fire", wordWarning + "Dark-Fire" + wordWarningEnd},
      {"Feu\xC3\xA9\x1B", "Feu\xC3\xA9\x1B", wordWarning + "Feu\\xc3\\xa9\\x1b" + wordWarningEnd},
      {std::string(50, 'a') + "\xC3\xA9", std::string(50, 'a') + "\xC3",
       cutWarning + wordWarning + std::string(50, 'a') + "\\xc3" + wordWarningEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(visible(c.typed));
    ScratchDir dir;
    // The other answers are numbers and the damage, 65, is above the 43 that the prompt asks to
    // exceed, so any warning can only be about the word.
    const RunResult run =
        runBinary(dir.path(), "2\n" + c.typed + "\n91.2\n81.2\n71.2\n1161\n120\n98.4\n65\n");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, c.err);
    const auto bows = sections(readBytes(dir / "item_weapons.scp"));
    // An ASSERT, because `bows[0]` below would read past the end of an empty list.
    ASSERT_EQ(bows.size(), 3u);
    // The word goes into both the section's identifier and its DEFNAME, and both must hold the
    // kept bytes unescaped.
    EXPECT_EQ(bows[0].identifier, "i_" + c.kept + "_bow");
    EXPECT_EQ(bows[0].value("DEFNAME"), "i_" + c.kept + "_bow");
  }
}

// An answer the server cannot read as it was meant is written as typed, as
// ever, and the run ends as ever; one line on standard error names the
// prompt and the answer.
TEST(EndToEnd, AnAnswerTheServerCannotReadIsWrittenAsTypedAndWarnedOfOnce) {
  const std::string warning = "tinkery: warning: the answer \"";
  // Follows the closing quote of the prompt, so each row supplies the answer, the prompt and that
  // quote before it.
  const std::string noNumber =
      " is no number; the server reads it as an undefined symbol unless a [DEFNAME] defines it\n";
  // Ends without a line break so that `belowZero` can follow on the same line; the rows add the
  // break themselves.
  const std::string notAboveIron =
      "\" to \"" + std::string(kSmithingDamagePrompt) +
      "\" is not more than 48, as the prompt asks: these weapons hit no harder than the normal "
      "ones";
  const std::string belowZero = ", and the damage range of some starts below 0";
  // Carries its own quotes, unlike the smithing damage prompt, which is quoted where it is used.
  const std::string weaponsPrompt = "\"Include weapons?[1 for yes, 0 for no]:\"";
  // One line of one output file, enough to show what became of the answer without comparing whole
  // folders.
  struct Written {
    std::string file;
    std::string identifier;  // of the section that holds the line
    std::string key;
    std::string value;
  };
  struct Case {
    std::string_view name;
    std::string answers;
    // Has no effect in a wood row, where the console does not depend on it. It is false also when
    // the answer to the weapons prompt is taken as no, because the damage prompt is then not
    // shown.
    bool weapons;  // the console of a metal run with the damage prompt
    std::string err;
    Written written;
  };
  // The damage rows test the edges: 49 is silent and 48 warns. The halberd's range starts 44 below
  // the damage, so 48 gives 4,48 and 44 gives 0,44 with no word of a range below 0. In the "Dark
  // Fire" row, Fire lands on the first skill, 91.2 on the second and so on, until 98.4 reaches the
  // weapons prompt, where it is quoted as 98 and taken as no; the last two answers are never asked
  // for.
  const Case cases[] = {
      {"a good run",
       std::string(kTypicalSmithingAnswers),
       true,
       "",
       {"item_armors.scp", "i_Fire_platemail_helm", "ARMOR", "80"}},
      {"numbers the server reads: a hexadecimal color, a negative defense",
       "1\nFire\n91.2\n81.2\n71.2\n80\n60\n-5\n0481\n120\n98.4\n1\n49\n",
       true,
       "",
       {"item_armors.scp", "i_Fire_ringmail_tunic", "ARMOR", "-5"}},
      {"a word for a defense and for the color, a damage below the base",
       "1\nEmber\n91.2\n81.2\n71.2\neighty\n60\n40\nred\n120\n98.4\n1\n30\n",
       true,
       warning + "eighty\" to \"Enter armor defense((PLATEMAIL))[Ex : 80](no spaces):\"" +
           noNumber + warning + "red\" to \"Enter armor color(no spaces):\"" + noNumber + warning +
           "30" + notAboveIron + belowZero + "\n",
       {"item_armors.scp", "i_Ember_platemail_helm", "COLOR", "red"}},
      {"a damage at the base: no range below 0",
       "1\nFire\n91.2\n81.2\n71.2\n80\n60\n40\n33\n120\n98.4\n1\n48\n",
       true,
       warning + "48" + notAboveIron + "\n",
       {"item_weapons.scp", "i_Fire_halberd", "DAM", "4,48"}},
      {"a damage whose lowest range starts at 0",
       "1\nFire\n91.2\n81.2\n71.2\n80\n60\n40\n33\n120\n98.4\n1\n44\n",
       true,
       warning + "44" + notAboveIron + "\n",
       {"item_weapons.scp", "i_Fire_halberd", "DAM", "0,44"}},
      {"a word for the damage",
       "1\nFire\n91.2\n81.2\n71.2\n80\n60\n40\n33\n120\n98.4\n1\nsixty\n",
       true,
       warning + "sixty\" to \"" + std::string(kSmithingDamagePrompt) +
           "\" is no number; it is taken as 0\n",
       {"item_weapons.scp", "i_Fire_axe_war", "DAM", "-40,-15"}},
      {"yes for the weapons",
       "1\nFire\n91.2\n81.2\n71.2\n80\n60\n40\n33\n120\n98.4\nyes\n",
       false,
       warning + "yes\" to " + weaponsPrompt + " is neither 0 nor 1; it is taken as no\n",
       {"item_armors.scp", "i_Fire_platemail_helm", "ARMOR", "80"}},
      {"two words at the first prompt: every later answer moves one on",
       "1\nDark Fire\n91.2\n81.2\n71.2\n80\n60\n40\n33\n120\n98.4\n1\n60\n",
       false,
       "tinkery: warning: the line typed at \"Enter name of armor[Ex : Fire](no spaces):\" holds "
       "more than one answer: \"Dark\" is taken as its answer, and the rest as the next answers, "
       "from \"Fire\" on\n" +
           warning + "Fire\" to \"Enter skill to make((PLATEMAIL))[Ex : 91.2](no spaces):\"" +
           noNumber + warning + "98\" to " + weaponsPrompt +
           " is neither 0 nor 1; it is taken as no\n",
       {"item_armors.scp", "i_Dark_platemail_helm", "SKILLMAKE", "BLACKSMITHING Fire"}},
      {"a wood set's damage below its base, one range just below 0, and a word for its hitpoints (its controls not echoed)",
       "2\nLightning\n91.2\n81.2\n71.2\n1161\nm\x1B[2Jany\n98.4\n36\n",
       false,
       warning + "m\\x1b[2Jany\" to \"Enter weapon hitpoints[Ex : 120](no spaces):\"" + noNumber +
           warning + "36\" to \"" +
           "Highiest Weapon damage[Ex: 65, normal wood is 43-must be more than 43](no spaces):" +
           "\" is not more than 43, as the prompt asks: these weapons hit no harder than the "
           "normal ones" +
           belowZero + "\n",
       {"item_weapons.scp", "i_Lightning_crossbow_heavy", "DAM", "-1,27"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const RunResult run = runBinary(dir.path(), c.answers);
    EXPECT_EQ(run.exitStatus, 0);
    // The first answer picks the kind of set, 2 being wood, so its first character is enough to
    // choose the console.
    EXPECT_EQ(run.out, c.answers.starts_with('2') ? bowcraftConsole() : smithingConsole(c.weapons));
    EXPECT_EQ(run.err, c.err);
    // Without this flag, a section missing from the file would skip the comparison below and the
    // case would pass.
    bool found = false;
    for (const Section& section : sections(readBytes(dir / c.written.file))) {
      // Goes on through the whole file after a match, so if the identifier occurred twice, both
      // sections would have to hold the value.
      if (section.identifier != c.written.identifier) continue;
      EXPECT_EQ(section.value(c.written.key), c.written.value);
      found = true;
    }
    EXPECT_TRUE(found) << c.written.identifier;
  }
}

}  // namespace
}  // namespace tinkery::testing
