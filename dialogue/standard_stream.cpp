#include <cerrno>

#include "dialogue/dialogue.h"

namespace tinkery::dialogue {

StandardStream::int_type StandardStream::underflow() {
  if (failure_) return traits_type::eof();
  errno = 0;
  const int c = std::getc(file_);
  if (c == EOF) {
    // The end of the input and a refused read look the same to getc; only
    // the error indicator tells them apart.
    if (std::ferror(file_) != 0) fail();
    return traits_type::eof();
  }
  current_ = static_cast<char>(c);
  setg(&current_, &current_, &current_ + 1);
  return traits_type::to_int_type(current_);
}

StandardStream::int_type StandardStream::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize StandardStream::xsputn(const char* bytes, std::streamsize count) {
  if (failure_) return 0;
  errno = 0;
  const std::size_t size = static_cast<std::size_t>(count);
  const std::size_t written = std::fwrite(bytes, 1, size, file_);
  if (written != size) fail();
  return static_cast<std::streamsize>(written);
}

int StandardStream::sync() {
  if (failure_) return -1;
  errno = 0;
  if (std::fflush(file_) != 0) {
    fail();
    return -1;
  }
  return 0;
}

void StandardStream::fail() {
  failure_ = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

}  // namespace tinkery::dialogue
