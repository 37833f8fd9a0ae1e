#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "disk/disk.h"

namespace tinkery::disk {

namespace {

class Category : public std::error_category {
 public:
  const char* name() const noexcept override { return "disk"; }
  std::string message(int value) const override {
    constexpr const char* kWords[] = {"Unknown error", "Not a regular file", "Is a symbolic link",
                                      "The file changed while it was read"};
    return kWords[value > 0 && value < 4 ? value : 0];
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

// The length of the UTF-8 sequence that `lead` begins; 0 when it begins
// none: a continuation byte, or the lead of a form too long or too large.
std::size_t sequenceLength(unsigned char lead) {
  return lead < 0x80   ? 1
         : lead < 0xC2 ? 0
         : lead < 0xE0 ? 2
         : lead < 0xF0 ? 3
         : lead < 0xF5 ? 4
                       : 0;
}

// Whether `text` is UTF-8: each code point in its shortest form, none a
// surrogate or past U+10FFFF.
bool isUtf8(std::string_view text) {
  constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = sequenceLength(lead);
    if (length == 0 || text.size() - at < length) return false;
    std::uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t next = at + 1; next < at + length; ++next) {
      const auto byte = static_cast<unsigned char>(text[next]);
      if ((byte & 0xC0) != 0x80) return false;
      point = (point << 6) | (byte & 0x3F);
    }
    if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    at += length;
  }
  return true;
}

}  // namespace

const std::error_category& category() {
  static const Category instance;
  return instance;
}

std::error_code make_error_code(Error error) { return {static_cast<int>(error), category()}; }

Result<RelPath> RelPath::of(std::string_view text) {
  const auto refused = [text](std::string_view why) {
    return Problem{std::make_error_code(std::errc::invalid_argument),
                   std::string(text) + " is no path below the folder: " + std::string(why)};
  };
  if (text.empty()) return refused("it is empty");
  if (text.front() == '/') return refused("it is absolute");
  if (!isUtf8(text)) return refused("it is no UTF-8");
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('/', at), text.size());
    const std::string_view name = text.substr(at, end - at);
    if (name.empty() || name == "." || name == "..") return refused("a name in it is not a name");
    if (name.find('\0') != std::string_view::npos) return refused("it holds a NUL");
#ifdef _WIN32
    if (name.find_first_of("\\:") != std::string_view::npos) return refused("a name holds \\ or :");
    if (isDeviceName(pathOfUtf8(name))) return refused("it names a device");
#endif
    at = end + 1;
  }
  return RelPath(std::string(text));
}

RelPath RelPath::parent() const {
  const std::size_t slash = text_.rfind('/');
  return slash == std::string::npos ? RelPath() : RelPath(text_.substr(0, slash));
}

std::string_view RelPath::name() const {
  const std::size_t slash = text_.rfind('/');
  return slash == std::string::npos ? std::string_view(text_)
                                    : std::string_view(text_).substr(slash + 1);
}

fs::path joinedPath(const fs::path& root, const RelPath& path) {
  return path.isRoot() ? root : joinedPath(root, std::string_view(path.text()));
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
  // Without a dot or colon, find_first_of gives npos and the whole name stays. "NUL .txt" becomes
  // "NUL ", then "NUL" once its space is gone.
  base = base.substr(0, base.find_first_of(".:"));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  // Only A to Z are lowered, so the bytes of other UTF-8 characters stay as they are and the
  // locale plays no part.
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
  // "com1" and "lpt9" pass here, "com0" does not; "com" alone and "com10" fall through to the
  // comparison below and are no devices.
  if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
  // A superscript digit takes two bytes in UTF-8, so the one-byte test above cannot catch it.
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

void sortByName(std::vector<Entry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if constexpr (std::is_same_v<fs::path::value_type, char>) {
      return a.name.native() < b.name.native();
    } else {
      return a.name.u8string() < b.name.u8string();
    }
  });
}

std::string utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

namespace {

// Reads a whole file of `size` bytes (as its status told) into `bytes`: one
// byte more is asked for, so that the end is seen in the first call, and a
// file that grows meanwhile is read on to its new end, up to kReadLimit.
std::error_code readWhole(std::uint64_t size, std::string& bytes, const PieceReader& readSome) {
  if (size > kReadLimit) return std::make_error_code(std::errc::file_too_large);
  bytes.resize(static_cast<std::size_t>(size) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > kReadLimit) return std::make_error_code(std::errc::file_too_large);
      bytes.resize(bytes.size() * 2);
    }
    std::size_t got = 0;
    if (const std::error_code error = readSome(bytes.data() + filled, bytes.size() - filled, got)) {
      return error;
    }
    if (got == 0) break;
    filled += got;
  }
  bytes.resize(filled);
  return {};
}

}  // namespace

Result<std::string> Disk::read(const fs::path& root, const RelPath& path) {
  Result<Opened> opened = openToRead(root, path);
  if (!opened) return opened.problem();
  std::string bytes;
  if (const std::error_code error = readWhole(opened->seen.size, bytes, opened->readSome)) {
    return error;
  }
  return bytes;
}

std::error_code Disk::readPieces(const fs::path& root, const RelPath& path, ReadBuffer& buffer,
                                 const PieceTaker& take) {
  buffer.clear();
  Result<Opened> opened = openToRead(root, path);
  if (!opened) return opened.error();
  return readPiecewise(opened->seen.size, buffer, opened->readSome, take);
}

// Compared piece by piece up to the file's end: a file that grew or shrank
// meanwhile does not hold them.
Result<Compared> Disk::holds(const fs::path& root, const RelPath& path, std::string_view bytes) {
  Result<Opened> opened = openToRead(root, path);
  if (!opened) return opened.problem();
  Compared compared{opened->seen.size == bytes.size(), opened->seen};
  if (!compared.same) return compared;
  ReadBuffer buffer;
  std::size_t at = 0;
  const std::error_code error =
      readPiecewise(opened->seen.size, buffer, opened->readSome, [&](std::string_view piece, bool) {
        compared.same = compared.same && piece.size() <= bytes.size() - at &&
                        bytes.compare(at, piece.size(), piece) == 0;
        at += piece.size();
        return piece.size();
      });
  if (error && error != Error::changedWhileRead) return error;
  compared.same = compared.same && !error;
  return compared;
}

std::error_code readPiecewise(std::uint64_t size, ReadBuffer& buffer, const PieceReader& readSome,
                              const PieceTaker& take) {
  buffer.clear();
  if (size > kReadLimit) return std::make_error_code(std::errc::file_too_large);
  std::uint64_t read = 0;
  std::size_t left = 0;  // the bytes at the front that `take` left
  std::size_t room = kReadPiece;
  for (bool atEnd = false; !atEnd;) {
    if (left == room) room *= 2;  // a line longer than the room
    buffer.resize(room);          // the bytes left are kept
    std::size_t got = 0;
    if (const std::error_code error = readSome(buffer.data() + left, room - left, got)) {
      buffer.clear();
      return error;
    }
    read += got;
    // The end is where the status put it, or where the file ends first.
    atEnd = got == 0 || read >= size;
    const std::size_t taken = take({buffer.data(), left + got}, atEnd);
    left += got - taken;
    std::memmove(buffer.data(), buffer.data() + taken, left);
  }
  // A file that ends there has no byte more.
  std::size_t more = 0;
  if (read == size) {
    if (const std::error_code error = readSome(buffer.data(), 1, more)) {
      buffer.clear();
      return error;
    }
  }
  buffer.clear();
  return read == size && more == 0 ? std::error_code() : make_error_code(Error::changedWhileRead);
}

void ReadBuffer::resize(std::size_t size) {
  if (size > roomSize_) {
    // 64 KiB to start with, which most script files fit in: pages that are
    // never touched cost nothing.
    const std::size_t grown = std::max({size, roomSize_ + roomSize_ / 2, std::size_t{1} << 16});
    // Not value-initialized: the new room is written before it is read.
    std::unique_ptr<char[]> room = std::make_unique_for_overwrite<char[]>(grown);
    if (size_ != 0) std::memcpy(room.get(), room_.get(), size_);
    room_ = std::move(room);
    roomSize_ = grown;
  }
  size_ = size;
}

Problem Disk::workAsOwnerOf(const fs::path&, std::string_view) { return {}; }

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
  std::replace(text.begin(), text.end(), '/', '\\');
  // The device forms "\\?\" and "\\.\", spelled with '/' too, which no one
  // types or pastes back: a drive's path and a share's are shown without
  // them. A path that only such a form names (a volume by its GUID,
  // "\\?\Volume{...}\") keeps it.
  if (text.size() > 4 && text.starts_with("\\\\") && (text[2] == '?' || text[2] == '.') &&
      text[3] == '\\') {
    const std::string_view rest = std::string_view(text).substr(4);
    const auto upper = [](char c) {
      return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    };
    if (rest.size() > 4 && upper(rest[0]) == 'U' && upper(rest[1]) == 'N' &&
        upper(rest[2]) == 'C' && rest[3] == '\\') {
      return "\\\\" + std::string(rest.substr(4));
    }
    if (rest.size() >= 2 && upper(rest[0]) >= 'A' && upper(rest[0]) <= 'Z' && rest[1] == ':') {
      return std::string(rest);
    }
  }
#endif
  return text;
}

fs::path pathOfUtf8(std::string_view text) {
  // The char8_t string tells fs::path that the text is UTF-8; a plain char string would be read in
  // the platform's own narrow encoding.
  return fs::path(std::u8string(text.begin(), text.end()));
}

fs::path joinedPath(const fs::path& folder, std::string_view relative) {
#ifdef _WIN32
  fs::path path = pathOfUtf8(relative);
  path.make_preferred();
  return folder / path;
#else
  // As folder / relative gives it, with the names split once: a separator
  // after a folder that ends with a name, and an absolute path alone.
  if (relative.starts_with('/')) return fs::path(std::string(relative));
  std::string text = folder.native();
  if (!text.empty() && text.back() != '/') text += '/';
  text += relative;
  return fs::path(std::move(text));
#endif
}

Rooted rootedOf(const fs::path& root, std::string_view relative) {
  std::string_view names = relative;
  while (names.size() > 1 && names.back() == '/') names.remove_suffix(1);
  if (Result<RelPath> path = RelPath::of(names)) return {root, std::move(*path)};
  return {joinedPath(root, relative), RelPath()};
}

}  // namespace tinkery::disk
