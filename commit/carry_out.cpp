// Carrying out a journal: the steps of a stopped run, or of an undo.
#include <string>
#include <system_error>
#include <vector>

#include "commit/work.h"

namespace tinkery::commit {

namespace {

// Where a step's file and its temporary stand.
struct Placed {
  fs::path file;
  fs::path temporary;  // of put* and drop*
};

bool movesATemporary(Action::Kind kind) {
  return kind == Action::Kind::putNew || kind == Action::Kind::putOld ||
         kind == Action::Kind::dropNew || kind == Action::Kind::dropOld;
}

std::string_view suffixOf(Action::Kind kind) {
  return kind == Action::Kind::putNew || kind == Action::Kind::dropNew ? kNewSuffix : kOldSuffix;
}

// Finds where `action` acts, or why it is not the tool's (`refused`).
std::error_code place(disk::Disk& disk, const fs::path& scripts, const Action& action,
                      Placed& placed, std::string& refused) {
  placed.file = scripts / action.path;
  if (!action.throughLink) {
    // No link on the way, the file's own name included: the tool followed
    // none when it wrote the journal.
    fs::path at = scripts;
    for (const fs::path& name : action.path) {
      at /= name;
      disk::Status status;
      if (const std::error_code error = disk.status(at, false, status)) return error;
      if (status.kind == disk::Kind::link) {
        refused = "names a path through a link (" + disk::utf8Of(action.path) + ")";
        return {};
      }
      if (status.kind == disk::Kind::missing) break;
    }
  } else {
    disk::Status status;
    if (const std::error_code error = disk.status(placed.file, true, status)) return error;
    fs::path resolved;
    std::error_code error;
    if (status.kind != disk::Kind::missing) {
      error = disk.resolve(placed.file, resolved);
    } else if (!(error = disk.resolve(placed.file.parent_path(), resolved))) {
      resolved /= placed.file.filename();
    }
    if (error == std::errc::no_such_file_or_directory) return {};  // nothing there to do
    if (error) return error;
    placed.file = resolved;
  }
  if (!movesATemporary(action.kind)) return {};
  placed.temporary = placed.file;
  placed.temporary += suffixOf(action.kind);
  disk::Status temporary;
  if (const std::error_code error = disk.status(placed.temporary, false, temporary)) return error;
  if (temporary.kind == disk::Kind::missing) return {};
  if (temporary.kind != disk::Kind::file) {
    refused = "names a temporary that is no regular file (" + disk::utf8Of(placed.temporary) + ")";
    return {};
  }
  // The tool gives each temporary the owner of the file it replaces: one of
  // another account's was not made by this tool.
  disk::Status file;
  if (const std::error_code error = disk.status(placed.file, false, file)) return error;
  if (file.kind != disk::Kind::missing && file.owner != temporary.owner) {
    refused =
        "names a temporary that another account owns (" + disk::utf8Of(placed.temporary) + ")";
  }
  return {};
}

// Whether the file at `path` holds what `expected` says.
std::error_code holds(disk::Disk& disk, const fs::path& path, const Expected& expected,
                      bool& same) {
  same = true;
  if (expected.what == Expected::What::any) return {};
  disk::Status status;
  if (const std::error_code error = disk.status(path, false, status)) return error;
  if (expected.what == Expected::What::missing) {
    same = status.kind == disk::Kind::missing;
    return {};
  }
  same = false;
  if (status.kind != disk::Kind::file || status.size != expected.size) return {};
  std::string bytes;
  if (const std::error_code error = disk.read(path, bytes)) return error;
  same = bytes.size() == expected.size && hashOf(bytes) == expected.hash;
  return {};
}

}  // namespace

std::vector<std::string> syncFoldersOf(disk::Disk& disk, const std::vector<fs::path>& paths) {
  std::vector<std::string> failures;
  for (const fs::path& folder : foldersOf(paths)) {
    disk::Status status;
    std::error_code error = disk.status(folder, false, status);
    if (!error && status.kind == disk::Kind::missing) continue;  // removed after its entry changed
    if (!error) error = disk.syncFolder(folder);
    if (error) failures.push_back(cannot("sync the folder", folder, error));
  }
  return failures;
}

Carried carryOut(disk::Disk& disk, const fs::path& scripts, const std::vector<Action>& actions) {
  Carried carried;
  std::vector<Placed> places(actions.size());
  for (std::size_t step = 0; step < actions.size(); ++step) {
    std::string refused;
    if (const std::error_code error = place(disk, scripts, actions[step], places[step], refused)) {
      carried.failures.push_back(cannot("look at", scripts / actions[step].path, error));
      return carried;
    }
    if (!refused.empty()) {
      carried.refused = "its step " + std::to_string(step + 1) + " " + refused;
      return carried;
    }
  }
  std::vector<fs::path> touched;  // paths whose folder's entries changed
  for (std::size_t step = 0; step < actions.size(); ++step) {
    const Action& action = actions[step];
    const Placed& placed = places[step];
    const fs::path& acted = movesATemporary(action.kind) ? placed.temporary : placed.file;
    if (acted.empty()) continue;  // nothing there, through a link that leads nowhere
    disk::Status status;
    if (const std::error_code error = disk.status(acted, false, status)) {
      carried.failures.push_back(cannot("look at", acted, error));
      continue;
    }
    if (status.kind == disk::Kind::missing) continue;  // done before
    std::error_code error;
    bool same = true;
    switch (action.kind) {
      case Action::Kind::putNew:
      case Action::Kind::putOld:
        if ((error = holds(disk, placed.file, action.expected, same))) break;
        touched.push_back(placed.file);
        if (!same) {
          // Changed since the journal was written: the edit is kept.
          carried.leftAsFound.push_back(disk::utf8Of(action.path));
          error = disk.remove(placed.temporary);
        } else if (!(error = disk.rename(placed.temporary, placed.file))) {
          ++carried.renamed;
        }
        break;
      case Action::Kind::dropNew:
      case Action::Kind::dropOld:
        error = disk.remove(placed.temporary);
        touched.push_back(placed.temporary);
        break;
      case Action::Kind::remove:
        if ((error = holds(disk, placed.file, action.expected, same))) break;
        if (!same) {
          carried.leftAsFound.push_back(disk::utf8Of(action.path));
        } else if (!(error = disk.remove(placed.file))) {
          ++carried.removed;
          touched.push_back(placed.file);
        }
        break;
      case Action::Kind::removeFolder: {
        std::vector<disk::Entry> entries;
        if (status.kind != disk::Kind::folder) continue;
        if ((error = disk.list(placed.file, entries))) {
          carried.failures.push_back(cannot("list", placed.file, error));
          continue;
        }
        if (!entries.empty()) continue;  // something else is in it now, and it stays
        error = disk.removeFolder(placed.file);
        touched.push_back(placed.file);
        break;
      }
    }
    if (error && movesATemporary(action.kind) && action.kind != Action::Kind::dropNew &&
        action.kind != Action::Kind::dropOld) {
      carried.failures.push_back("cannot put " + disk::utf8Of(placed.file) +
                                 " in place: " + error.message());
    } else if (error) {
      carried.failures.push_back(cannot("remove", acted, error));
    }
  }
  const std::vector<std::string> unsynced = syncFoldersOf(disk, touched);
  carried.failures.insert(carried.failures.end(), unsynced.begin(), unsynced.end());
  return carried;
}

}  // namespace tinkery::commit
