#include "serverscripts/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "serverscripts/script_text.h"

namespace tinkery::serverscripts {

std::optional<std::string_view> FileReader::read(const fs::path& file, std::string& reason) {
  std::size_t filled = 0;
#ifdef _WIN32
  std::FILE* in = _wfopen(file.c_str(), L"rb");
  if (in == nullptr) {
    reason = std::generic_category().message(errno);
    return std::nullopt;
  }
  std::setvbuf(in, nullptr, _IONBF, 0);
  for (;;) {
    if (buffer_.size() - filled < kBlock) buffer_.resize(filled + 4 * kBlock);
    const std::size_t got = std::fread(buffer_.data() + filled, 1, buffer_.size() - filled, in);
    filled += got;
    if (got == 0) break;
  }
  const bool failed = std::ferror(in) != 0;
  const int readError = errno;
  std::fclose(in);
#else
  // A regular file reads short only at its end: one read(2) for most.
  const int in = ::open(file.c_str(), O_RDONLY);
  if (in < 0) {
    reason = std::generic_category().message(errno);
    return std::nullopt;
  }
  bool failed = false;
  int readError = 0;
  for (;;) {
    if (buffer_.size() - filled < kBlock) buffer_.resize(filled + 4 * kBlock);
    const std::size_t room = buffer_.size() - filled;
    const ssize_t got = ::read(in, buffer_.data() + filled, room);
    if (got < 0) {
      if (errno == EINTR) continue;
      failed = true;
      readError = errno;
      break;
    }
    filled += static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < room) break;
  }
  ::close(in);
#endif
  if (failed) {
    reason = std::generic_category().message(readError);
    return std::nullopt;
  }
  return std::string_view(buffer_.data(), filled);
}

bool readWholeFile(const fs::path& file, std::string& bytes, std::string& reason) {
  FileReader reader;
  const std::optional<std::string_view> read = reader.read(file, reason);
  if (!read) return false;
  bytes.assign(*read);
  return true;
}

std::string notAFolder(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return "No such file or directory";
  if (error) return error.message();
  return fs::is_directory(status) ? "" : "Not a directory";
}

bool isScriptName(const fs::path& name) {
  return equalsIgnoringCase(name.extension().string(), ".scp");
}

std::vector<fs::path> scriptsIn(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::path>> found;  // lower-case name, name
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    fs::path name = it->path().filename();
    std::error_code typeError;
    // The entry's type comes with the listing; only a link costs a stat.
    if (isScriptName(name) && it->is_regular_file(typeError)) {
      found.emplace_back(lowered(name.string()), std::move(name));
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.string() < b.second.string();
  });
  std::vector<fs::path> names;
  names.reserve(found.size());
  for (auto& [key, name] : found) names.push_back(std::move(name));
  return names;
}

}  // namespace tinkery::serverscripts
