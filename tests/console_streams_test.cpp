// The console's streams: answers are read as bytes on every platform, a
// read that breaks in the middle of a dialogue is told and writes nothing,
// and a lost output is told and cuts no set. (The binary with a lost
// standard output or an unreadable standard input is in the fault tests.)
#include <sstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "app/app.h"
#include "dialogue/dialogue.h"
#include "testing/memory_console.h"
#include "tests/expected_console.h"
#include "tests/support.h"

namespace tinkery::testing {
namespace {

// This can fail only under wine: on Windows a text-mode standard input would
// end at the Ctrl-Z and write nothing.
TEST(StandardInput, IsReadAsBytesSoCtrlZAndCrLfReachTheAnswers) {
  ScratchDir dir;
  const std::string material =
      "Fi\x1A"
      "re";
  const RunResult run =
      runBinary(dir.path(), "1\r\n" + material +
                                "\r\n91.2\r\n81.2\r\n71.2\r\n80\r\n60\r\n40\r\n33\r\n"
                                "120\r\n98.4\r\n1\r\n60\r\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err,
            "tinkery: warning: the material word \"Fi\\x1are\" holds characters that cannot "
            "stand in an identifier (letters, digits and _ only); the server will refuse these "
            "items\n");
  auto expected = golden("metal_fire");
  for (auto& [name, bytes] : expected) {
    std::string replaced;
    for (std::size_t at = 0;;) {
      const std::size_t next = bytes.find("Fire", at);
      replaced += bytes.substr(at, next - at);
      if (next == std::string::npos) break;
      replaced += material;
      at = next + 4;
    }
    bytes = replaced;
  }
  expectFolder(dir.path(), expected);
}

// A read that fails in the middle of a dialogue, as a connection reset
// would: the dialogue ends as at the end of the input, nothing is written,
// and the reason is told once.
TEST(UnreadableInput, EndsTheDialogueLikeItsEndButIsToldAndWritesNothing) {
  const std::error_code reset = std::make_error_code(std::errc::connection_reset);
  const std::string credits =
      std::string(40, '\n') + "Tinkery, v0.5beta by Dunst.\nTinkery is written in C++.\n";
  const std::string shared = "tinkery: warning: the line typed at ";
  const std::string sharedEnd = " on\n";
  const std::string afterMenu =
      shared +
      "the menu holds more than one answer: \"2\" is taken as its answer, and the rest as the "
      "next answers, from \"Lightning\"" +
      sharedEnd;
  struct Case {
    std::string_view before;  // what is read before the read error
    std::string console;      // what follows the menu
    std::string warning;      // told before the read error
  };
  const Case cases[] = {
      {"", "Not a valid Menu ID.\n", ""},
      {"1", std::string(kSmithingPrompts), ""},  // the choice itself may be cut
      {"1\nFi", std::string(kSmithingPrompts), ""},
      {"1\nFire 91.2 81.2 71.2 80 60 40 33 120 98.4 1\n",
       std::string(kSmithingPrompts) + "Generating Armor, please wait...\n" +
           std::string(kSmithingDamagePrompt),
       shared +
           "\"Enter name of armor[Ex : Fire](no spaces):\" holds more than one answer: \"Fire\" "
           "is taken as its answer, and the rest as the next answers, from \"91.2\"" +
           sharedEnd},
      {"2 Lightning 91.2 81.2\n", std::string(kBowcraftPrompts), afterMenu},
      {"2 Lightning 91.2 81.2 71.2 1161 120 98.4 65", std::string(kBowcraftPrompts), afterMenu},
      {"3\n\n", credits, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(visible(c.before));
    ScratchDir dir;
    writeBytes(dir / "item_weapons.scp", "an earlier set\r\n");
    const auto before = snapshot(dir.path());
    // More answers follow the failed read: none of them may be taken.
    dialogue::MemoryInput in(std::string(c.before) + " 4 more answers\n", c.before.size(), reset);
    dialogue::MemoryOutput out;
    std::ostringstream err;
    EXPECT_EQ(app::runTinkery(in, out, err, dir.path()), 1);
    EXPECT_EQ(out.text(), std::string(kMenu) + c.console);
    EXPECT_EQ(err.str(),
              c.warning + "tinkery: cannot read standard input: " + reset.message() + "\n");
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

// An output lost at any byte, up to the progress lines that follow the last
// answer, still leaves the whole set written, and the loss is told once.
TEST(LostOutput, EverySetIsStillWrittenWholeAndTheLossIsToldOnce) {
  const std::error_code full = std::make_error_code(std::errc::no_space_on_device);
  struct SetRun {
    std::string_view golden;
    std::string_view answers;
    std::string console;
    std::string_view lastPrompt;
  };
  const SetRun sets[] = {
      {"metal_fire", kTypicalSmithingAnswers, smithingConsole(true), kSmithingDamagePrompt},
      {"wood_lightning", kTypicalBowcraftAnswers, bowcraftConsole(),
       "Highiest Weapon damage[Ex: 65, normal wood is 43-must be more than 43](no spaces):"},
  };
  for (const SetRun& set : sets) {
    const std::size_t afterLastPrompt = set.console.find(set.lastPrompt) + set.lastPrompt.size();
    ASSERT_LT(afterLastPrompt, set.console.size());
    for (const std::size_t failAt :
         {std::size_t{0}, kMenu.size() + 10, afterLastPrompt, set.console.size() - 1}) {
      SCOPED_TRACE(std::string(set.golden) + ", output lost at byte " + std::to_string(failAt));
      ScratchDir dir;
      dialogue::MemoryInput in{std::string(set.answers)};
      dialogue::MemoryOutput out(failAt, full);
      std::ostringstream err;
      EXPECT_EQ(app::runTinkery(in, out, err, dir.path()), 1);
      EXPECT_EQ(out.text(), set.console.substr(0, failAt));
      EXPECT_EQ(err.str(), "tinkery: cannot write standard output: " + full.message() + "\n");
      expectFolder(dir.path(), golden(set.golden));
    }
  }
}

}  // namespace
}  // namespace tinkery::testing
