/*
 * Serves console reads and writes from one C stream, with a byte of lookahead, and lets a
 * std::ostream write through a ConsoleOutput. The first failure stays in failure_: later writes
 * and flushes return false without touching the stream, and reads give the end once a peeked byte
 * is taken.
 */
#include "dialogue/standard_stream.h"

#include <cerrno>
#include <cstddef>

namespace tinkery::dialogue {

int StandardStream::peek() {
  if (peeked_ != kNothingPeeked) return peeked_;
  if (failure_) return kEndOfInput;
  // fail() takes its reason from errno, so a value left by an earlier call must not pass for this
  // one's.
  errno = 0;
  const int c = std::getc(file_);
  if (c == EOF) {
    // The end of the input and a refused read look the same to getc; only
    // the error indicator tells them apart.
    if (std::ferror(file_) != 0) fail();
    return kEndOfInput;
  }
  peeked_ = c;
  return c;
}

// At the end of the input the cast yields an ordinary char, so only peek() can tell the end.
char StandardStream::take() {
  const int c = peek();
  peeked_ = kNothingPeeked;
  return static_cast<char>(c);
}

bool StandardStream::write(std::string_view bytes) {
  if (failure_) return false;
  if (bytes.empty()) return true;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail();
  return !failure_;
}

bool StandardStream::flush() {
  if (failure_) return false;
  errno = 0;
  if (std::fflush(file_) != 0) fail();
  return !failure_;
}

void StandardStream::fail() { failure_ = systemError(errno); }

// No put area is ever set, so each single character put into the stream arrives here.
OutputBuffer::int_type OutputBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return output_.write(std::string_view(&byte, 1)) ? c : traits_type::eof();
}

// A write cut short counts as 0, even if some bytes went out.
std::streamsize OutputBuffer::xsputn(const char* bytes, std::streamsize count) {
  return output_.write(std::string_view(bytes, static_cast<std::size_t>(count))) ? count : 0;
}

int OutputBuffer::sync() { return output_.flush() ? 0 : -1; }

// A null or foreign buffer fails the cast and gives the empty code.
std::error_code failureOf(const std::ostream& stream) {
  const auto* buffer = dynamic_cast<const OutputBuffer*>(stream.rdbuf());
  return buffer != nullptr ? buffer->failure() : std::error_code();
}

}  // namespace tinkery::dialogue
