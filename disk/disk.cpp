#include <string>
#include <string_view>

#include "disk/disk.h"

namespace tinkery::disk {

namespace {

class Category : public std::error_category {
 public:
  const char* name() const noexcept override { return "disk"; }
  std::string message(int value) const override {
    switch (static_cast<Error>(value)) {
      case Error::notRegularFile:
        return "Not a regular file";
      case Error::isLink:
        return "Is a symbolic link";
    }
    return "Unknown error";
  }
};

}  // namespace

const std::error_category& category() {
  static const Category instance;
  return instance;
}

std::error_code make_error_code(Error error) { return {static_cast<int>(error), category()}; }

std::string utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path pathOfUtf8(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

}  // namespace tinkery::disk
