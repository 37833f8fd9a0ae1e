// Carrying out a journal: the steps of a stopped run, or of an undo; and
// the same decisions made on a view that only reads.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "commit/work.h"

namespace tinkery::commit {

namespace {

bool movesATemporary(Action::Kind kind) {
  return kind != Action::Kind::remove && kind != Action::Kind::removeFolder;
}

std::string_view suffixOf(Action::Kind kind) {
  return kind == Action::Kind::putNew || kind == Action::Kind::dropNew ? kNewSuffix : kOldSuffix;
}

// Where a step acts: nothing (through a link that leads nowhere), or its
// file and, for put* and drop*, its temporary beside it.
struct Placed {
  std::optional<Place> file;
  std::optional<Place> temporary;
  // The path the step acts on: its temporary, or its file.
  const std::optional<Place>& acted() const { return temporary ? temporary : file; }
};

// Finds where `action` acts, or why it is not the tool's (`refused`).
std::error_code place(disk::Disk& disk, const fs::path& scripts, const Action& action,
                      Placed& placed, std::string& refused) {
  const disk::RelPath path = *disk::RelPath::of(action.path);  // checked before
  if (!action.throughLink) {
    // No link on the way, the file's own name included: the tool followed
    // none when it wrote the journal.
    const disk::Result<std::string> link = firstLinkOnTheWay(disk, scripts, path);
    if (!link) return link.problem().error;
    if (!link->empty()) refused = "names a path through a link (" + action.path + ")";
    placed.file = Place{scripts, path};
  } else {
    disk::Result<Place> led = whereLinksLead(disk, disk::joinedPath(scripts, path), action.path);
    if (!led && led.problem().error == std::errc::no_such_file_or_directory) return {};
    if (!led) return led.problem().error;
    placed.file = *led;
  }
  if (!refused.empty() || !movesATemporary(action.kind)) return {};
  const Place temporary = placed.file->with(suffixOf(action.kind));
  const disk::Result<disk::Status> status = disk.status(temporary.root, temporary.path, false);
  if (!status) return status.error();
  if (status->kind == disk::Kind::missing) return {};
  placed.temporary = temporary;
  // As a message names it: from the scripts folder, or where a link led.
  const std::string shown = action.throughLink ? disk::shownOf(temporary.full())
                                               : action.path + std::string(suffixOf(action.kind));
  if (status->kind != disk::Kind::file) {
    refused = "names a temporary that is no regular file (" + shown + ")";
    return {};
  }
  // The tool gives each temporary the owner of the file it replaces: one of
  // another account's was not made by this tool.
  const disk::Result<disk::Status> file = disk.status(placed.file->root, placed.file->path, false);
  if (!file) return file.error();
  if (file->kind != disk::Kind::missing && file->owner != status->owner) {
    refused = "names a temporary that another account owns (" + shown + ")";
  }
  return {};
}

// Finds where each of `actions` acts before any is done. False, with the
// refusal or failure in `carried`, when one is not the tool's or cannot be
// looked at.
bool placeAll(disk::Disk& disk, const fs::path& scripts, const std::vector<Action>& actions,
              std::vector<Placed>& places, Carried& carried) {
  if ((carried.refused = notOwnJournal(actions))) return false;
  places.assign(actions.size(), {});
  for (std::size_t step = 0; step < actions.size(); ++step) {
    std::string refused;
    if (const std::error_code error = place(disk, scripts, actions[step], places[step], refused)) {
      carried.failures.push_back(disk::cannot(
          "look at", disk::shownOf(disk::joinedPath(scripts, actions[step].path)), error));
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

// Whether the file at `place` holds what `expected` says.
std::error_code holds(disk::Disk& disk, const Place& place, const Expected& expected, bool& same) {
  same = true;
  if (expected.what == Expected::What::any) return {};
  const disk::Result<disk::Status> status = disk.status(place.root, place.path, false);
  if (!status) return status.error();
  same = expected.what == Expected::What::missing ? status->kind == disk::Kind::missing : false;
  if (expected.what == Expected::What::missing || status->kind != disk::Kind::file ||
      status->size != expected.size) {
    return {};
  }
  const disk::Result<std::string> bytes = disk.read(place.root, place.path);
  if (!bytes) return bytes.error();
  same = bytes->size() == expected.size && hashOf(*bytes) == expected.hash;
  return {};
}

// Whether `file` is still what the -old name `old` holds: the same file
// (a hard link, before the file was renamed over), or the same bytes (a
// copy, where the file system made no hard link). Then there is nothing to
// put back.
std::error_code stillTheOld(disk::Disk& disk, const Place& old, const Place& file, bool& same) {
  same = false;
  const disk::Result<disk::Status> kept = disk.status(old.root, old.path, false);
  if (!kept) return kept.error();
  const disk::Result<disk::Status> now = disk.status(file.root, file.path, false);
  if (!now) return now.error();
  if (now->kind != disk::Kind::file || kept->kind != disk::Kind::file) return {};
  same = now->identity == kept->identity;
  if (same || now->size != kept->size) return {};
  const disk::Result<std::string> keptBytes = disk.read(old.root, old.path);
  if (!keptBytes) return keptBytes.error();
  const disk::Result<disk::Compared> held = disk.holds(file.root, file.path, *keptBytes);
  if (!held) return held.error();
  same = held->same;
  return {};
}

// What carrying out a step does to the disk.
enum class Effect {
  none,           // done before, or nothing there to do
  rename,         // put*: the temporary onto the file
  dropChanged,    // put*: the file changed since, and stays; the temporary goes
  keepChanged,    // remove: the file changed since, and stays
  dropTemporary,  // drop*, or a put-old whose file is still the old one
  removeFile,     // remove
  removeFolder,   // removeFolder: nothing is in it
};

// The line that tells a step's failure.
std::string failureOf(const Action& action, const Placed& placed, std::error_code error) {
  if (action.kind == Action::Kind::putNew || action.kind == Action::Kind::putOld) {
    return "cannot put " + disk::shownOf(placed.file->full()) + " in place: " + error.message();
  }
  return problemAt("remove", *placed.acted(), error).words;
}

// Whether the temporary of a put* step goes onto its file (rename), or the
// file changed since the journal was written and keeps the edit
// (dropChanged); a put-old whose file is still the old one only drops its
// temporary.
std::error_code decidePut(disk::Disk& disk, const Action& action, const Placed& placed,
                          Effect& effect) {
  bool same = true;
  if (action.kind == Action::Kind::putOld) {
    if (const std::error_code error = stillTheOld(disk, *placed.temporary, *placed.file, same))
      return error;
    if (same) {
      effect = Effect::dropTemporary;
      return {};
    }
  }
  const std::error_code error = holds(disk, *placed.file, action.expected, same);
  if (!error) effect = same ? Effect::rename : Effect::dropChanged;
  return error;
}

// Decides what carrying out `action` does, from `disk` as it stands once
// the steps before it are done, or what kept it from being decided.
disk::Problem decide(disk::Disk& disk, const Action& action, const Placed& placed, Effect& effect) {
  effect = Effect::none;
  if (!placed.acted() || (movesATemporary(action.kind) && !placed.temporary)) return {};
  const Place& acted = *placed.acted();
  const disk::Result<disk::Status> status = disk.status(acted.root, acted.path, false);
  if (!status) return problemAt("look at", acted, status.error());
  if (status->kind == disk::Kind::missing) return {};  // done before
  const Place& file = *placed.file;
  std::error_code error;
  switch (action.kind) {
    case Action::Kind::putOld:
    case Action::Kind::putNew:
      error = decidePut(disk, action, placed, effect);
      break;
    case Action::Kind::dropNew:
    case Action::Kind::dropOld:
      effect = Effect::dropTemporary;
      return {};
    case Action::Kind::remove: {
      // A file changed since the journal was written keeps the edit.
      bool same = true;
      if (!(error = holds(disk, file, action.expected, same))) {
        effect = same ? Effect::removeFile : Effect::keepChanged;
      }
      break;
    }
    case Action::Kind::removeFolder: {
      if (status->kind != disk::Kind::folder) return {};
      const disk::Result<std::vector<disk::Entry>> entries = disk.list(file.root, file.path);
      if (!entries) return problemAt("list", file, entries.error());
      // Something else is in it now, and it stays.
      if (entries->empty()) effect = Effect::removeFolder;
      return {};
    }
  }
  if (error) return {error, failureOf(action, placed, error)};
  return {};
}

// Does what `effect` says to the step's file and temporary, counted in
// `carried`.
std::error_code carry(disk::Disk& disk, Effect effect, const Action& action, const Placed& placed,
                      Carried& carried) {
  const Place& file = *placed.file;
  const disk::RelPath& temporary = placed.temporary ? placed.temporary->path : file.path;
  std::error_code error;
  switch (effect) {
    case Effect::none:
      break;
    case Effect::rename:
      if (!(error = disk.rename(file.root, temporary, file.path))) ++carried.renamed;
      break;
    case Effect::dropChanged:
    case Effect::keepChanged:
      carried.leftAsFound.push_back(action.path);
      if (effect == Effect::dropChanged) error = disk.remove(file.root, temporary);
      break;
    case Effect::dropTemporary:
      error = disk.remove(file.root, temporary);
      break;
    case Effect::removeFile:
      if (!(error = disk.remove(file.root, file.path))) ++carried.removed;
      break;
    case Effect::removeFolder:
      error = disk.removeFolder(file.root, file.path);
      break;
  }
  return error;
}

}  // namespace

disk::Result<std::string> firstLinkOnTheWay(disk::Disk& disk, const fs::path& scripts,
                                            const disk::RelPath& path) {
  const std::string& text = path.text();
  for (std::size_t end = text.find('/');; end = text.find('/', end + 1)) {
    const std::string prefix = text.substr(0, end);
    const Place at{scripts, *disk::RelPath::of(prefix)};
    const disk::Result<disk::Status> status = disk.status(at.root, at.path, false);
    if (!status) return problemAt("look at", at, status.error());
    if (status->kind == disk::Kind::link) return prefix;
    if (status->kind == disk::Kind::missing || end == std::string::npos) return std::string();
  }
}

disk::Result<Place> whereLinksLead(disk::Disk& disk, const fs::path& path,
                                   const std::string& shown) {
  const disk::Result<disk::Status> status = disk.status(path, {}, true);
  disk::Result<fs::path> resolved = status.error();
  if (status && status->kind != disk::Kind::missing) {
    resolved = disk.resolve(path, {});
  } else if (status && (resolved = disk.resolve(path.parent_path(), {}))) {
    *resolved /= path.filename();
  }
  disk::Result<disk::RelPath> name =
      resolved ? disk::RelPath::of(disk::utf8Of(resolved->filename())) : resolved.problem();
  if (!name) return disk::problemOf("find where", shown + " leads", name.error());
  return Place{resolved->parent_path(), *name};
}

disk::Result<Place> placeOf(disk::Disk& disk, const fs::path& scripts, const disk::RelPath& path) {
  const disk::Result<std::string> link = firstLinkOnTheWay(disk, scripts, path);
  if (!link) return link.problem();
  if (link->empty()) return Place{scripts, path};
  return whereLinksLead(disk, disk::joinedPath(scripts, path), path.text());
}

std::vector<std::string> syncFoldersOf(disk::Disk& disk, const std::vector<Place>& places) {
  std::vector<Place> folders;
  folders.reserve(places.size());
  for (const Place& place : places) folders.push_back({place.root, place.path.parent()});
  std::sort(folders.begin(), folders.end(), [](const Place& a, const Place& b) {
    return a.root != b.root ? a.root < b.root : a.path < b.path;
  });
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  std::vector<std::string> failures;
  for (const Place& folder : folders) {
    const disk::Result<disk::Status> status = disk.status(folder.root, folder.path, false);
    if (status && status->kind == disk::Kind::missing) continue;  // removed after its entry changed
    const std::error_code error =
        status ? disk.syncFolder(folder.root, folder.path) : status.error();
    if (error) failures.push_back(problemAt("sync the folder", folder, error).words);
  }
  return failures;
}

Carried carryOut(disk::Disk& disk, const fs::path& scripts, const std::vector<Action>& actions) {
  Carried carried;
  std::vector<Placed> places;
  if (!placeAll(disk, scripts, actions, places, carried)) return carried;
  std::vector<Place> touched;  // places whose folder's entries changed
  for (std::size_t step = 0; step < actions.size(); ++step) {
    const Action& action = actions[step];
    const Placed& placed = places[step];
    Effect effect = Effect::none;
    if (disk::Problem problem = decide(disk, action, placed, effect)) {
      carried.failures.push_back(std::move(problem.words));
      continue;
    }
    if (effect == Effect::none) continue;
    const std::error_code error = carry(disk, effect, action, placed, carried);
    if (effect != Effect::keepChanged) {
      touched.push_back(effect == Effect::dropTemporary ? *placed.temporary : *placed.file);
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
    if (carried.refused)
      return disk::Problem{carried.refused.error, notOurs(root, carried.refused.words)};
    return disk::Problem{std::make_error_code(std::errc::io_error), carried.failures.front()};
  }
  std::unique_ptr<JournalView> view(new JournalView(disk));
  for (std::size_t step = 0; step < actions.size(); ++step) {
    const Placed& placed = places[step];
    Effect effect = Effect::none;
    // Each step is decided on the tree as the steps before it leave it.
    if (disk::Problem problem = decide(*view, actions[step], placed, effect)) return problem;
    if (effect == Effect::rename) view->readAs(placed.file->full(), *placed.temporary);
    if (effect == Effect::removeFile || effect == Effect::removeFolder) {
      view->readAs(placed.file->full(), std::nullopt);
    }
    if (effect == Effect::rename || effect == Effect::dropChanged ||
        effect == Effect::dropTemporary) {
      view->readAs(placed.temporary->full(), std::nullopt);
    }
    if (actions[step].throughLink) view->throughLinks_ = true;
  }
  return view;
}

}  // namespace tinkery::commit
