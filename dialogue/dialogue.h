// dialogue: the answers of a run and how they are asked and read.
//
// A Console reads answers from an input stream by the tool's two reading
// rules (one word, one integer) and prints prompts and lines on an output
// stream, flushing it before every read so a prompt is always visible while
// the tool waits. The two dialogues fill a SmithingParameters or a
// BowcraftParameters record; the generators only read them afterwards.
#ifndef TINKERY_DIALOGUE_DIALOGUE_H_
#define TINKERY_DIALOGUE_DIALOGUE_H_

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <streambuf>
#include <string>
#include <string_view>

namespace tinkery::dialogue {

// One word: 1 to kMaxWordLength bytes, none of them white space. Empty only
// when its answer was never read.
using TextAnswer = std::string;
inline constexpr std::size_t kMaxWordLength = 51;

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

 private:
  bool startRead();
  int peek() { return in_->sgetc(); }
  char take() { return static_cast<char>(in_->sbumpc()); }
  void noteEndIfReached();

  std::streambuf* in_;
  std::ostream& out_;
  std::ostream& diagnostics_;
  bool failed_ = false;      // the input failure state
  bool reachedEnd_ = false;  // the end of the input has been seen
  bool inputEnded_ = false;
};

// Prints the blacksmithy title line, asks S1 to S11; maxDamage stays unset.
SmithingParameters askSmithingParameters(Console& console);
// Asks the highest weapon damage into `parameters.maxDamage`.
void askSmithingMaxDamage(Console& console, SmithingParameters& parameters);
// Prints the bowcraft title line and asks B1 to B8.
BowcraftParameters askBowcraftParameters(Console& console);

}  // namespace tinkery::dialogue

#endif  // TINKERY_DIALOGUE_DIALOGUE_H_
