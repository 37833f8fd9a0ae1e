#include <limits>

#include "dialogue/dialogue.h"

namespace tinkery::dialogue {
namespace {

constexpr int kEnd = kEndOfInput;
constexpr std::size_t kMaxIntegerLength = 15;
constexpr std::string_view kCutWarning = "an answer longer than 51 bytes was cut to its first 51";
static_assert(kMaxWordLength == 51, "the warning names the limit");

bool isWhiteSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of `c` as a digit of `base`, or -1.
int digitValue(int c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// The number of that magnitude and sign, or the nearest one that an
// std::int32_t holds.
std::int32_t clamped(std::uint64_t magnitude, bool negative) {
  constexpr std::uint64_t kMaxMagnitude = std::numeric_limits<std::int32_t>::max();
  if (negative) {
    return magnitude > kMaxMagnitude + 1
               ? std::numeric_limits<std::int32_t>::min()
               : static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  }
  return magnitude > kMaxMagnitude ? std::numeric_limits<std::int32_t>::max()
                                   : static_cast<std::int32_t>(magnitude);
}

}  // namespace

void Console::printLine(std::string_view text) {
  write(text, false);
  write("\n", true);
}

void Console::prompt(std::string_view text) {
  write(text, false);
  // The first prompt of a dialogue ends in a space, which the answer follows.
  while (text.ends_with(' ')) text.remove_suffix(1);
  question_.assign(1, '"').append(text).push_back('"');
}

void Console::warnOfAnswer(std::string_view problem) {
  diagnostics_.warning("the answer \"" + shownWord(answer_) + "\" to " + question_ + " " +
                       std::string(problem));
}

void Console::warnIfLineShared() {
  if (answer_.empty() || !lineShared_ || lineTold_) return;
  lineTold_ = true;
  diagnostics_.warning("the line typed at " + lineStart_.question +
                       " holds more than one answer: \"" + shownWord(lineStart_.answer) +
                       "\" is taken as its answer, and the rest as the next answers, from \"" +
                       shownWord(answer_) + "\" on");
}

// Each answer begins a line, or follows another one on it.
void Console::took(std::string answer) {
  lineShared_ = !lineEndSkipped_;
  if (!lineShared_) {
    lineStart_ = {question_, answer};
    lineTold_ = false;
  }
  lineEndSkipped_ = false;
  answer_ = std::move(answer);
}

// Once the output is lost nothing more is sent to it: the dialogue goes on,
// and the run tells the loss when it ends.
void Console::write(std::string_view text, bool flush) {
  if (out_.failure()) return;
  if (out_.write(text) && flush) out_.flush();
}

// Flushes the prompt, then skips white space. False when the read fails.
bool Console::startRead() {
  write({}, true);
  answer_.clear();
  noDigit_ = false;
  if (state_ != InputState::readable) {
    if (state_ == InputState::atEnd) state_ = InputState::ended;
    return false;
  }
  int c = in_.peek();
  while (isWhiteSpace(c)) {
    if (c == '\n') lineEndSkipped_ = true;
    in_.take();
    c = in_.peek();
  }
  if (c == kEnd) {
    state_ = InputState::ended;
    return false;
  }
  return true;
}

// An answer that ends at the end of the input is kept, and no read after it
// gets anything.
void Console::noteEndIfReached() {
  if (in_.peek() == kEnd) state_ = InputState::atEnd;
}

void Console::readWord(TextAnswer& field) {
  if (!startRead()) return;
  std::string word;
  bool cut = false;
  for (int c = in_.peek(); c != kEnd && !isWhiteSpace(c); c = in_.peek()) {
    const char byte = in_.take();
    if (word.size() < kMaxWordLength) {
      word.push_back(byte);
    } else {
      cut = true;
    }
  }
  noteEndIfReached();
  if (cut) {
    // The answer's bytes are not echoed: they may hold terminal controls.
    diagnostics_.warning(kCutWarning);
  }
  field = word;
  took(std::move(word));
}

void Console::readInteger(std::int32_t& value) {
  if (!startRead()) return;
  std::string typed;  // every character collected
  bool negative = false;
  if (in_.peek() == '+' || in_.peek() == '-') {
    typed.push_back(in_.take());
    negative = typed.back() == '-';
  }
  int base = 10;
  bool anyDigit = false;
  if (in_.peek() == '0') {
    typed.push_back(in_.take());
    if (in_.peek() == 'x' || in_.peek() == 'X') {
      typed.push_back(in_.take());
      base = 16;
    } else {
      base = 8;
      anyDigit = true;  // a lone "0" is a number
    }
  }
  // At most 13 hexadecimal or 15 decimal digits: no overflow in 64 bits.
  std::uint64_t magnitude = 0;
  while (typed.size() < kMaxIntegerLength) {
    const int digit = digitValue(in_.peek(), base);
    if (digit < 0) break;
    typed.push_back(in_.take());
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    anyDigit = true;
  }
  if (typed.size() < kMaxIntegerLength) noteEndIfReached();
  if (!anyDigit) {
    value = 0;
    noDigit_ = true;
    if (state_ == InputState::readable) state_ = InputState::stopped;
    // No read takes anything from here on, so the rest of the word can go
    // with the answer that a warning shows.
    for (int c = in_.peek(); c != kEnd && !isWhiteSpace(c); c = in_.peek()) {
      const char byte = in_.take();
      if (typed.size() < kMaxWordLength) typed.push_back(byte);
    }
    took(std::move(typed));
    return;
  }
  took(std::move(typed));
  value = clamped(magnitude, negative);
}

}  // namespace tinkery::dialogue
