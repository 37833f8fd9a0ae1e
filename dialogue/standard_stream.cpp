#include "dialogue/standard_stream.h"

#include <cerrno>

namespace tinkery::dialogue {

int StandardStream::peek() {
  if (peeked_ != kNothingPeeked) return peeked_;
  if (failure_) return kEndOfInput;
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

}  // namespace tinkery::dialogue
