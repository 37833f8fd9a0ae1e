#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk.h"

#include "disk/real_disks.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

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

// Refusals whose words are made when they happen, such as a device name's.
// An error code holds a number, not the words: each text is kept here once,
// and its code is its place.
class Worded : public std::error_category {
 public:
  Worded(const char* name, std::errc condition) : name_(name), condition_(condition) {}
  const char* name() const noexcept override { return name_; }
  std::string message(int value) const override {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto at = static_cast<std::size_t>(value) - 1;
    return value > 0 && at < texts_.size() ? texts_[at] : std::string(name_);
  }
  std::error_condition default_error_condition(int) const noexcept override { return condition_; }
  std::error_code codeOf(const std::string& text) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto found = std::find(texts_.begin(), texts_.end(), text);
    if (found != texts_.end()) return {static_cast<int>(found - texts_.begin()) + 1, *this};
    texts_.push_back(text);
    return {static_cast<int>(texts_.size()), *this};
  }

 private:
  const char* name_;
  std::errc condition_;
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

Worded& deviceNames() {
  static Worded instance("device name", std::errc::invalid_argument);
  return instance;
}

Worded& foreignLinks() {
  static Worded instance("foreign link", std::errc::too_many_symbolic_link_levels);
  return instance;
}

// The names of `path` made full and lexically normal, without the empty one
// that a trailing separator gives.
std::vector<fs::path> namesOf(const Disk& disk, const fs::path& path) {
  const fs::path normal = disk.fullPath(path).lexically_normal();
  std::vector<fs::path> names(normal.begin(), normal.end());
  if (!names.empty() && names.back().empty()) names.pop_back();
  return names;
}

bool sameName(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
#else
  return a == b;
#endif
}

}  // namespace

const std::error_category& category() {
  static const Category instance;
  return instance;
}

std::error_code make_error_code(Error error) { return {static_cast<int>(error), category()}; }

fs::path pathBelow(const Disk& disk, const fs::path& root, const fs::path& path) {
  if (root.empty() || path.empty()) return {};
  const std::vector<fs::path> rootNames = namesOf(disk, root);
  const std::vector<fs::path> names = namesOf(disk, path);
  if (names.size() <= rootNames.size() ||
      !std::equal(rootNames.begin(), rootNames.end(), names.begin(), sameName)) {
    return {};
  }
  fs::path below;
  for (std::size_t name = rootNames.size(); name < names.size(); ++name) below /= names[name];
  return below;
}

std::error_code deviceNameError(const fs::path& name) {
  return deviceNames().codeOf(utf8Of(name) + " is a device name on Windows");
}

std::error_code foreignLinkError(std::uint64_t owner, std::uint64_t account) {
  return foreignLinks().codeOf("it is a symbolic link of " + accountName(owner) +
                               "'s, and only links of " + accountName(account) +
                               "'s own or root's are followed");
}

// As Windows tells them: the part before the first dot (or colon), without
// the spaces that end it, is a device's name in any case. "COM¹" to "COM³"
// are ports too.
bool isDeviceName(const fs::path& name) {
  std::string base = utf8Of(name);
  base = base.substr(0, base.find_first_of(".:"));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  std::transform(base.begin(), base.end(), base.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  if (base == "con" || base == "prn" || base == "aux" || base == "nul" || base == "conin$" ||
      base == "conout$") {
    return true;
  }
  const std::string_view port(base);
  if (!port.starts_with("com") && !port.starts_with("lpt")) return false;
  const std::string_view number = port.substr(3);
  if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::string utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::error_code Disk::listBelow(const fs::path& folder, std::string_view relative,
                                std::vector<Entry>& entries) {
  return list(joinedPath(folder, relative), entries);
}

std::error_code Disk::readBelow(const fs::path& folder, std::string_view relative,
                                std::string& bytes) {
  return read(joinedPath(folder, relative), bytes);
}

Problem Disk::workAsOwnerOf(const fs::path&, std::string_view) { return {}; }

std::error_code Disk::holds(const fs::path& path, std::string_view bytes, bool& same,
                            Status& seen) {
  same = false;
  std::string found;
  if (const std::error_code error = read(path, found)) return error;
  if (const std::error_code error = status(path, true, seen)) return error;
  same = found == bytes;
  return {};
}

std::string cannot(std::string_view verb, std::string_view what, std::string_view reason) {
  std::string text = "cannot ";
  text.append(verb).append(" ").append(what).append(": ").append(reason);
  return text;
}

std::string cannot(std::string_view verb, std::string_view what, std::error_code error) {
  return cannot(verb, what, error.message());
}

Problem problemOf(std::string_view verb, std::string_view what, std::error_code error) {
  return {error, cannot(verb, what, error)};
}

std::string shownOf(const fs::path& path) {
  std::string text = utf8Of(path);
#ifdef _WIN32
  if (text.starts_with("\\\\?\\UNC\\")) return "\\\\" + text.substr(8);
  if (text.starts_with("\\\\?\\")) return text.substr(4);
#endif
  return text;
}

fs::path pathOfUtf8(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

fs::path joinedPath(const fs::path& folder, std::string_view relative) {
#ifdef _WIN32
  fs::path path = pathOfUtf8(relative);
  path.make_preferred();
  return folder / path;
#else
  return fs::path(joinedText(folder.native(), relative));
#endif
}

#ifndef _WIN32
std::string joinedText(const std::string& folder, std::string_view relative) {
  // As folder / relative gives it, with the names split once: a separator
  // after a folder that ends with a name, and an absolute path alone.
  if (relative.starts_with('/')) return std::string(relative);
  std::string text = folder;
  if (!text.empty() && text.back() != '/') text += '/';
  text += relative;
  return text;
}
#endif

}  // namespace tinkery::disk
