#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "adder/adder.h"

namespace tinkery::adder {

namespace {

using serverscripts::FileChange;

// Where the bytes of `path` go: the file itself, or where its symbolic
// links lead, so that a link stays a link. A link that leads nowhere is
// replaced as a file would be; the plan has read every file it changes.
fs::path writtenPath(const fs::path& path) {
  std::error_code error;
  if (!fs::is_symlink(path, error)) return path;
  fs::path target = fs::canonical(path, error);
  return error ? path : target;
}

// Creates or empties `path` and writes `bytes` into it; on failure, the reason.
std::string writeFile(const fs::path& path, const std::string& bytes) {
#ifdef _WIN32
  std::FILE* out = _wfopen(path.c_str(), L"wb");
#else
  std::FILE* out = std::fopen(path.c_str(), "wb");
#endif
  if (out == nullptr) return std::generic_category().message(errno);
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
  const int writeError = errno;
  const bool closed = std::fclose(out) == 0;
  if (!written) return std::generic_category().message(writeError);
  if (!closed) return std::generic_category().message(errno);
  return "";
}

// One file to put in place: its bytes, first in `temporary`, then renamed.
struct Step {
  std::string shown;  // as the messages name it
  fs::path target;
  fs::path temporary;
  const std::string* bytes;
  bool written = false;
};

// The files to put in place, in order: each change's .orig copy first.
std::vector<Step> stepsOf(const fs::path& scripts, const std::vector<FileChange>& changes) {
  std::vector<Step> steps;
  for (const FileChange& change : changes) {
    const fs::path path = scripts / fs::path(change.relative);
    if (change.keepOriginal) {
      const fs::path original = scripts / fs::path(change.relative + ".orig");
      steps.push_back({change.relative + ".orig", original, {}, &change.before});
    }
    steps.push_back({change.relative, writtenPath(path), {}, &change.after});
  }
  for (Step& step : steps) {
    step.temporary = step.target;
    step.temporary += ".tinkery-add-new";
  }
  return steps;
}

}  // namespace

WriteResult writeChanges(const fs::path& scripts, const std::vector<FileChange>& changes) {
  WriteResult result;
  std::vector<Step> steps = stepsOf(scripts, changes);

  // Folders first; one that this run made goes again if the run fails.
  std::vector<fs::path> madeFolders;
  std::error_code error;
  auto fail = [&](WriteResult::Failed failed, const Step& step, std::string reason) {
    for (Step& each : steps) {
      if (each.written) fs::remove(each.temporary, error);
    }
    for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it) fs::remove(*it, error);
    result.failed = failed;
    result.file = step.shown;
    result.reason = std::move(reason);
    return result;
  };
  for (const Step& step : steps) {
    const fs::path folder = step.temporary.parent_path();
    if (fs::exists(folder, error)) continue;
    if (!fs::create_directory(folder, error)) {
      return fail(WriteResult::Failed::createFolder, step, error.message());
    }
    madeFolders.push_back(folder);
  }

  // Every file's new bytes beside it; nothing is changed yet.
  for (Step& step : steps) {
    std::string reason = writeFile(step.temporary, *step.bytes);
    step.written = reason.empty() || fs::is_regular_file(step.temporary, error);
    if (!reason.empty()) {
      result.temporary = step.temporary.filename().string();
      return fail(WriteResult::Failed::writeFile, step, std::move(reason));
    }
    std::error_code noPermissions;
    const fs::file_status old = fs::status(step.target, noPermissions);
    if (!noPermissions && fs::exists(old)) {
      fs::permissions(step.temporary, old.permissions(), noPermissions);
    }
  }

  // The renames, each the one moment its file changes.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    fs::rename(steps[i].temporary, steps[i].target, error);
    if (!error) {
      result.changed.push_back(steps[i].shown);
      continue;
    }
    result.failed = WriteResult::Failed::replaceFile;
    result.file = steps[i].shown;
    result.reason = error.message();
    for (std::size_t j = i; j < steps.size(); ++j) {
      result.unchanged.push_back(steps[j].shown);
      fs::remove(steps[j].temporary, error);
    }
    return result;
  }
  return result;
}

}  // namespace tinkery::adder
