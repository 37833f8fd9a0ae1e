// Reading the files of a scripts folder and of a set: whole, as bytes.
//
// A FileReader reads file after file into one buffer that only grows, for
// the scan of a whole tree; readWholeFile copies one file out. Neither
// writes, nor changes a line end.
#ifndef TINKERY_SERVERSCRIPTS_FILES_H_
#define TINKERY_SERVERSCRIPTS_FILES_H_

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tinkery::serverscripts {

namespace fs = std::filesystem;

// Reads files whole into one buffer that only grows: no stat, no stdio
// buffer, no zero fill, a few large reads per file.
class FileReader {
 public:
  // The bytes of `file`, valid until the next call; nothing and the reason
  // ("No such file or directory") on failure.
  std::optional<std::string_view> read(const fs::path& file, std::string& reason);

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 16;
  std::vector<char> buffer_;
};

// Reads the whole of `file` into `bytes`. On failure gives false and the
// reason.
bool readWholeFile(const fs::path& file, std::string& bytes, std::string& reason);

// Why `path` is no folder to read ("No such file or directory", "Not a
// directory"), or "" when it is one.
std::string notAFolder(const fs::path& path);

// A *.scp name, without case.
bool isScriptName(const fs::path& name);

// The *.scp files directly in `folder`, in name order (without case, then
// as written).
std::vector<fs::path> scriptsIn(const fs::path& folder);

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERSCRIPTS_FILES_H_
