#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "commit/work.h"

namespace tinkery::commit {

namespace {

// The journal is a few lines of text. Each path is its UTF-8 bytes behind
// their count, "12:/srv/a b.scp", so that any name, spaces and line ends
// included, reads back as it was written. The last line, "end", shows that
// nothing was cut.
//   tinkery-add journal 1
//   rename 32:/srv/scripts/a.scp.tinkery-add-new 19:/srv/scripts/a.scp
//   remove 23:/srv/scripts/tinkery/b.scp
//   rmdir 20:/srv/scripts/tinkery
//   end
constexpr std::string_view kFirstLine = "tinkery-add journal 1\n";
constexpr std::string_view kLastLine = "end\n";

constexpr std::string_view wordOf(Action::Kind kind) {
  switch (kind) {
    case Action::Kind::rename:
      return "rename";
    case Action::Kind::remove:
      return "remove";
    case Action::Kind::removeFolder:
      return "rmdir";
  }
  return "";
}

void appendPath(std::string& text, const fs::path& path) {
  const std::string bytes = disk::utf8Of(path);
  text += ' ';
  text += std::to_string(bytes.size());
  text += ':';
  text += bytes;
}

// Reads " <count>:<bytes>" at `at`; moves `at` past it.
std::optional<fs::path> takePath(std::string_view text, std::size_t& at) {
  if (at >= text.size() || text[at] != ' ') return std::nullopt;
  ++at;
  std::size_t count = 0;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), count);
  if (error != std::errc() || end == text.data() + text.size() || *end != ':') {
    return std::nullopt;
  }
  at = static_cast<std::size_t>(end - text.data()) + 1;
  if (count > text.size() - at) return std::nullopt;
  const std::string_view bytes = text.substr(at, count);
  at += count;
  return disk::pathOfUtf8(bytes);
}

}  // namespace

std::string journalBytes(const std::vector<Action>& actions) {
  std::string text(kFirstLine);
  for (const Action& action : actions) {
    text += wordOf(action.kind);
    appendPath(text, action.path);
    if (action.kind == Action::Kind::rename) appendPath(text, action.to);
    text += '\n';
  }
  text += kLastLine;
  return text;
}

std::optional<std::vector<Action>> parseJournal(std::string_view bytes) {
  if (!bytes.starts_with(kFirstLine)) return std::nullopt;
  std::vector<Action> actions;
  std::size_t at = kFirstLine.size();
  while (at < bytes.size()) {
    if (bytes.substr(at) == kLastLine) return actions;
    const std::size_t space = bytes.find(' ', at);
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view word = bytes.substr(at, space - at);
    at = space;
    Action action{Action::Kind::remove, {}, {}};
    if (word == wordOf(Action::Kind::rename)) {
      action.kind = Action::Kind::rename;
    } else if (word == wordOf(Action::Kind::removeFolder)) {
      action.kind = Action::Kind::removeFolder;
    } else if (word != wordOf(Action::Kind::remove)) {
      return std::nullopt;
    }
    std::optional<fs::path> path = takePath(bytes, at);
    if (!path) return std::nullopt;
    action.path = std::move(*path);
    if (action.kind == Action::Kind::rename) {
      std::optional<fs::path> to = takePath(bytes, at);
      if (!to) return std::nullopt;
      action.to = std::move(*to);
    }
    if (at >= bytes.size() || bytes[at] != '\n') return std::nullopt;
    ++at;
    actions.push_back(std::move(action));
  }
  return std::nullopt;  // no last line: cut
}

std::error_code writeNewFile(disk::Disk& disk, const fs::path& path, std::string_view bytes,
                             const fs::path* like, bool& made) {
  std::unique_ptr<disk::File> file;
  std::error_code error = disk.createNew(path, file);
  if (error) return error;
  made = true;
  if (like != nullptr) error = file->keepOwnerAndMode(*like);
  if (!error && !(error = file->write(bytes)) && !(error = file->sync())) error = file->close();
  return error;
}

std::string writeJournal(disk::Disk& disk, const fs::path& scripts,
                         const std::vector<Action>& actions) {
  const fs::path journal = scripts / kJournalName;
  // The next run may start in another folder, so the journal names every
  // file from a root: a path without one is joined to this run's folder as
  // it stands, with nothing in it resolved or made shorter.
  std::error_code noFolder;
  const fs::path here = fs::current_path(noFolder);
  if (noFolder) {
    return "cannot write the journal " + disk::utf8Of(journal) + ": " + noFolder.message();
  }
  std::vector<Action> anchored = actions;
  for (Action& action : anchored) {
    if (!action.path.has_root_directory()) action.path = here / action.path;
    if (!action.to.has_root_directory() && !action.to.empty()) action.to = here / action.to;
  }
  fs::path next = journal;
  next += kNewSuffix;
  // A journal's own temporary can only be left by a stopped run of ours,
  // under the lock that this run holds.
  disk::Status status;
  if (const std::error_code error = disk.status(next, false, status)) {
    return "cannot write " + disk::utf8Of(next) + ": " + error.message();
  }
  if (status.kind != disk::Kind::missing) {
    if (const std::error_code error = disk.remove(next)) {
      return "cannot remove " + disk::utf8Of(next) + ": " + error.message();
    }
  }
  bool made = false;  // not needed: the temporary is removed on any failure
  std::error_code error = writeNewFile(disk, next, journalBytes(anchored), nullptr, made);
  if (error) {
    disk.remove(next);
    return "cannot write the journal " + disk::utf8Of(journal) + ": " + error.message();
  }
  if ((error = disk.rename(next, journal)) || (error = disk.syncFolder(scripts))) {
    disk.remove(next);
    return "cannot write the journal " + disk::utf8Of(journal) + ": " + error.message();
  }
  return "";
}

std::string removeJournal(disk::Disk& disk, const fs::path& scripts, bool sync) {
  const fs::path journal = scripts / kJournalName;
  if (const std::error_code error = disk.remove(journal)) {
    return "cannot remove " + disk::utf8Of(journal) + ": " + error.message();
  }
  if (!sync) return "";
  if (const std::error_code error = disk.syncFolder(scripts)) {
    return "cannot sync the folder " + disk::utf8Of(scripts) + ": " + error.message();
  }
  return "";
}

std::vector<fs::path> foldersOf(const std::vector<fs::path>& paths) {
  std::vector<fs::path> folders;
  folders.reserve(paths.size());
  for (const fs::path& path : paths) folders.push_back(path.parent_path());
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

std::vector<std::string> carryOut(disk::Disk& disk, const std::vector<Action>& actions,
                                  int& renamed, int& removed) {
  std::vector<std::string> failures;
  std::vector<fs::path> touched;  // paths whose folder's entries changed
  for (const Action& action : actions) {
    disk::Status status;
    if (const std::error_code error = disk.status(action.path, false, status)) {
      failures.push_back("cannot look at " + disk::utf8Of(action.path) + ": " + error.message());
      continue;
    }
    if (status.kind == disk::Kind::missing) continue;  // done before
    std::error_code error;
    switch (action.kind) {
      case Action::Kind::rename:
        if (!(error = disk.rename(action.path, action.to))) ++renamed;
        touched.push_back(action.to);
        break;
      case Action::Kind::remove:
        if (!(error = disk.remove(action.path))) ++removed;
        touched.push_back(action.path);
        break;
      case Action::Kind::removeFolder: {
        std::vector<disk::Entry> entries;
        if (status.kind != disk::Kind::folder || disk.list(action.path, entries) ||
            !entries.empty()) {
          continue;  // not empty: something else is in it now, and it stays
        }
        error = disk.removeFolder(action.path);
        touched.push_back(action.path);
        break;
      }
    }
    if (error && action.kind == Action::Kind::rename) {
      failures.push_back("cannot put " + disk::utf8Of(action.to) + " in place: " + error.message());
    } else if (error) {
      failures.push_back("cannot remove " + disk::utf8Of(action.path) + ": " + error.message());
    }
  }
  for (const fs::path& folder : foldersOf(touched)) {
    disk::Status status;
    if (!disk.status(folder, false, status) && status.kind == disk::Kind::missing) {
      continue;  // removed after its entry changed
    }
    if (const std::error_code error = disk.syncFolder(folder)) {
      failures.push_back("cannot sync the folder " + disk::utf8Of(folder) + ": " + error.message());
    }
  }
  return failures;
}

}  // namespace tinkery::commit
