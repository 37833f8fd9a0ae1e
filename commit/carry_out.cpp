// The one executor of a journal: a run's way forward, its undo and a
// stopped run's journal alike, on the disk or on a view that records what
// it would do.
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

using Kind = Action::Kind;

bool movesATemporary(Kind kind) { return kind != Kind::remove && kind != Kind::removeFolder; }
bool changesAFile(Kind kind) {
  return kind == Kind::putNew || kind == Kind::putOld || kind == Kind::remove;
}

std::string_view suffixOf(Kind kind) {
  return kind == Kind::putNew || kind == Kind::dropNew ? kNewSuffix : kOldSuffix;
}

// Where a step acts: nothing (through a link that leads nowhere), or its
// file and, for put* and drop*, its temporary beside it, when it is there.
struct Placed {
  std::optional<Place> file;
  std::optional<Place> temporary;
  const std::optional<Place>& acted() const { return temporary ? temporary : file; }
};

// Where `action` acts. A step that is not the tool's is refused with the
// words alone.
disk::Result<Placed> place(disk::Disk& disk, const fs::path& scripts, const Action& action) {
  const disk::RelPath path = *disk::RelPath::of(action.path);  // checked before
  Placed placed;
  if (!action.throughLink) {
    // The tool followed no link for a step that says so, the file's own
    // name included.
    const disk::Result<disk::Status> status = disk.status(scripts, path, false);
    if (linked(status)) return told("names a path through a link (" + action.path + ")");
    if (!status) return problemAt("look at", {scripts, path}, status.error());
    placed.file = Place{scripts, path};
  } else {
    const disk::Result<Place> led = locate(disk, scripts, path);
    if (!led && led.problem().error == std::errc::no_such_file_or_directory) return placed;
    if (!led) return led.problem();
    placed.file = *led;
  }
  if (!movesATemporary(action.kind)) return placed;
  const Place temporary = placed.file->with(suffixOf(action.kind));
  const disk::Result<disk::Status> status = disk.status(temporary.root, temporary.path, false);
  if (!status) return problemAt("look at", temporary, status.error());
  if (status->kind == disk::Kind::missing) return placed;
  placed.temporary = temporary;
  // As a message names it: from the scripts folder, or where a link led.
  const std::string shown = action.throughLink ? disk::shownOf(temporary.full())
                                               : action.path + std::string(suffixOf(action.kind));
  if (status->kind != disk::Kind::file) {
    return told("names a temporary that is no regular file (" + shown + ")");
  }
  // The tool gives each temporary the owner of the file it replaces: one of
  // another account's was not made by this tool.
  const disk::Result<disk::Status> file = disk.status(placed.file->root, placed.file->path, false);
  if (!file) return problemAt("look at", *placed.file, file.error());
  if (file->kind != disk::Kind::missing && file->owner != status->owner) {
    return told("names a temporary that another account owns (" + shown + ")");
  }
  return placed;
}

// Finds where each of `actions` acts before any is done. False, with the
// refusal or failure in `carried`, when one is not the tool's or cannot be
// looked at.
bool placeAll(disk::Disk& disk, const fs::path& scripts, const std::vector<Action>& actions,
              std::vector<Placed>& places, Carried& carried) {
  if ((carried.refused = notOwnJournal(actions))) return false;
  for (std::size_t step = 0; step < actions.size(); ++step) {
    const disk::Result<Placed> placed = place(disk, scripts, actions[step]);
    if (placed) {
      places.push_back(*placed);
    } else if (const std::error_code error = placed.problem().error) {
      carried.failures.push_back(disk::cannot(
          "look at", disk::shownOf(disk::joinedPath(scripts, actions[step].path)), error));
      return false;
    } else {
      carried.refused = {std::make_error_code(std::errc::operation_not_permitted),
                         "its step " + std::to_string(step + 1) + " " + placed.problem().words};
      return false;
    }
  }
  return true;
}

// Whether the file at `place` holds what `expected` says.
disk::Result<bool> holds(disk::Disk& disk, const Place& place, const Expected& expected) {
  if (expected.what == Expected::What::any) return true;
  const disk::Result<disk::Status> status = disk.status(place.root, place.path, false);
  if (!status) return problemAt("look at", place, status.error());
  if (expected.what == Expected::What::missing) return status->kind == disk::Kind::missing;
  if (status->kind != disk::Kind::file || status->size != expected.size) return false;
  const disk::Result<std::string> bytes = disk.read(place.root, place.path);
  if (!bytes) return problemAt("read", place, bytes.error());
  return bytes->size() == expected.size && hashOf(*bytes) == expected.hash;
}

// Whether `file` is still what the -old name `old` holds: the same file
// (a hard link, before the file was renamed over), or the same bytes (a
// copy, where the file system made no hard link). Then there is nothing to
// put back.
disk::Result<bool> stillTheOld(disk::Disk& disk, const Place& old, const Place& file) {
  const disk::Result<disk::Status> kept = disk.status(old.root, old.path, false);
  if (!kept) return problemAt("look at", old, kept.error());
  const disk::Result<disk::Status> now = disk.status(file.root, file.path, false);
  if (!now) return problemAt("look at", file, now.error());
  if (now->kind != disk::Kind::file || kept->kind != disk::Kind::file) return false;
  if (now->identity == kept->identity || now->size != kept->size) {
    return now->identity == kept->identity;
  }
  const disk::Result<std::string> keptBytes = disk.read(old.root, old.path);
  if (!keptBytes) return problemAt("read", old, keptBytes.error());
  const disk::Result<disk::Compared> same = disk.holds(file.root, file.path, *keptBytes);
  if (!same) return problemAt("read", file, same.error());
  return same->same;
}

// Removes the journal that was carried out, and the copy of the way back.
disk::Problem removeJournal(disk::Disk& disk, const fs::path& scripts) {
  if (disk::Problem problem = removeStaleJournalTemporary(disk, scripts, kOldSuffix)) {
    return problem;
  }
  const Place journal{scripts, journalName()};
  const std::error_code error = disk.remove(scripts, journal.path);
  if (error && error != std::errc::no_such_file_or_directory) {
    return problemAt("remove", journal, error);
  }
  return problemAt("sync the folder", {scripts, {}}, disk.syncFolder(scripts, {}));
}

// The line that tells a step's failure. The run's own way forward names a
// file as the plan does ("cannot replace items/a.scp: ..."); an undo and a
// stopped run's journal name where they act ("cannot put <full path> in
// place: ...").
disk::Problem failureOf(const Action& action, const Placed& placed, bool forward,
                        std::error_code error) {
  if (forward && (action.kind == Kind::putNew || action.kind == Kind::remove)) {
    return disk::problemOf(action.kind == Kind::remove ? "remove" : "replace", action.path, error);
  }
  if (action.kind == Kind::putNew || action.kind == Kind::putOld) {
    return disk::problemOf("put", disk::shownOf(placed.file->full()) + " in place", error);
  }
  return problemAt(forward && action.kind == Kind::removeFolder ? "remove the folder" : "remove",
                   *placed.acted(), error);
}

// In the run's own way forward: whether the temporary is still the file
// the run wrote there (`written`), reached from the root: no other file is
// renamed into place, and a folder moved away meanwhile is found here.
disk::Problem stillWritten(disk::Disk& disk, const Action& action, const Place& temporary,
                           const disk::Identity& written) {
  const disk::Result<disk::Status> status = disk.status(temporary.root, temporary.path, false);
  if (!status) return disk::problemOf("replace", action.path, status.error());
  if (status->kind == disk::Kind::file && status->identity == written) return {};
  return told(
      "cannot replace " + action.path + ": " + std::string(temporary.path.name()) +
      " is no longer the file this run wrote there (moved, or changed by another program); nothing more is put in place");
}

// On Windows a removed file that another program still holds open stays
// listed until that program closes it, and keeps its folder from going:
// told when nothing else is in it.
void tellHeld(disk::Disk& disk, const std::vector<Action>& actions, const Place& folder,
              Carried& carried) {
  const disk::Result<std::vector<disk::Entry>> entries = disk.list(folder.root, folder.path);
  std::string held;
  for (const disk::Entry& entry : entries ? *entries : std::vector<disk::Entry>{}) {
    // The file removed, or its old name: both stay listed while it is held.
    const std::string name = folder.path.text() + "/" + disk::utf8Of(entry.name);
    std::string_view named = name;
    if (named.ends_with(kOldSuffix)) named.remove_suffix(kOldSuffix.size());
    if (std::none_of(actions.begin(), actions.end(), [&](const Action& action) {
          return action.kind == Kind::remove && action.path == named;
        })) {
      return;  // something else is in it: it stays
    }
    if (named == name) held += (held.empty() ? "" : ", ") + name;
  }
  if (held.empty()) return;
  carried.notes.push_back("the folder " + folder.path.text() + "/ stays, empty once " + held +
                          " is closed: another program still holds it; remove the folder then");
}

// Carries out a journal's steps on a disk, each as the steps before it
// leave the disk.
struct Executor {
  disk::Disk& disk;
  const std::vector<Action>& actions;
  const std::vector<disk::Identity>* written;  // the way forward's: each temporary's identity
  Carried carried{};
  std::vector<Place> touched{};  // the places whose folders' entries changed

  // Every step, once each is placed.
  Carried run(const fs::path& scripts) {
    std::vector<Placed> places;
    carried.inPlace = placeAll(disk, scripts, actions, places, carried);
    if (!carried.inPlace) places.clear();  // nothing is done
    for (std::size_t step = 0; step < places.size(); ++step) {
      const disk::Problem problem = carry(actions[step], places[step], step);
      if (!problem) continue;
      carried.failures.push_back(problem.words);
      if (changesAFile(actions[step].kind)) carried.inPlace = false;
      // The way forward goes no further: the undo puts back what it did.
      if (written != nullptr) break;
    }
    return std::move(carried);
  }

  // Carries out the step at `step` as carryOut() says, unless it was done
  // before or there is nothing there to do.
  disk::Problem carry(const Action& action, const Placed& placed, std::size_t step) {
    const Kind kind = action.kind;
    if (written != nullptr && kind == Kind::putNew) {
      const Place temporary = placed.file->with(kNewSuffix);
      disk::Problem problem = stillWritten(disk, action, temporary, (*written)[step]);
      return problem ? problem : rename(action, placed, temporary);
    }
    if (!placed.acted() || (movesATemporary(kind) && !placed.temporary)) return {};
    const Place& acted = *placed.acted();
    const disk::Result<disk::Status> status = disk.status(acted.root, acted.path, false);
    if (!status) return problemAt("look at", acted, status.error());
    if (status->kind == disk::Kind::missing) return {};  // done before
    if (kind == Kind::removeFolder) {
      return status->kind == disk::Kind::folder ? removeFolder(action, placed) : disk::Problem();
    }
    if (kind == Kind::dropNew || kind == Kind::dropOld) return drop(action, placed);
    return replace(action, placed);
  }

  // A put's temporary onto its file, or a removal of the file; a put-old
  // whose file is still the old one only drops its temporary.
  disk::Problem replace(const Action& action, const Placed& placed) {
    const Kind kind = action.kind;
    disk::Result<bool> old = kind == Kind::putOld
                                 ? stillTheOld(disk, *placed.temporary, *placed.file)
                                 : disk::Result<bool>(false);
    if (old && *old) return drop(action, placed);
    const disk::Result<bool> same =
        old ? holds(disk, *placed.file, written != nullptr ? Expected{} : action.expected) : old;
    if (!same) return failureOf(action, placed, written != nullptr, same.error());
    if (!*same) carried.leftAsFound.push_back(action.path);
    if (!*same) return kind == Kind::remove ? disk::Problem() : drop(action, placed);
    if (kind != Kind::remove) return rename(action, placed, *placed.temporary);
    const Place& file = *placed.file;
    return changed(action, placed, file, disk.remove(file.root, file.path), &carried.removed);
  }

  disk::Problem rename(const Action& action, const Placed& placed, const Place& temporary) {
    const Place& file = *placed.file;
    return changed(action, placed, file, disk.rename(file.root, temporary.path, file.path),
                   &carried.renamed);
  }

  disk::Problem drop(const Action& action, const Placed& placed) {
    const Place& temporary = *placed.temporary;
    return changed(action, placed, temporary, disk.remove(temporary.root, temporary.path));
  }

  // The folder when nothing is in it; else it stays.
  disk::Problem removeFolder(const Action& action, const Placed& placed) {
    const Place& folder = *placed.file;
    const disk::Result<std::vector<disk::Entry>> entries = disk.list(folder.root, folder.path);
    if (!entries) return problemAt("list", folder, entries.error());
    if (entries->empty()) {
      return changed(action, placed, folder, disk.removeFolder(folder.root, folder.path));
    }
    tellHeld(disk, actions, folder, carried);
    return {};
  }

  // What a call that changed the entry of `at` came to, counted in `count`
  // when it did.
  disk::Problem changed(const Action& action, const Placed& placed, const Place& at,
                        std::error_code error, int* count = nullptr) {
    touched.push_back(at);
    if (error) return failureOf(action, placed, written != nullptr, error);
    if (count != nullptr) ++*count;
    return {};
  }
};

}  // namespace

Carried carryOut(disk::Disk& disk, const fs::path& scripts, const std::vector<Action>& actions,
                 const std::vector<disk::Identity>* written) {
  Executor executor{disk, actions, written};
  Carried carried = executor.run(scripts);
  // A refused journal is left as it is; the way forward stops at its first
  // failure, and the undo then syncs what it touched.
  if (!carried.refused && (written == nullptr || carried.failures.empty())) {
    disk::Problem problem = syncFoldersOf(disk, executor.touched);
    if (!problem && carried.failures.empty()) problem = removeJournal(disk, scripts);
    if (problem) carried.failures.push_back(std::move(problem.words));
  }
  return carried;
}

disk::Result<std::unique_ptr<JournalView>> JournalView::of(disk::Disk& disk,
                                                           const fs::path& scripts,
                                                           const std::vector<Action>& actions) {
  // As a Session carries a journal out: from the full scripts folder.
  const fs::path root = disk.fullPath(scripts);
  std::unique_ptr<JournalView> view(new JournalView(disk));
  view->throughLinks_ = std::any_of(actions.begin(), actions.end(),
                                    [](const Action& action) { return action.throughLink; });
  // Its renames and removals are recorded while the steps are carried out
  // on it, and refused from then on.
  view->recording_ = true;
  const Carried carried = Executor{*view, actions, nullptr}.run(root);
  view->recording_ = false;
  if (carried.refused) {
    return disk::Problem{carried.refused.error, notOurs(root, carried.refused.words)};
  }
  if (!carried.failures.empty()) {
    return disk::Problem{std::make_error_code(std::errc::io_error), carried.failures.front()};
  }
  return view;
}

}  // namespace tinkery::commit
