// The one executor of a journal: a run's way forward, its undo and a
// stopped run's journal alike; and the same decisions made on a view that
// only reads.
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

// What carrying out a step does to the disk.
enum class Effect {
  none,           // done before, or nothing there to do
  rename,         // put*: the temporary onto the file
  dropChanged,    // put*: the file changed since, and stays; the temporary goes
  keepChanged,    // remove: the file changed since, and stays
  dropTemporary,  // drop*, or a put-old whose file is still the old one
  removeFile,     // remove
  removeFolder,   // removeFolder: nothing is in it
  keepFolder,     // removeFolder: something is in it, and stays
};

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
disk::Result<Effect> stillWritten(disk::Disk& disk, const Action& action, const Placed& placed,
                                  const disk::Identity& written) {
  const Place temporary = placed.file->with(kNewSuffix);
  const disk::Result<disk::Status> status = disk.status(temporary.root, temporary.path, false);
  if (!status) return disk::problemOf("replace", action.path, status.error());
  if (status->kind == disk::Kind::file && status->identity == written) return Effect::rename;
  return told(
      "cannot replace " + action.path + ": " + std::string(temporary.path.name()) +
      " is no longer the file this run wrote there (moved, or changed by another program); nothing more is put in place");
}

// Whether a put*'s temporary goes onto its file (rename), or the file
// changed since and keeps the edit (dropChanged); a put-old whose file is
// still the old one only drops its temporary.
disk::Result<Effect> decidePut(disk::Disk& disk, const Action& action, const Placed& placed,
                               const Expected& expected) {
  if (action.kind == Kind::putOld) {
    const disk::Result<bool> old = stillTheOld(disk, *placed.temporary, *placed.file);
    if (!old || *old) return old ? disk::Result<Effect>(Effect::dropTemporary) : old.problem();
  }
  const disk::Result<bool> same = holds(disk, *placed.file, expected);
  if (!same) return same.problem();
  return *same ? Effect::rename : Effect::dropChanged;
}

// What carrying out `action` does, decided on `disk` as the steps before it
// leave it. With `written`, a step of the run's own way forward.
disk::Result<Effect> decide(disk::Disk& disk, const Action& action, const Placed& placed,
                            const disk::Identity* written) {
  if (written != nullptr && action.kind == Kind::putNew) {
    return stillWritten(disk, action, placed, *written);
  }
  if (!placed.acted() || (movesATemporary(action.kind) && !placed.temporary)) return Effect::none;
  const Place& acted = *placed.acted();
  const disk::Result<disk::Status> status = disk.status(acted.root, acted.path, false);
  if (!status) return problemAt("look at", acted, status.error());
  if (status->kind == disk::Kind::missing) return Effect::none;  // done before
  // The way forward reads no file again: the run has just compared them.
  const Expected expected = written != nullptr ? Expected{} : action.expected;
  if (action.kind == Kind::putNew || action.kind == Kind::putOld) {
    disk::Result<Effect> effect = decidePut(disk, action, placed, expected);
    if (!effect) return failureOf(action, placed, written != nullptr, effect.problem().error);
    return effect;
  }
  if (action.kind == Kind::remove) {
    const disk::Result<bool> same = holds(disk, *placed.file, expected);
    if (!same) return failureOf(action, placed, written != nullptr, same.problem().error);
    return *same ? Effect::removeFile : Effect::keepChanged;
  }
  if (action.kind != Kind::removeFolder) return Effect::dropTemporary;
  if (status->kind != disk::Kind::folder) return Effect::none;
  const disk::Result<std::vector<disk::Entry>> entries =
      disk.list(placed.file->root, placed.file->path);
  if (!entries) return problemAt("list", *placed.file, entries.error());
  return entries->empty() ? Effect::removeFolder : Effect::keepFolder;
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

// Does what `effect` says to the step's file and temporary, counted in
// `carried`; the places whose folders' entries changed go to `touched`.
disk::Problem carry(disk::Disk& disk, Effect effect, const Action& action, const Placed& placed,
                    bool forward, Carried& carried, std::vector<Place>& touched) {
  if (effect == Effect::none || effect == Effect::keepFolder) return {};
  if (effect == Effect::keepChanged || effect == Effect::dropChanged) {
    carried.leftAsFound.push_back(action.path);
    if (effect == Effect::keepChanged) return {};
  }
  const Place& file = *placed.file;
  const bool onTemporary = effect == Effect::dropTemporary || effect == Effect::dropChanged;
  touched.push_back(onTemporary ? *placed.temporary : file);
  std::error_code error;
  if (effect == Effect::rename) {
    error = disk.rename(file.root, placed.temporary->path, file.path);
    if (!error) ++carried.renamed;
  } else if (effect == Effect::removeFile) {
    error = disk.remove(file.root, file.path);
    if (!error) ++carried.removed;
  } else {
    error = onTemporary ? disk.remove(file.root, placed.temporary->path)
                        : disk.removeFolder(file.root, file.path);
  }
  return error ? failureOf(action, placed, forward, error) : disk::Problem{};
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

}  // namespace

Carried carryOut(disk::Disk& disk, const fs::path& scripts, const std::vector<Action>& actions,
                 const std::vector<disk::Identity>* written) {
  Carried carried;
  std::vector<Placed> places;
  if (!placeAll(disk, scripts, actions, places, carried)) {
    carried.inPlace = false;
    return carried;
  }
  std::vector<Place> touched;
  for (std::size_t step = 0; step < actions.size(); ++step) {
    const Action& action = actions[step];
    const disk::Identity* identity =
        written != nullptr && step < written->size() ? &(*written)[step] : nullptr;
    const disk::Result<Effect> effect = decide(disk, action, places[step], identity);
    if (effect && *effect == Effect::keepFolder)
      tellHeld(disk, actions, *places[step].file, carried);
    const disk::Problem problem =
        effect ? carry(disk, *effect, action, places[step], written != nullptr, carried, touched)
               : effect.problem();
    if (!problem) continue;
    carried.failures.push_back(problem.words);
    if (changesAFile(action.kind)) carried.inPlace = false;
    // The way forward goes no further: the undo puts back what it did.
    if (written != nullptr) return carried;
  }
  disk::Problem problem = syncFoldersOf(disk, touched);
  if (!problem && carried.failures.empty()) problem = removeJournal(disk, scripts);
  if (problem) carried.failures.push_back(std::move(problem.words));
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
      return disk::Problem{carried.refused.error, notOurs(root, carried.refused.words)};
    }
    return disk::Problem{std::make_error_code(std::errc::io_error), carried.failures.front()};
  }
  std::unique_ptr<JournalView> view(new JournalView(disk));
  for (std::size_t step = 0; step < actions.size(); ++step) {
    const Placed& placed = places[step];
    // Each step is decided on the tree as the steps before it leave it.
    const disk::Result<Effect> effect = decide(*view, actions[step], placed, nullptr);
    if (!effect) return effect.problem();
    if (*effect == Effect::rename)
      view->readAs(placed.file->full(),
                   disk::Rooted{placed.temporary->root, placed.temporary->path});
    if (*effect == Effect::removeFile || *effect == Effect::removeFolder) {
      view->readAs(placed.file->full(), std::nullopt);
    }
    if (*effect == Effect::rename || *effect == Effect::dropChanged ||
        *effect == Effect::dropTemporary) {
      view->readAs(placed.temporary->full(), std::nullopt);
    }
    if (actions[step].throughLink) view->throughLinks_ = true;
  }
  return view;
}

}  // namespace tinkery::commit
