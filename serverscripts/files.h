// Reading the files of a scripts folder and of a set: whole, as bytes.
//
// Every read goes through a disk::Disk: the platform's own, or a tree in
// memory in the tests. A FileReader reads file after file into one buffer
// that only grows, for the scan of a whole tree; readWholeFile reads one
// file. Neither writes, nor changes a line end.
#ifndef TINKERY_SERVERSCRIPTS_FILES_H_
#define TINKERY_SERVERSCRIPTS_FILES_H_

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk.h"

namespace tinkery::serverscripts {

namespace fs = std::filesystem;

// Reads files whole, through `disk`, into one buffer that only grows.
class FileReader {
 public:
  explicit FileReader(disk::Disk& disk) : disk_(disk) {}
  // The bytes of `file`, valid until the next call; nothing and the reason
  // ("No such file or directory") on failure.
  std::optional<std::string_view> read(const fs::path& file, std::string& reason);

 private:
  disk::Disk& disk_;
  std::string buffer_;
};

// Reads the whole of `file` into `bytes`. On failure gives false and the
// reason: a folder, a FIFO or a device is no file to read.
bool readWholeFile(disk::Disk& disk, const fs::path& file, std::string& bytes, std::string& reason);

// Why `path` is no folder to read ("No such file or directory", "Not a
// directory"), or "" when it is one.
std::string notAFolder(disk::Disk& disk, const fs::path& path);

// A *.scp name, without case.
bool isScriptName(const fs::path& name);

// The *.scp files directly in `folder`, in name order (without case, then
// as written). A folder that cannot be listed gives its error, never an
// empty list.
std::error_code scriptsIn(disk::Disk& disk, const fs::path& folder, std::vector<fs::path>& names);

// Whether a folder's error means that there is no such folder.
bool isNoFolder(std::error_code error);

// Whether `path` leads to a regular file; false with the reason when that
// cannot be told.
bool isFile(disk::Disk& disk, const fs::path& path, std::string& reason);

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERSCRIPTS_FILES_H_
