// What the fuzz targets share: a scratch folder that lives as long as the
// fuzzing process, whole-file bytes, a check that stops the process when a
// property breaks, and an input split into files on a memory disk.
#ifndef TINKERY_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define TINKERY_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "testing/memory_disk.h"

namespace tinkery::fuzzing {

namespace fs = std::filesystem;

// A folder made at the first call and removed when the process exits.
inline const fs::path& scratchFolder() {
  static const fs::path folder = [] {
    fs::path made =
        fs::temp_directory_path() / ("tinkery-fuzz-" + std::to_string(std::random_device{}()));
    fs::create_directories(made);
    std::atexit([] {
      std::error_code error;
      fs::remove_all(scratchFolder(), error);
    });
    return made;
  }();
  return folder;
}

inline std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Aborts, naming the property, unless it holds: the fuzzer keeps the input.
inline void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

// The folder `folder` in `memory`, with the input's parts, split at each NUL
// byte, as the files `names` in it, in order: an empty part is no file, and
// parts past the last name are left out.
inline void plantParts(disk::MemoryDisk& memory, const fs::path& folder,
                       std::span<const char* const> names, std::string_view input) {
  memory.addFolder(folder);
  for (const char* name : names) {
    const std::size_t end = std::min(input.find('\0'), input.size());
    if (end > 0) memory.addFile(folder / name, input.substr(0, end));
    if (end == input.size()) break;
    input.remove_prefix(end + 1);
  }
}

}  // namespace tinkery::fuzzing

#endif  // TINKERY_TESTS_FUZZ_FUZZ_SUPPORT_H_
