// The process's own standard input and output as a console's streams.
// Only the entry point uses it; everything else takes the ConsoleInput and
// ConsoleOutput it is given.
#ifndef TINKERY_DIALOGUE_STANDARD_STREAM_H_
#define TINKERY_DIALOGUE_STANDARD_STREAM_H_

#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string_view>
#include <system_error>

#include "dialogue/dialogue.h"

namespace tinkery::dialogue {

// A C stream (stdin or stdout) that keeps the reason of its first failed
// read or write. Reads take one byte at a time from the C stream, so an
// answer is seen as soon as its line arrives; writes go through the C
// stream's buffer and reach the system when it is flushed. After a failure
// every later byte is dropped.
class StandardStream final : public ConsoleInput, public ConsoleOutput {
 public:
  explicit StandardStream(std::FILE* file) : file_(file) {}
  StandardStream(const StandardStream&) = delete;
  StandardStream& operator=(const StandardStream&) = delete;

  int peek() override;
  char take() override;
  bool write(std::string_view bytes) override;
  bool flush() override;
  std::error_code failure() const override { return failure_; }

 private:
  static constexpr int kNothingPeeked = -2;

  void fail();

  std::FILE* file_;
  std::error_code failure_;
  int peeked_ = kNothingPeeked;  // the byte peek read and take has not taken
};

// A std::streambuf that writes through a ConsoleOutput, for a program that
// writes a std::ostream (tinkery-add): a write that fails fails the stream,
// and failureOf() tells why. It keeps no bytes itself: the output buffers
// them.
class OutputBuffer final : public std::streambuf {
 public:
  explicit OutputBuffer(ConsoleOutput& output) : output_(output) {}
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  std::error_code failure() const { return output_.failure(); }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  int sync() override;

 private:
  ConsoleOutput& output_;
};

// Why the writes of `stream` failed, where its buffer is an OutputBuffer;
// empty when none failed or the stream keeps no reason.
std::error_code failureOf(const std::ostream& stream);

}  // namespace tinkery::dialogue

#endif  // TINKERY_DIALOGUE_STANDARD_STREAM_H_
