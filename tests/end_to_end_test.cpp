// The built binary as users run it: a fresh folder, answers on standard
// input, and every byte of standard output and of every file compared with
// the expected files.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/expected_console.h"
#include "tests/support.h"

namespace tinkery::testing {
namespace {

TEST(EndToEnd, EachSetIsWrittenWholeAsTheExpectedFilesHoldIt) {
  struct GoldenRun {
    std::string_view name;
    std::string_view answers;
    std::string console;
    // The expected folder: the first one's files, less `absent`, with each
    // later one's files in their place.
    std::vector<std::string_view> folders;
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
    auto expected = golden(r.folders.front());
    for (std::string_view name : r.absent) ASSERT_EQ(expected.erase(std::string(name)), 1u);
    for (std::size_t i = 1; i < r.folders.size(); ++i) {
      for (const auto& [name, bytes] : golden(r.folders[i])) expected[name] = bytes;
    }
    ScratchDir dir;
    if (r.eventsGiven) {
      for (const auto& [name, bytes] : expected) {
        if (name.ends_with(".ini")) writeBytes(dir / name, bytes);
      }
    }
    const RunResult run = runBinary(dir.path(), r.answers);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, r.console);
    EXPECT_EQ(run.err, "");
    expectFolder(dir.path(), expected);
  }
}

TEST(EndToEnd, ARunAfterOneOfTheOtherSetReplacesTheFilesItWritesAndKeepsTheRest) {
  struct SetRun {
    std::string_view golden;
    std::string_view answers;
  };
  const SetRun metal{"metal_fire", kTypicalSmithingAnswers};
  const SetRun wood{"wood_lightning", kTypicalBowcraftAnswers};
  // A metal run writes every file a wood run does, so after wood then metal
  // the folder is the metal set alone.
  const SetRun orders[][2] = {{metal, wood}, {wood, metal}};
  for (const auto& [first, second] : orders) {
    SCOPED_TRACE(std::string(first.golden) + " then " + std::string(second.golden));
    ScratchDir dir;
    ASSERT_EQ(runBinary(dir.path(), first.answers).exitStatus, 0);
    ASSERT_EQ(runBinary(dir.path(), second.answers).exitStatus, 0);
    auto expected = golden(first.golden);
    for (const auto& [name, bytes] : golden(second.golden)) expected[name] = bytes;
    expectFolder(dir.path(), expected);
  }
}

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
  struct Case {
    std::string typed;
    std::string kept;
    std::string err;
  };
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
    const RunResult run =
        runBinary(dir.path(), "2 " + c.typed + " 91.2 81.2 71.2 1161 120 98.4 65\n");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, c.err);
    const auto bows = sections(readBytes(dir / "item_weapons.scp"));
    ASSERT_EQ(bows.size(), 3u);
    EXPECT_EQ(bows[0].identifier, "i_" + c.kept + "_bow");
    EXPECT_EQ(bows[0].value("DEFNAME"), "i_" + c.kept + "_bow");
  }
}

}  // namespace
}  // namespace tinkery::testing
