#include <istream>
#include <limits>
#include <ostream>

#include "dialogue/dialogue.h"

namespace tinkery::dialogue {
namespace {

constexpr int kEnd = std::char_traits<char>::eof();
constexpr std::size_t kMaxIntegerLength = 15;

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

}  // namespace

Console::Console(std::istream& in, std::ostream& out, std::ostream& diagnostics)
    : in_(in.rdbuf()),
      standardIn_(dynamic_cast<const StandardStream*>(in.rdbuf())),
      out_(out),
      standardOut_(dynamic_cast<const StandardStream*>(out.rdbuf())),
      diagnostics_(diagnostics) {}

void Console::printLine(std::string_view text) {
  write(text, false);
  write("\n", true);
}

void Console::prompt(std::string_view text) { write(text, false); }

// Once the output is lost nothing more is sent to it: the dialogue goes on,
// and the run tells the loss when it ends.
void Console::write(std::string_view text, bool flush) {
  if (outputError_) return;
  out_ << text;
  if (flush) out_.flush();
  if (out_.fail()) noteOutputFailure();
}

void Console::noteOutputFailure() {
  if (standardOut_ != nullptr && standardOut_->failure()) {
    outputError_ = standardOut_->failure();
  } else {
    outputError_ = std::make_error_code(std::io_errc::stream);
  }
}

// A read error ends the input as its end would, and is remembered.
int Console::peek() {
  const int c = in_->sgetc();
  if (c == kEnd && standardIn_ != nullptr && !inputError_) {
    inputError_ = standardIn_->failure();
  }
  return c;
}

// Flushes the prompt, then skips white space. False when the read fails.
bool Console::startRead() {
  write({}, true);
  if (failed_) {
    if (reachedEnd_ && !inputError_) inputEnded_ = true;
    return false;
  }
  int c = peek();
  while (isWhiteSpace(c)) {
    in_->sbumpc();
    c = peek();
  }
  if (c == kEnd) {
    failed_ = reachedEnd_ = true;
    if (!inputError_) inputEnded_ = true;
    return false;
  }
  return true;
}

// An answer that ends at the end of the input is kept, and no read after it
// gets anything.
void Console::noteEndIfReached() {
  if (peek() == kEnd) failed_ = reachedEnd_ = true;
}

void Console::readWord(TextAnswer& field) {
  if (!startRead()) return;
  std::string word;
  bool cut = false;
  for (int c = peek(); c != kEnd && !isWhiteSpace(c); c = peek()) {
    const char byte = take();
    if (word.size() < kMaxWordLength) {
      word.push_back(byte);
    } else {
      cut = true;
    }
  }
  noteEndIfReached();
  if (cut) {
    // The answer's bytes are not echoed: they may hold terminal controls.
    diagnostics_ << "tinkery: warning: an answer longer than " << kMaxWordLength
                 << " bytes was cut to its first " << kMaxWordLength << '\n'
                 << std::flush;
  }
  field = std::move(word);
}

void Console::readInteger(std::int32_t& value) {
  if (!startRead()) return;
  std::size_t collected = 0;
  bool negative = false;
  if (peek() == '+' || peek() == '-') {
    negative = take() == '-';
    ++collected;
  }
  int base = 10;
  bool anyDigit = false;
  if (peek() == '0') {
    take();
    ++collected;
    if (peek() == 'x' || peek() == 'X') {
      take();
      ++collected;
      base = 16;
    } else {
      base = 8;
      anyDigit = true;  // a lone "0" is a number
    }
  }
  // At most 13 hexadecimal or 15 decimal digits: no overflow in 64 bits.
  std::uint64_t magnitude = 0;
  while (collected < kMaxIntegerLength) {
    const int digit = digitValue(peek(), base);
    if (digit < 0) break;
    take();
    ++collected;
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    anyDigit = true;
  }
  if (collected < kMaxIntegerLength) noteEndIfReached();
  if (!anyDigit) {
    value = 0;
    failed_ = true;
    return;
  }
  constexpr std::uint64_t kMaxMagnitude = std::numeric_limits<std::int32_t>::max();
  if (negative) {
    value = magnitude > kMaxMagnitude + 1
                ? std::numeric_limits<std::int32_t>::min()
                : static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  } else {
    value = magnitude > kMaxMagnitude ? std::numeric_limits<std::int32_t>::max()
                                      : static_cast<std::int32_t>(magnitude);
  }
}

}  // namespace tinkery::dialogue
