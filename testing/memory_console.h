// Console streams held in memory, for the tests and the fuzz targets: the
// answers of a run, and the dialogue it shows, each of which can fail at a
// chosen byte as a connection reset or a full disk would.
#ifndef TINKERY_TESTING_MEMORY_CONSOLE_H_
#define TINKERY_TESTING_MEMORY_CONSOLE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "dialogue/dialogue.h"

namespace tinkery::dialogue {

// Answers held in memory. When `failAt` is given, the read of the byte at
// that offset fails with `reason`, as a connection reset would.
class MemoryInput final : public ConsoleInput {
 public:
  explicit MemoryInput(std::string bytes) : bytes_(std::move(bytes)) {}
  MemoryInput(std::string bytes, std::size_t failAt, std::error_code reason)
      : bytes_(std::move(bytes)), failAt_(failAt), reason_(reason) {}

  int peek() override;
  char take() override { return bytes_[at_++]; }
  std::error_code failure() const override { return failure_; }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
  std::size_t failAt_ = std::string::npos;
  std::error_code reason_;
  std::error_code failure_;
};

// The dialogue held in memory. Written bytes wait until a flush, as in a
// buffered stream. When `failAt` is given, the flush that would carry the
// byte at that offset delivers the bytes before it and fails with `reason`.
class MemoryOutput final : public ConsoleOutput {
 public:
  MemoryOutput() = default;
  MemoryOutput(std::size_t failAt, std::error_code reason) : failAt_(failAt), reason_(reason) {}

  bool write(std::string_view bytes) override;
  bool flush() override;
  std::error_code failure() const override { return failure_; }

  // Every byte delivered by a flush.
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string pending_;
  std::size_t failAt_ = std::string::npos;
  std::error_code reason_;
  std::error_code failure_;
};

}  // namespace tinkery::dialogue

#endif  // TINKERY_TESTING_MEMORY_CONSOLE_H_
