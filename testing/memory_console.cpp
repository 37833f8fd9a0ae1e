/*
 * Plays back held answers and collects shown text; a planted offset turns into a failure that
 * lasts, so later reads and flushes fail too.
 */
#include "testing/memory_console.h"

namespace tinkery::dialogue {

int MemoryInput::peek() {
  if (failure_) return kEndOfInput;
  if (at_ == failAt_) {
    failure_ = reason_;
    return kEndOfInput;
  }
  return at_ < bytes_.size() ? static_cast<unsigned char>(bytes_[at_]) : kEndOfInput;
}

bool MemoryOutput::write(std::string_view bytes) {
  if (failure_) return false;
  pending_.append(bytes);
  return true;
}

bool MemoryOutput::flush() {
  if (failure_) return false;
  // With 4 bytes delivered, 5 pending and failAt_ 6, two more get out.
  if (failAt_ != std::string::npos && text_.size() + pending_.size() > failAt_) {
    text_.append(pending_, 0, failAt_ - text_.size());
    pending_.clear();
    failure_ = reason_;
    return false;
  }
  text_ += pending_;
  pending_.clear();
  return true;
}

}  // namespace tinkery::dialogue
