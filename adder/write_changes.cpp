#include <cerrno>
#include <cstdio>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "adder/adder.h"
#include "serverscripts/script_text.h"

namespace tinkery::adder {

namespace {

using serverscripts::FileChange;

// Where the bytes of `path` go: the file itself, or where its symbolic
// links lead, so that a link stays a link.
fs::path writtenPath(const fs::path& path) {
  fs::path at = path;
  std::error_code error;
  for (int hops = 0; hops < 40 && fs::is_symlink(at, error); ++hops) {
    const fs::path target = fs::read_symlink(at, error);
    if (error) break;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return at;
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

}  // namespace

bool writeChanges(const fs::path& scripts, const std::vector<FileChange>& changes,
                  std::ostream& diagnostics) {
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

  // Folders first; one that this run made goes again if the run fails.
  std::vector<fs::path> madeFolders;
  std::error_code error;
  auto undo = [&] {
    for (Step& step : steps) {
      if (step.written) fs::remove(step.temporary, error);
    }
    for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it) fs::remove(*it, error);
  };
  for (const Step& step : steps) {
    const fs::path folder = step.temporary.parent_path();
    if (fs::exists(folder, error)) continue;
    if (!fs::create_directory(folder, error)) {
      diagnostics << "tinkery-add: cannot create the folder of " << step.shown << ": "
                  << error.message() << "\ntinkery-add: nothing was changed\n";
      undo();
      return false;
    }
    madeFolders.push_back(folder);
  }

  // Every file's new bytes beside it; nothing is changed yet.
  for (Step& step : steps) {
    const std::string reason = writeFile(step.temporary, *step.bytes);
    step.written = reason.empty() || fs::is_regular_file(step.temporary, error);
    if (!reason.empty()) {
      diagnostics << "tinkery-add: cannot write " << step.shown << " (through "
                  << step.temporary.filename().string() << "): " << reason
                  << "\ntinkery-add: nothing was changed\n";
      undo();
      return false;
    }
    std::error_code noPermissions;
    const fs::file_status old = fs::status(step.target, noPermissions);
    if (!noPermissions && fs::exists(old)) {
      fs::permissions(step.temporary, old.permissions(), noPermissions);
    }
  }

  // The renames, each the one moment its file changes.
  std::vector<std::string> changed;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    fs::rename(steps[i].temporary, steps[i].target, error);
    if (!error) {
      steps[i].written = false;
      changed.push_back(steps[i].shown);
      continue;
    }
    std::vector<std::string> unchanged;
    for (std::size_t j = i; j < steps.size(); ++j) unchanged.push_back(steps[j].shown);
    diagnostics << "tinkery-add: cannot replace " << steps[i].shown << ": " << error.message()
                << "\n";
    if (changed.empty()) {
      diagnostics << "tinkery-add: nothing was changed\n";
    } else {
      diagnostics << "tinkery-add: changed before the fault: "
                  << serverscripts::joined(changed, ", ")
                  << "\ntinkery-add: left as they were: " << serverscripts::joined(unchanged, ", ")
                  << "\n";
    }
    for (std::size_t j = i; j < steps.size(); ++j) fs::remove(steps[j].temporary, error);
    return false;
  }
  return true;
}

}  // namespace tinkery::adder
