// The two dialogues: exact prompt bytes, the answers they store, and a
// prompt that is always flushed before the tool waits.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "dialogue/dialogue.h"
#include "tests/expected_console.h"
#include "tests/support.h"

namespace tinkery::dialogue {
namespace {

using testing::kBowcraftPrompts;
using testing::kSmithingDamagePrompt;
using testing::kSmithingPrompts;

// The answers stay text exactly as typed; only includeWeapons and maxDamage are compared as
// numbers. A test that calls this must feed these twelve values in prompt order.
void expectTypicalSmithing(const SmithingParameters& p) {
  EXPECT_EQ(p.materialName, "Fire");
  EXPECT_EQ(p.makeSkillPlate, "91.2");
  EXPECT_EQ(p.makeSkillChain, "81.2");
  EXPECT_EQ(p.makeSkillRing, "71.2");
  EXPECT_EQ(p.defensePlate, "80");
  EXPECT_EQ(p.defenseChain, "60");
  EXPECT_EQ(p.defenseRing, "40");
  EXPECT_EQ(p.color, "33");
  EXPECT_EQ(p.hitpoints, "120");
  EXPECT_EQ(p.harvestSkill, "98.4");
  EXPECT_EQ(p.includeWeapons, 1);
  EXPECT_EQ(p.maxDamage, 60);
}

TEST(SmithingDialogue, PrintsEveryPromptAndStoresAnswersHoweverTheyAreSeparated) {
  // The same twelve answers each time, with only the whitespace between them changed. The second
  // layout ends right after "60" with no separator, and the last puts blank lines before the first
  // answer and several answers on one line.
  const std::string_view layouts[] = {
      "Fire\n91.2\n81.2\n71.2\n80\n60\n40\n33\n120\n98.4\n1\n60\n",
      "Fire 91.2 81.2 71.2 80 60 40 33 120 98.4 1 60",
      "Fire\t91.2\t81.2\t71.2\t80\t60\t40\t33\t120\t98.4\t1\t60\r\n",
      "Fire\r\n91.2\r\n81.2\r\n71.2\r\n80\r\n60\r\n40\r\n33\r\n120\r\n98.4\r\n1\r\n60\r\n",
      "\n\n   \nFire\n\n91.2 81.2\n\t\n71.2 80 60\n40 33 120 98.4\n\n1\n\n\n60\n",
  };
  for (std::string_view answers : layouts) {
    SCOPED_TRACE(answers);
    testing::MemoryConsole io{std::string(answers)};
    Console& console = io.console;
    SmithingParameters p = askSmithingParameters(console);
    // Must follow askSmithingParameters, which takes the first eleven answers and leaves the
    // twelfth, "60", in the input for this prompt.
    askSmithingMaxDamage(console, p);
    expectTypicalSmithing(p);
    // Layouts with several answers on a line also draw warnings, but those go to io.err, so the
    // prompt bytes are the same for every layout.
    EXPECT_EQ(io.out.text(), std::string(kSmithingPrompts) + std::string(kSmithingDamagePrompt));
    // Holds even where the input stops right after the last answer: a final word cut off by the
    // end of input still counts as a full answer.
    EXPECT_FALSE(console.inputEnded());
  }
}

TEST(SmithingDialogue, TwoWordsAtOnePromptMoveEveryLaterAnswerOn) {
  // Eleven words for eleven prompts: "98.4" is left out to make room for the extra word, so "120"
  // slides from hitpoints to harvestSkill and "1" still lands on includeWeapons.
  testing::MemoryConsole io{"Dark Fire 91.2 81.2 71.2 80 60 40 33 120 1"};
  Console& console = io.console;
  const SmithingParameters p = askSmithingParameters(console);
  EXPECT_EQ(p.materialName, "Dark");
  EXPECT_EQ(p.makeSkillPlate, "Fire");
  EXPECT_EQ(p.harvestSkill, "120");
  EXPECT_EQ(p.includeWeapons, 1);
}

TEST(BowcraftDialogue, PrintsEveryPromptAndStoresEveryAnswer) {
  testing::MemoryConsole io{"Lightning\n91.2\n81.2\n71.2\n1161\n120\n98.4\n65\n"};
  Console& console = io.console;
  const BowcraftParameters p = askBowcraftParameters(console);
  EXPECT_EQ(io.out.text(), kBowcraftPrompts);
  EXPECT_EQ(p.materialName, "Lightning");
  EXPECT_EQ(p.makeSkillBow, "91.2");
  EXPECT_EQ(p.makeSkillCrossbow, "81.2");
  EXPECT_EQ(p.makeSkillHeavyCrossbow, "71.2");
  EXPECT_EQ(p.color, "1161");
  EXPECT_EQ(p.hitpoints, "120");
  EXPECT_EQ(p.harvestSkill, "98.4");
  EXPECT_EQ(p.maxDamage, 65);
}

TEST(Dialogues, InputEndingEarlyStillPrintsEveryPromptWithoutWaiting) {
  // Two answers for eight prompts, so the last six find no input.
  testing::MemoryConsole io{"Lightning 91.2"};
  Console& console = io.console;
  const BowcraftParameters p = askBowcraftParameters(console);
  EXPECT_EQ(io.out.text(), kBowcraftPrompts);
  EXPECT_EQ(p.makeSkillBow, "91.2");
  EXPECT_EQ(p.color, "");
  EXPECT_TRUE(console.inputEnded());
}

// Counts what is written and how much of it has been flushed.
class FlushWatch final : public ConsoleOutput {
 public:
  std::size_t written = 0;
  std::size_t flushed = 0;

  bool write(std::string_view bytes) override {
    written += bytes.size();
    return true;
  }
  bool flush() override {
    // Everything written so far counts as flushed, so the two counters differ only while some
    // output is pending.
    flushed = written;
    return true;
  }
  std::error_code failure() const override { return {}; }
};

// Counts the bytes asked for while some output was not yet flushed.
class WatchedInput final : public ConsoleInput {
 public:
  WatchedInput(std::string bytes, const FlushWatch& output)
      : bytes_(std::move(bytes)), output_(output) {}
  int unflushedReads = 0;

  int peek() override {
    // Only the first peek at a byte can make the tool wait, so repeated peeks are not counted, nor
    // is a byte already peeked at before a prompt was written.
    if (!peeked_ && output_.flushed != output_.written) ++unflushedReads;
    peeked_ = true;
    // The cast keeps bytes from 0x80 up from turning negative where char is signed.
    return next_ < bytes_.size() ? static_cast<unsigned char>(bytes_[next_]) : kEndOfInput;
  }
  char take() override {
    peeked_ = false;
    // Valid only after peek() has returned a byte and not kEndOfInput, as the index is not checked
    // here.
    return bytes_[next_++];
  }
  std::error_code failure() const override { return {}; }

 private:
  std::string bytes_;
  const FlushWatch& output_;
  std::size_t next_ = 0;
  bool peeked_ = false;  // the next byte has been asked for already
};

TEST(Dialogues, EveryPromptIsFlushedBeforeTheInputIsRead) {
  FlushWatch out;
  // The input keeps a reference to `out`, so `out` has to be declared first and outlive it.
  WatchedInput in("Fire 91.2 81.2 71.2 80 60 40 33 120 98.4 1\n60\n", out);
  std::ostringstream err;
  Diagnostics diagnostics(err);
  Console console(in, out, diagnostics);
  SmithingParameters p = askSmithingParameters(console);
  askSmithingMaxDamage(console, p);
  EXPECT_EQ(p.maxDamage, 60);
  EXPECT_EQ(in.unflushedReads, 0);
}

// The rest of a line is taken as the next answers, one prompt each: told
// once a line, at its second answer, naming the prompt it was typed at.
TEST(Dialogues, ALineOfSeveralAnswersIsToldOnceAtItsSecond) {
  // Lines one, three and four hold three, two and five answers and give one warning each, at
  // "91.2", "60" and "33". "71.2" and the last "60" stand alone on their lines and give none.
  testing::MemoryConsole io{"Fire 91.2 81.2\n71.2\r\n80 60\n40 33 120 98.4 1\n60\n"};
  Console& console = io.console;
  SmithingParameters p = askSmithingParameters(console);
  askSmithingMaxDamage(console, p);
  expectTypicalSmithing(p);
  const std::string warning = "tinkery: warning: the line typed at \"";
  const std::string rest = " is taken as its answer, and the rest as the next answers, from ";
  // Comparing the whole text also proves that no other warning was written and that the three come
  // in input order.
  EXPECT_EQ(io.err.str(),
            warning + "Enter name of armor[Ex : Fire](no spaces):\" holds more than one answer: " +
                "\"Fire\"" + rest + "\"91.2\" on\n" + warning +
                "Enter armor defense((PLATEMAIL))[Ex : 80](no spaces):\" holds more than one " +
                "answer: \"80\"" + rest + "\"60\" on\n" + warning +
                "Enter armor defense((RINGMAIL))[Ex : 40](no spaces):\" holds more than one " +
                "answer: \"40\"" + rest + "\"33\" on\n");
}

}  // namespace
}  // namespace tinkery::dialogue
