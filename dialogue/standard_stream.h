// The process's own standard input and output as a console's streams.
// Only the entry point uses it; everything else takes the ConsoleInput and
// ConsoleOutput it is given.
#ifndef TINKERY_DIALOGUE_STANDARD_STREAM_H_
#define TINKERY_DIALOGUE_STANDARD_STREAM_H_

#include <cstdio>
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

}  // namespace tinkery::dialogue

#endif  // TINKERY_DIALOGUE_STANDARD_STREAM_H_
