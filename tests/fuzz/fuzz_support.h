// What both fuzz targets need: a scratch folder that lives as long as the
// fuzzing process, and whole-file bytes.
#ifndef TINKERY_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define TINKERY_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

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

}  // namespace tinkery::fuzzing

#endif  // TINKERY_TESTS_FUZZ_FUZZ_SUPPORT_H_
