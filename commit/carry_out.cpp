// Carrying out a journal: the steps of a stopped run, or of an undo.
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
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

// A temporary as a message names it: from the scripts folder, or where a
// link led.
std::string shownTemporary(const Action& action, const Placed& placed) {
  if (action.throughLink) return disk::shownOf(placed.temporary);
  return disk::utf8Of(action.path) + std::string(suffixOf(action.kind));
}

// Finds where `action` acts, or why it is not the tool's (`refused`).
std::error_code place(disk::Disk& disk, const fs::path& scripts, const Action& action,
                      Placed& placed, std::string& refused) {
  placed.file = scripts / action.path;
  if (!action.throughLink) {
    // No link on the way, the file's own name included: the tool followed
    // none when it wrote the journal.
    std::string link;
    fs::path at;
    if (const std::error_code error = firstLinkOnTheWay(disk, scripts, action.path, link, at)) {
      return error;
    }
    if (!link.empty()) {
      refused = "names a path through a link (" + disk::utf8Of(action.path) + ")";
      return {};
    }
  } else {
    fs::path resolved;
    const std::error_code error = whereLinksLead(disk, placed.file, resolved);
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
    refused = "names a temporary that is no regular file (" + shownTemporary(action, placed) + ")";
    return {};
  }
  // The tool gives each temporary the owner of the file it replaces: one of
  // another account's was not made by this tool.
  disk::Status file;
  if (const std::error_code error = disk.status(placed.file, false, file)) return error;
  if (file.kind != disk::Kind::missing && file.owner != temporary.owner) {
    refused =
        "names a temporary that another account owns (" + shownTemporary(action, placed) + ")";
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

// Whether `file` is still what the -old name `old` holds: the same file
// (a hard link, before the file was renamed over), or the same bytes (a
// copy, where the file system made no hard link). Then there is nothing to
// put back.
std::error_code stillTheOld(disk::Disk& disk, const fs::path& old, const fs::path& file,
                            bool& same) {
  same = false;
  disk::Status kept;
  disk::Status now;
  if (const std::error_code error = disk.status(old, false, kept)) return error;
  if (const std::error_code error = disk.status(file, false, now)) return error;
  if (now.kind != disk::Kind::file || kept.kind != disk::Kind::file) return {};
  if (now.identity == kept.identity) {
    same = true;
    return {};
  }
  if (now.size != kept.size) return {};
  std::string keptBytes;
  if (const std::error_code error = disk.read(old, keptBytes)) return error;
  disk::Status seen;
  return disk.holds(file, keptBytes, same, seen);
}

// The path a step acts on: its temporary, or its file.
const fs::path& actedOn(const Action& action, const Placed& placed) {
  return movesATemporary(action.kind) ? placed.temporary : placed.file;
}

// Finds where each of `actions` acts before any is done. False, with the
// refusal or failure in `carried`, when one is not the tool's or cannot be
// looked at.
bool placeAll(disk::Disk& disk, const fs::path& scripts, const std::vector<Action>& actions,
              std::vector<Placed>& places, Carried& carried) {
  places.assign(actions.size(), {});
  for (std::size_t step = 0; step < actions.size(); ++step) {
    std::string refused;
    if (const std::error_code error = place(disk, scripts, actions[step], places[step], refused)) {
      carried.failures.push_back(cannot("look at", scripts / actions[step].path, error));
      return false;
    }
    if (!refused.empty()) {
      carried.refused = {std::make_error_code(std::errc::operation_not_permitted),
                         "its step " + std::to_string(step + 1) + " " + refused};
      return false;
    }
  }
  return true;
}

// What carrying out a step does to the disk.
enum class Effect {
  none,           // done before, or nothing there to do
  rename,         // put*: the temporary onto the file
  dropChanged,    // put*: the file changed since, and stays; the temporary goes
  keepChanged,    // remove: the file changed since, and stays
  dropTemporary,  // drop*
  removeFile,     // remove
  removeFolder,   // removeFolder: nothing is in it
};

// The line that tells a step's failure.
std::string failureOf(const Action& action, const Placed& placed, std::error_code error) {
  if (action.kind == Action::Kind::putNew || action.kind == Action::Kind::putOld) {
    return "cannot put " + disk::shownOf(placed.file) + " in place: " + error.message();
  }
  return cannot("remove", actedOn(action, placed), error);
}

// Decides what carrying out `action` does, from `disk` as it stands once
// the steps before it are done, or what kept it from being decided.
disk::Problem decide(disk::Disk& disk, const Action& action, const Placed& placed, Effect& effect) {
  effect = Effect::none;
  const fs::path& acted = actedOn(action, placed);
  if (acted.empty()) return {};  // nothing there, through a link that leads nowhere
  disk::Status status;
  if (const std::error_code error = disk.status(acted, false, status)) {
    return problemAt("look at", acted, error);
  }
  if (status.kind == disk::Kind::missing) return {};  // done before
  bool same = true;
  switch (action.kind) {
    case Action::Kind::putNew:
    case Action::Kind::putOld:
      if (action.kind == Action::Kind::putOld) {
        if (const std::error_code error = stillTheOld(disk, placed.temporary, placed.file, same)) {
          return {error, failureOf(action, placed, error)};
        }
        if (same) {
          effect = Effect::dropTemporary;
          return {};
        }
      }
      if (const std::error_code error = holds(disk, placed.file, action.expected, same)) {
        return {error, failureOf(action, placed, error)};
      }
      // A file changed since the journal was written keeps the edit.
      effect = same ? Effect::rename : Effect::dropChanged;
      return {};
    case Action::Kind::dropNew:
    case Action::Kind::dropOld:
      effect = Effect::dropTemporary;
      return {};
    case Action::Kind::remove:
      if (const std::error_code error = holds(disk, placed.file, action.expected, same)) {
        return {error, failureOf(action, placed, error)};
      }
      effect = same ? Effect::removeFile : Effect::keepChanged;
      return {};
    case Action::Kind::removeFolder: {
      if (status.kind != disk::Kind::folder) return {};
      std::vector<disk::Entry> entries;
      if (const std::error_code error = disk.list(placed.file, entries)) {
        return problemAt("list", placed.file, error);
      }
      // Something else is in it now, and it stays.
      if (entries.empty()) effect = Effect::removeFolder;
      return {};
    }
  }
  return {};
}

}  // namespace

std::error_code firstLinkOnTheWay(disk::Disk& disk, const fs::path& scripts,
                                  const fs::path& relative, std::string& link, fs::path& at) {
  link.clear();
  at = scripts;
  std::string shown;  // from the scripts folder, '/' between names
  for (const fs::path& name : relative) {
    at /= name;
    if (!shown.empty()) shown += '/';
    shown += disk::utf8Of(name);
    disk::Status status;
    if (const std::error_code error = disk.status(at, false, status)) return error;
    if (status.kind == disk::Kind::missing) break;
    if (status.kind == disk::Kind::link) {
      link = shown;
      break;
    }
  }
  return {};
}

std::error_code whereLinksLead(disk::Disk& disk, const fs::path& path, fs::path& resolved) {
  disk::Status status;
  if (const std::error_code error = disk.status(path, true, status)) return error;
  if (status.kind != disk::Kind::missing) return disk.resolve(path, resolved);
  if (const std::error_code error = disk.resolve(path.parent_path(), resolved)) return error;
  resolved /= path.filename();
  return {};
}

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
  std::vector<Placed> places;
  if (!placeAll(disk, scripts, actions, places, carried)) return carried;
  std::vector<fs::path> touched;  // paths whose folder's entries changed
  for (std::size_t step = 0; step < actions.size(); ++step) {
    const Action& action = actions[step];
    const Placed& placed = places[step];
    Effect effect = Effect::none;
    if (disk::Problem problem = decide(disk, action, placed, effect)) {
      carried.failures.push_back(std::move(problem.words));
      continue;
    }
    std::error_code error;
    switch (effect) {
      case Effect::none:
        break;
      case Effect::rename:
        touched.push_back(placed.file);
        if (!(error = disk.rename(placed.temporary, placed.file))) ++carried.renamed;
        break;
      case Effect::dropChanged:
        touched.push_back(placed.file);
        carried.leftAsFound.push_back(disk::utf8Of(action.path));
        error = disk.remove(placed.temporary);
        break;
      case Effect::keepChanged:
        carried.leftAsFound.push_back(disk::utf8Of(action.path));
        break;
      case Effect::dropTemporary:
        error = disk.remove(placed.temporary);
        touched.push_back(placed.temporary);
        break;
      case Effect::removeFile:
        if (!(error = disk.remove(placed.file))) {
          ++carried.removed;
          touched.push_back(placed.file);
        }
        break;
      case Effect::removeFolder:
        error = disk.removeFolder(placed.file);
        touched.push_back(placed.file);
        break;
    }
    if (error) carried.failures.push_back(failureOf(action, placed, error));
  }
  const std::vector<std::string> unsynced = syncFoldersOf(disk, touched);
  carried.failures.insert(carried.failures.end(), unsynced.begin(), unsynced.end());
  return carried;
}

disk::Result<std::unique_ptr<JournalView>> JournalView::of(disk::Disk& disk,
                                                           const fs::path& scripts,
                                                           const std::vector<Action>& actions) {
  // As a Session carries a journal out: from the full scripts folder.
  const fs::path root = disk.fullPath(scripts);
  Carried carried;
  std::vector<Placed> places;
  if (!placeAll(disk, root, actions, places, carried)) {
    if (carried.refused) {
      return disk::Problem{carried.refused.error,
                           notOurs(root / kJournalName, carried.refused.words)};
    }
    return disk::Problem{std::make_error_code(std::errc::io_error), carried.failures.front()};
  }
  std::unique_ptr<JournalView> view(new JournalView(disk));
  for (std::size_t step = 0; step < actions.size(); ++step) {
    const Placed& placed = places[step];
    Effect effect = Effect::none;
    // Each step is decided on the tree as the steps before it leave it.
    if (disk::Problem problem = decide(*view, actions[step], placed, effect)) return problem;
    switch (effect) {
      case Effect::none:
      case Effect::keepChanged:
        break;
      case Effect::rename:
        view->show(placed.file, placed.temporary);
        view->show(placed.temporary, std::nullopt);
        break;
      case Effect::dropChanged:
      case Effect::dropTemporary:
        view->show(placed.temporary, std::nullopt);
        break;
      case Effect::removeFile:
      case Effect::removeFolder:
        view->show(placed.file, std::nullopt);
        break;
    }
    if (actions[step].throughLink) view->throughLinks_ = true;
  }
  return view;
}

}  // namespace tinkery::commit
