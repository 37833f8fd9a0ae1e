// dialogue: the answers of a run, how they are asked and read, and the
// run's messages.
//
// A Console reads answers from a ConsoleInput by the tool's two reading
// rules (one word, one integer) and prints prompts and lines on a
// ConsoleOutput, flushing it before every read so a prompt is always visible
// while the tool waits. Input and output each keep the reason of their own
// failure: the process's standard streams (standard_stream.h, for main) and
// and, in testing/, memory streams for the tests and fuzzing.
// The two dialogues fill a SmithingParameters or a BowcraftParameters
// record (answers.h), which the generators only read afterwards.
// Diagnostics (diagnostics.h) tells the run's failures and warnings.
#ifndef TINKERY_DIALOGUE_DIALOGUE_H_
#define TINKERY_DIALOGUE_DIALOGUE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "dialogue/answers.h"
#include "dialogue/diagnostics.h"

namespace tinkery::dialogue {

// What a read gives at the end of the input, or once a read has failed.
inline constexpr int kEndOfInput = -1;

// Where the answers come from.
class ConsoleInput {
 public:
  virtual ~ConsoleInput() = default;
  // The next byte (0 to 255) without taking it, or kEndOfInput.
  virtual int peek() = 0;
  // Takes the byte that peek gave, which must not have been kEndOfInput.
  virtual char take() = 0;
  // Why a read failed; empty while none did. The end is no failure.
  virtual std::error_code failure() const = 0;
};

// Where the dialogue goes. Written bytes may wait until the next flush.
class ConsoleOutput {
 public:
  virtual ~ConsoleOutput() = default;
  // False once the output has failed: from then on every byte is dropped.
  virtual bool write(std::string_view bytes) = 0;
  // Sends on every byte written so far; false once the output has failed.
  virtual bool flush() = 0;
  // Why the output failed; empty while it did not.
  virtual std::error_code failure() const = 0;
};

// The console: answers in, dialogue out, warnings to the diagnostics.
//
// The input is readable until a read meets its end, a word or number ends
// at its end, or an integer answer holds no digit; from then on it is in
// the input failure state, nothing resets it, and every read returns at once
// and leaves its target as it was.
class Console {
 public:
  Console(ConsoleInput& in, ConsoleOutput& out, Diagnostics& diagnostics)
      : in_(in), out_(out), diagnostics_(diagnostics) {}

  // Prints `text` and a line end, and flushes.
  void printLine(std::string_view text);
  // Prints `text` with no line end; the next read flushes it. The prompt,
  // quoted, names the question that the next read answers.
  void prompt(std::string_view text);
  // Names the question that the next read answers where no prompt is
  // printed for it ("the menu").
  void nameQuestion(std::string_view name) { question_ = name; }

  // Skips white space (space, tab, LF, VT, FF, CR) and reads one word into
  // `field`. A longer word keeps its first kMaxWordLength bytes, the rest of
  // it is read and dropped, and a warning is told.
  void readWord(TextAnswer& field);

  // Skips white space and reads at most 15 characters of one integer: an
  // optional sign, then hexadecimal after "0x" or "0X", octal after "0",
  // decimal otherwise. Out of range values become INT32_MAX or INT32_MIN;
  // no digit gives 0 and the input failure state.
  void readInteger(std::int32_t& value);

  // True once a read found no answer because the input had ended. A
  // non-numeric answer does not count; a word ending at the end does not;
  // nor does a read error, which is told as one.
  bool inputEnded() const { return state_ == InputState::ended && !in_.failure(); }

  // Why reading the input failed, once it did: the reads then end as at
  // the end of the input, but what was read may be cut short.
  std::error_code inputError() const { return in_.failure(); }

  // Why the output failed, once it did; every later line and prompt is
  // dropped, and the dialogue goes on.
  std::error_code outputError() const { return out_.failure(); }

  // What the last read took, as typed: the word as it was kept, the
  // characters of the integer, or the word that held no digit. Empty when
  // the read took nothing.
  const std::string& lastAnswer() const { return answer_; }
  // True when the last read was an integer answer that held no digit.
  bool lastAnswerHeldNoDigit() const { return noDigit_; }

  // Tells the warning "the answer "{last answer}" to {question} {problem}".
  void warnOfAnswer(std::string_view problem);
  // Once a line that holds more than one answer, at its second: the rest of
  // a line is taken as the next answers, one prompt each.
  void warnIfLineShared();

 private:
  enum class InputState {
    readable,
    stopped,  // an integer answer held no digit
    atEnd,    // the last answer ended at the end of the input
    ended,    // a read found no answer: the input had ended (or broken)
  };

  // The first answer of the line that the last answer came from.
  struct LineStart {
    std::string question;
    std::string answer;
  };

  bool startRead();
  void noteEndIfReached();
  void took(std::string answer);
  void write(std::string_view text, bool flush);

  ConsoleInput& in_;
  ConsoleOutput& out_;
  Diagnostics& diagnostics_;
  InputState state_ = InputState::readable;
  std::string question_;
  std::string answer_;
  bool noDigit_ = false;
  bool lineEndSkipped_ = true;  // no answer since the last line end (or the start)
  LineStart lineStart_;
  bool lineShared_ = false;  // the last answer is not the first of its line
  bool lineTold_ = false;    // the last answer's line was warned of
};

// Prints the blacksmithy title line, asks S1 to S11; maxDamage stays unset.
SmithingParameters askSmithingParameters(Console& console);
// Asks the highest weapon damage into `parameters.maxDamage`.
void askSmithingMaxDamage(Console& console, SmithingParameters& parameters);
// Prints the bowcraft title line and asks B1 to B8.
BowcraftParameters askBowcraftParameters(Console& console);

}  // namespace tinkery::dialogue

#endif  // TINKERY_DIALOGUE_DIALOGUE_H_
