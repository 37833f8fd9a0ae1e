#include "tests/support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <system_error>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "app/app.h"

namespace tinkery::testing {

ScratchDir::ScratchDir() {
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0;; ++attempt) {
    fs::path candidate =
        base / ("tinkery-test-" + std::to_string(std::random_device{}()) + "-" +
                std::to_string(attempt));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = fs::canonical(candidate);
      return;
    }
  }
}

ScratchDir::~ScratchDir() {
  std::error_code error;
  fs::remove_all(path_, error);
}

std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::map<std::string, std::string> snapshot(const fs::path& directory) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name] = "<dir>";
    } else {
      entries[name] = readBytes(entry.path());
    }
  }
  return entries;
}

void expectFolder(const fs::path& directory, const std::map<std::string, std::string>& expected) {
  const auto actual = snapshot(directory);
  for (const auto& [name, bytes] : expected) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(actual.count(name)) << "missing";
    EXPECT_TRUE(sameBytes(bytes, actual.at(name)));
  }
  for (const auto& [name, bytes] : actual) {
    EXPECT_TRUE(expected.count(name)) << "unexpected file " << name;
  }
}

RunResult runInProcess(const fs::path& directory, std::string_view answers) {
  std::istringstream in{std::string(answers)};
  std::ostringstream out;
  std::ostringstream err;
  const int status = app::runTinkery(in, out, err, directory);
  return {status, out.str(), err.str()};
}

RunResult runBinary(const fs::path& directory, std::string_view answers) {
  // The answers and the captured output live outside the run's directory,
  // so that every file in it is one the tool made.
  ScratchDir io;
  writeBytes(io / "answers", answers);
#ifdef _WIN32
  const std::string changeDirectory = "cd /d \"";
#else
  const std::string changeDirectory = "cd \"";
#endif
  const std::string command = changeDirectory + directory.string() + "\" && \"" TINKERY_BINARY
                              "\" < \"" + (io / "answers").string() + "\" > \"" +
                              (io / "out").string() + "\" 2> \"" + (io / "err").string() + "\"";
  const int raw = std::system(command.c_str());
#ifdef _WIN32
  return {raw, fromConsole(readBytes(io / "out")), fromConsole(readBytes(io / "err"))};
#else
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return {status, readBytes(io / "out"), readBytes(io / "err")};
#endif
}

std::string fromConsole(std::string_view bytes) {
#ifdef _WIN32
  // The Windows console's line end is CR LF; every line must have it.
  std::string lines;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "a bare LF on the console at " << i;
      if (!lines.empty() && lines.back() == '\r') lines.pop_back();
    }
    lines += bytes[i];
  }
  return lines;
#else
  return std::string(bytes);
#endif
}

fs::path goldenDir(std::string_view name) { return fs::path(TINKERY_GOLDEN_DIR) / name; }

std::string visible(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (byte < 0x20 || byte >= 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    } else {
      shown += c;
    }
  }
  return shown;
}

::testing::AssertionResult sameBytes(std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  const std::size_t lineStart = expected.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = lineStart == std::string_view::npos || at == 0 ? 0 : lineStart + 1;
  const auto lineNumber = 1 + std::count(expected.begin(), expected.begin() + static_cast<long>(from), '\n');
  auto excerpt = [from](std::string_view bytes) {
    return visible(bytes.substr(std::min(from, bytes.size()), 120));
  };
  return ::testing::AssertionFailure()
         << "bytes differ at offset " << at << ", line " << lineNumber << " (sizes "
         << expected.size() << " and " << actual.size() << ")\n  expected: "
         << excerpt(expected) << "\n  actual:   " << excerpt(actual);
}

std::vector<std::string> crlfLines(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find("\r\n");
    if (end == std::string_view::npos) {
      lines.emplace_back(bytes);
      break;
    }
    lines.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 2);
  }
  return lines;
}

std::string Section::value(std::string_view key) const {
  const std::string prefix = std::string(key) + "=";
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  return "";
}

std::vector<Section> sections(std::string_view bytes) {
  std::vector<Section> found;
  for (const std::string& line : crlfLines(bytes)) {
    if (!line.empty() && line.front() == '[' && line.back() == ']') {
      const std::size_t space = line.find(' ');
      found.push_back({line.substr(1, space - 1), line.substr(space + 1, line.size() - space - 2), {}});
    } else if (!found.empty()) {
      found.back().lines.push_back(line);
    }
  }
  return found;
}

}  // namespace tinkery::testing
