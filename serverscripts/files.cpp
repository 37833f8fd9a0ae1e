#include "serverscripts/files.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "serverscripts/script_text.h"

namespace tinkery::serverscripts {

std::optional<std::string_view> FileReader::read(const fs::path& file, std::string& reason) {
  if (const std::error_code error = disk_.read(file, buffer_)) {
    reason = error.message();
    return std::nullopt;
  }
  return std::string_view(buffer_);
}

bool readWholeFile(disk::Disk& disk, const fs::path& file, std::string& bytes,
                   std::string& reason) {
  if (const std::error_code error = disk.read(file, bytes)) {
    reason = error.message();
    return false;
  }
  return true;
}

std::string notAFolder(disk::Disk& disk, const fs::path& path) {
  disk::Status status;
  if (const std::error_code error = disk.status(path, true, status)) return error.message();
  if (status.kind == disk::Kind::missing) return "No such file or directory";
  return status.kind == disk::Kind::folder ? "" : "Not a directory";
}

bool isScriptName(const fs::path& name) {
  return equalsIgnoringCase(name.extension().string(), ".scp");
}

std::error_code scriptsIn(disk::Disk& disk, const fs::path& folder, std::vector<fs::path>& names) {
  names.clear();
  std::vector<disk::Entry> entries;
  if (const std::error_code error = disk.list(folder, entries)) return error;
  std::vector<std::pair<std::string, fs::path>> found;  // lower-case name, name
  for (disk::Entry& entry : entries) {
    if (!isScriptName(entry.name)) continue;
    // The entry's kind comes with the listing; only a link costs a look.
    disk::Status status{entry.kind, {}, 0};
    if (entry.kind == disk::Kind::link) {
      if (const std::error_code error = disk.status(folder / entry.name, true, status)) {
        return error;
      }
    }
    if (status.kind == disk::Kind::file) {
      found.emplace_back(lowered(entry.name.string()), std::move(entry.name));
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.string() < b.second.string();
  });
  names.reserve(found.size());
  for (auto& [key, name] : found) names.push_back(std::move(name));
  return {};
}

bool isNoFolder(std::error_code error) {
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

bool isFile(disk::Disk& disk, const fs::path& path, std::string& reason) {
  disk::Status status;
  if (const std::error_code error = disk.status(path, true, status)) {
    reason = error.message();
    return false;
  }
  return status.kind == disk::Kind::file;
}

}  // namespace tinkery::serverscripts
