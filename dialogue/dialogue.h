// dialogue: the answers of a run and how they are asked and read.
//
// A Console reads answers from an input stream by the tool's two reading
// rules (one word, one integer) and prints prompts and lines on an output
// stream, flushing it before every read so a prompt is always visible while
// the tool waits. It remembers why its input broke or its output was lost;
// a StandardStream gives the process's own standard streams the reasons.
// The two dialogues fill a SmithingParameters or a BowcraftParameters
// record; the generators only read them afterwards.
#ifndef TINKERY_DIALOGUE_DIALOGUE_H_
#define TINKERY_DIALOGUE_DIALOGUE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>

namespace tinkery::dialogue {

// One word: 1 to kMaxWordLength bytes, none of them white space. Empty only
// when its answer was never read.
using TextAnswer = std::string;
inline constexpr std::size_t kMaxWordLength = 51;

// True when `word` can stand in one of the server's identifiers, which take
// ASCII letters, digits and '_' only: i_{word}_axe_war, mr_{word}.
bool standsInIdentifier(std::string_view word);

struct SmithingParameters {
  TextAnswer materialName;
  TextAnswer makeSkillPlate;
  TextAnswer makeSkillChain;
  TextAnswer makeSkillRing;
  TextAnswer defensePlate;
  TextAnswer defenseChain;
  TextAnswer defenseRing;
  TextAnswer color;
  TextAnswer hitpoints;
  TextAnswer harvestSkill;
  std::int32_t includeWeapons = 0;  // exactly 1 means weapons
  std::int32_t maxDamage = 0;       // asked only when includeWeapons is 1
};

struct BowcraftParameters {
  TextAnswer materialName;
  TextAnswer makeSkillBow;
  TextAnswer makeSkillCrossbow;
  TextAnswer makeSkillHeavyCrossbow;
  TextAnswer color;
  TextAnswer hitpoints;
  TextAnswer harvestSkill;
  std::int32_t maxDamage = 0;
};

// A stream buffer over a C stream (stdin, stdout) that keeps the reason of
// its first failed read or write. Reads take one byte at a time from the C
// stream, so an answer is seen as soon as its line arrives; writes go through
// the C stream's buffer and reach the system when the stream is flushed.
// After a failed write every later byte is dropped.
class StandardStream final : public std::streambuf {
 public:
  explicit StandardStream(std::FILE* file) : file_(file) {}
  StandardStream(const StandardStream&) = delete;
  StandardStream& operator=(const StandardStream&) = delete;

  // Why the system refused a read or a write; empty while it never did.
  std::error_code failure() const { return failure_; }

 protected:
  int_type underflow() override;
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  int sync() override;

 private:
  void fail();

  std::FILE* file_;
  std::error_code failure_;
  char current_ = 0;  // the byte the get area holds
};

// The console: answers in, dialogue out, warnings to diagnostics.
//
// The input is readable until a read meets its end, a word or number ends
// at its end, or an integer answer holds no digit; from then on it is in
// the input failure state, nothing resets it, and every read returns at once
// and leaves its target as it was.
class Console {
 public:
  Console(std::istream& in, std::ostream& out, std::ostream& diagnostics);

  // Prints `text` and a line end, and flushes.
  void printLine(std::string_view text);
  // Prints `text` with no line end; the next read flushes it.
  void prompt(std::string_view text);

  // Skips white space (space, tab, LF, VT, FF, CR) and reads one word into
  // `field`. A longer word keeps its first kMaxWordLength bytes, the rest of
  // it is read and dropped, and a warning goes to diagnostics.
  void readWord(TextAnswer& field);

  // Skips white space and reads at most 15 characters of one integer: an
  // optional sign, then hexadecimal after "0x" or "0X", octal after "0",
  // decimal otherwise. Out of range values become INT32_MAX or INT32_MIN;
  // no digit gives 0 and the input failure state.
  void readInteger(std::int32_t& value);

  // True once a read found no answer because the input had ended. A
  // non-numeric answer does not count; a word ending at the end does not.
  bool inputEnded() const { return inputEnded_; }

  // Why reading the input failed, once it did: the reads then end as at
  // the end of the input, but what was read may be cut short. Only a
  // StandardStream input can fail so; for others the end is only an end.
  std::error_code inputError() const { return inputError_; }

  // Why the first failed write of the dialogue failed, once one did; every
  // later line and prompt is dropped. The reason is the StandardStream's,
  // or a stream error for any other output stream.
  std::error_code outputError() const { return outputError_; }

 private:
  bool startRead();
  int peek();
  char take() { return static_cast<char>(in_->sbumpc()); }
  void noteEndIfReached();
  void write(std::string_view text, bool flush);
  void noteOutputFailure();

  std::streambuf* in_;
  const StandardStream* standardIn_;  // in_ when it can tell a read error
  std::ostream& out_;
  const StandardStream* standardOut_;  // out_'s buffer when it can tell why
  std::ostream& diagnostics_;
  bool failed_ = false;      // the input failure state
  bool reachedEnd_ = false;  // the end of the input (or a read error) has been seen
  bool inputEnded_ = false;
  std::error_code inputError_;
  std::error_code outputError_;
};

// Prints the blacksmithy title line, asks S1 to S11; maxDamage stays unset.
SmithingParameters askSmithingParameters(Console& console);
// Asks the highest weapon damage into `parameters.maxDamage`.
void askSmithingMaxDamage(Console& console, SmithingParameters& parameters);
// Prints the bowcraft title line and asks B1 to B8.
BowcraftParameters askBowcraftParameters(Console& console);

}  // namespace tinkery::dialogue

#endif  // TINKERY_DIALOGUE_DIALOGUE_H_
