// The two reading rules, driven through streams with any bytes.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "dialogue/dialogue.h"
#include "tests/support.h"

namespace tinkery::dialogue {
namespace {

constexpr std::int32_t kUntouched = 777;
constexpr std::string_view kNothing = "<nothing>";

// Reads an integer from `input`, then a word, and tells what each got.
struct IntegerOutcome {
  std::int32_t value;
  std::string next;  // the following word, or kNothing when that read failed
  bool ended;
};

IntegerOutcome readIntegerThenWord(std::string_view input) {
  testing::MemoryConsole io{std::string(input)};
  Console& console = io.console;
  std::int32_t value = kUntouched;
  console.readInteger(value);
  const bool ended = console.inputEnded();
  TextAnswer next(kNothing);
  console.readWord(next);
  return {value, next, ended};
}

TEST(ReadInteger, FollowsSignBaseLimitAndClamping) {
  struct Case {
    std::string_view input;
    std::int32_t value;
    std::string_view next;
  };
  const Case cases[] = {
      {"60 z", 60, "z"},
      {" \t\r\n\v\f42 z", 42, "z"},  // all six white-space bytes
      {"+1 z", 1, "z"},
      {"01 z", 1, "z"},
      {"0x1 z", 1, "z"},
      {"-5 z", -5, "z"},
      {"0 z", 0, "z"},      // a lone 0 is a number
      {"060 z", 48, "z"},   // octal
      {"0x3C z", 60, "z"},  // hexadecimal
      {"0X3c z", 60, "z"},
      {"+0x1A z", 26, "z"},
      {"-0x1a z", -26, "z"},
      {"60abc", 60, "abc"},  // the stop stays in the input
      {"08", 0, "8"},        // 8 is no octal digit
      {"1.0", 1, ".0"},
      {"0xg", 0, std::string_view(kNothing)},  // "0x" is no digit
      {"2147483647 z", 2147483647, "z"},
      {"2147483648 z", 2147483647, "z"},
      {"99999999999 z", 2147483647, "z"},
      {"-2147483648 z", -2147483647 - 1, "z"},
      {"-2147483649 z", -2147483647 - 1, "z"},
      {"-99999999999 z", -2147483647 - 1, "z"},
      {"0xFFFFFFFF z", 2147483647, "z"},
      {"-0x80000000 z", -2147483647 - 1, "z"},
      {"017777777777 z", 2147483647, "z"},
      {"0000000000000012", 1, "2"},  // 15 characters at most
      {"0x0000000000001F", 1, "F"},  // the prefix counts
      {"+000000000000017", 1, "7"},  // the sign counts
      {"999999999999999999 z", 2147483647, "999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const IntegerOutcome got = readIntegerThenWord(c.input);
    EXPECT_EQ(got.value, c.value);
    EXPECT_EQ(got.next, c.next);
    EXPECT_FALSE(got.ended);
  }
}

TEST(ReadInteger, NoDigitGivesZeroAndTheFailureStateThatNothingResets) {
  for (std::string_view input : {"yes z", "- z", "+ z", "0x z", "x12 z", ".5 z"}) {
    SCOPED_TRACE(input);
    const IntegerOutcome got = readIntegerThenWord(input);
    EXPECT_EQ(got.value, 0);
    EXPECT_EQ(got.next, kNothing);  // the word after it is never read
    EXPECT_FALSE(got.ended);        // a wrong answer is not a missing one
  }
}

TEST(ReadInteger, EndOfInputKeepsTheValueAndCountsAsNoAnswer) {
  for (std::string_view input : {"", "   ", "\r\n\r\n"}) {
    SCOPED_TRACE(input);
    const IntegerOutcome got = readIntegerThenWord(input);
    EXPECT_EQ(got.value, kUntouched);
    EXPECT_TRUE(got.ended);
  }
}

TEST(ReadInteger, NumberEndingAtTheEndIsAnAnswerAndTheLastOne) {
  testing::MemoryConsole io{"1"};
  Console& console = io.console;
  std::int32_t value = kUntouched;
  console.readInteger(value);
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(console.inputEnded());
  std::int32_t after = kUntouched;
  console.readInteger(after);
  EXPECT_EQ(after, kUntouched);
  EXPECT_TRUE(console.inputEnded());
}

TEST(ReadWord, TakesOneWordOfAnyNonBlankBytes) {
  struct Case {
    std::string_view input;
    std::string_view word;
    std::string_view next;
  };
  const Case cases[] = {
      {"Fire rest", "Fire", "rest"},
      {"\r\n  \n\t\v\fDark Fire", "Dark", "Fire"},
      {"98.40\r\n120", "98.40", "120"},
      {"fIRE\t1", "fIRE", "1"},
      {"\xFF\x80,.;:%s<>&\x1A x", "\xFF\x80,.;:%s<>&\x1A", "x"},
      {std::string_view("a\0b c", 5), std::string_view("a\0b", 3), "c"},
      {"last", "last", kNothing},  // ends at the end: kept, and nothing after
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    testing::MemoryConsole io{std::string(c.input)};
    Console& console = io.console;
    TextAnswer word = "old";
    TextAnswer next(kNothing);
    console.readWord(word);
    EXPECT_FALSE(console.inputEnded());
    console.readWord(next);
    EXPECT_EQ(word, c.word);
    EXPECT_EQ(next, c.next);
    EXPECT_EQ(io.err.str(), "");
  }
}

TEST(ReadWord, EndOfInputKeepsTheFieldAndCountsAsNoAnswer) {
  testing::MemoryConsole io{" \r\n\t"};
  Console& console = io.console;
  TextAnswer field = "old";
  console.readWord(field);
  EXPECT_EQ(field, "old");
  EXPECT_TRUE(console.inputEnded());
}

TEST(ReadWord, KeepsFiftyOneBytesOfALongerWordAndWarnsOnce) {
  const std::string exact(51, 'a');
  const std::string longer = std::string(51, 'b') + "CUT-AWAY";
  testing::MemoryConsole io{exact + " " + longer + "\n" + "next"};
  Console& console = io.console;
  TextAnswer first, second, third;
  console.readWord(first);
  EXPECT_EQ(first, exact);
  EXPECT_EQ(io.err.str(), "");
  console.readWord(second);
  console.readWord(third);
  EXPECT_EQ(second, std::string(51, 'b'));
  EXPECT_EQ(third, "next");  // the rest of the long word was dropped
  const std::string warning = io.err.str();
  EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
  EXPECT_NE(warning.find("51"), std::string::npos) << warning;
  EXPECT_FALSE(console.inputEnded());
}

// Found by fuzzing: the warning repeated the answer, so its bytes (terminal
// controls, or words such as "cannot") reached standard error as if they
// were the tool's own.
TEST(ReadWord, LongAnswerWarningDoesNotEchoTheAnswer) {
  const std::string answer = "\x1B[2J" + std::string(40, 'x') + "cannot_write_item_armors.scp";
  testing::MemoryConsole io{answer};
  Console& console = io.console;
  TextAnswer field;
  console.readWord(field);
  EXPECT_EQ(field, answer.substr(0, 51));
  EXPECT_EQ(io.err.str(),
            "tinkery: warning: an answer longer than 51 bytes was cut to its first 51\n");
}

}  // namespace
}  // namespace tinkery::dialogue
