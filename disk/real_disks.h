// What the two real disks share: the order of a folder's entries and the
// loop that reads a whole file. A room of disk/ that only its own sources
// include.
#ifndef TINKERY_DISK_REAL_DISKS_H_
#define TINKERY_DISK_REAL_DISKS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "disk/disk.h"

namespace tinkery::disk {

// The end of a list() that read `entries` and met `error`: after a failure
// none is given, else all of them in list()'s order.
inline std::error_code finishListing(std::error_code error, std::vector<Entry>& entries) {
  if (error) {
    entries.clear();
    return error;
  }
  sortByName(entries);
  return {};
}

#ifndef _WIN32
// The native text of joinedPath(folder, relative), made without splitting
// the path into its names.
std::string joinedText(const std::string& folder, std::string_view relative);
#endif

// Reads a whole file of `size` bytes (as its status told) into `bytes`, a
// std::string or a ReadBuffer: one byte more is asked for, so that the end
// is seen in the first call, and a file that grows meanwhile is read on to
// its new end, up to kReadLimit. `readSome(into, room, got)` reads at most
// `room` bytes and sets `got`, 0 at the end. On a failure `bytes` is empty.
template <typename Bytes, typename ReadSome>
std::error_code readWhole(std::uint64_t size, Bytes& bytes, ReadSome readSome) {
  if (size > kReadLimit) {
    bytes.clear();
    return std::make_error_code(std::errc::file_too_large);
  }
  // What `bytes` held is written over: only a string's bytes past its old
  // size are filled with zeros first, and a ReadBuffer's none.
  bytes.resize(static_cast<std::size_t>(size) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > kReadLimit) {
        bytes.clear();
        return std::make_error_code(std::errc::file_too_large);
      }
      bytes.resize(bytes.size() * 2);
    }
    std::size_t got = 0;
    if (const std::error_code error = readSome(bytes.data() + filled, bytes.size() - filled, got)) {
      bytes.clear();
      return error;
    }
    if (got == 0) break;
    filled += got;
  }
  bytes.resize(filled);
  return {};
}

// Whether a file of `size` bytes (as its status told) holds exactly
// `bytes`, read piece by piece with `readSome` as readWhole reads, and up to
// its end: a file that grew meanwhile does not.
template <typename ReadSome>
std::error_code compareWhole(std::uint64_t size, std::string_view bytes, bool& same,
                             ReadSome readSome) {
  same = false;
  if (size != bytes.size()) return {};
  // Never more than the file and one byte, and not filled with zeros.
  const std::size_t pieceSize = std::min(std::size_t{1} << 20, bytes.size() + 1);
  const std::unique_ptr<char[]> piece = std::make_unique_for_overwrite<char[]>(pieceSize);
  std::size_t compared = 0;
  for (;;) {
    std::size_t got = 0;
    if (const std::error_code error = readSome(piece.get(), pieceSize, got)) return error;
    if (got == 0) break;
    if (got > bytes.size() - compared ||
        bytes.compare(compared, got, std::string_view(piece.get(), got)) != 0) {
      return {};
    }
    compared += got;
  }
  same = compared == bytes.size();
  return {};
}

}  // namespace tinkery::disk

#endif  // TINKERY_DISK_REAL_DISKS_H_
