// The steps of one Session::apply and their undo, and the writing and
// carrying out of a journal: a room of commit/ that only its own sources
// include.
#ifndef TINKERY_COMMIT_WORK_H_
#define TINKERY_COMMIT_WORK_H_

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "commit/commit.h"

namespace tinkery::commit {

// Whether `path` stays in the scripts folder: relative, and every name a
// name (no "..", ".", or empty one).
bool staysInside(const fs::path& path);
// Whether `path` (from the scripts folder) is in the tool's own folder, or
// with `orTheFolder` is that folder itself.
bool inOwnFolder(const fs::path& path, bool orTheFolder = false);
// Whether `path` (from the scripts folder) is a name the tool writes in its
// own folder, and so one it may make or remove there:
// "tinkery/tinkery_menus.scp", "tinkery/tinkery_metal_fire.scp".
bool ownFileName(const fs::path& path);

// The first name on the way from `scripts` to its `relative` path (that
// path's own name included) that is a symbolic link, as "a/b" from the
// scripts folder; "" when there is none. When a status fails, `at` tells
// what was looked at.
std::error_code firstLinkOnTheWay(disk::Disk& disk, const fs::path& scripts,
                                  const fs::path& relative, std::string& link, fs::path& at);

// Where the links of `path` lead: the file, or for a missing file its folder
// resolved and its name.
std::error_code whereLinksLead(disk::Disk& disk, const fs::path& path, fs::path& resolved);

// disk::cannot() for a full path, named as shownOf names it, and its problem.
std::string cannot(std::string_view verb, const fs::path& path, std::error_code error);
disk::Problem problemAt(std::string_view verb, const fs::path& path, std::error_code error);

// What a refused journal is told with: the journal, why, and what to do.
std::string notOurs(const fs::path& journal, const std::string& reason);

// The journal of `scripts`, or with `suffix` its temporary (kNewSuffix) or
// the copy of the way back (kOldSuffix).
fs::path journalPath(const fs::path& scripts, std::string_view suffix = {});

// One file on its way: its new bytes in `temporary` until the rename.
struct Step {
  const Replacement* replacement;
  fs::path relative;         // from the scripts folder, as the journal names it
  bool throughLink = false;  // a link stands on the way: `file` is where it leads
  fs::path file;             // where the bytes go
  fs::path temporary;        // file + kNewSuffix; empty for a removal
  fs::path old;              // file + kOldSuffix: the old bytes while they are put back
  fs::path source;           // of an .orig copy: where the file it keeps stands
  // The file the plan read (or, for a copy, the one it keeps), as it stood
  // when the run looked at it: the owner and mode that the new file takes,
  // and the identity it must keep, which the open file that holds the
  // plan's bytes confirms (stillAsPlanned).
  disk::Status seen;
  disk::Identity written;  // of the temporary, as the open file told it
  bool renamed = false;    // the file holds the new bytes, or is gone
  bool removal() const { return !replacement->after; }
};

// Writes `bytes` into a new file at `path` (created exclusively), with the
// owner and mode of `like` when it is given, synced and closed. Sets `made`
// once the file exists.
std::error_code writeNewFile(disk::Disk& disk, const fs::path& path, std::string_view bytes,
                             const disk::Status* like, bool& made);

// A hard link refused for what the file system is, not for a fault: a copy
// is written instead.
bool noHardLinkHere(std::error_code error);

// Makes `to` a second name of the file at `from` (a hard link, `linked`)
// or, where the file system makes none there, writes it as writeNewFile
// writes `bytes`, with the owner and mode of `like`. Sets `made` once
// anything stands at `to`.
std::error_code secondName(disk::Disk& disk, const fs::path& from, const fs::path& to,
                           std::string_view bytes, const disk::Status* like, bool& made,
                           bool& linked);

// Removes the journal's temporary (`suffix` kNewSuffix) that a run stopped
// while writing its journal left, or the copy of its way back (kOldSuffix);
// the journal in force, if any, is the one that counts. One that is no
// regular file is not the tool's, and is refused.
disk::Problem removeStaleJournalTemporary(disk::Disk& disk, const fs::path& scripts,
                                          std::string_view suffix);

// How far a journal got: not written (the one before stands), in place but
// its folder not synced (it is what a stop leaves, though a power loss may
// lose it), or done.
enum class Written { no, unsynced, done };
struct Journaled {
  Written written;
  disk::Problem problem;  // what failed, when it is not done
};

// Writes `actions` as the journal of `scripts`, replacing the one there in
// one step, synced.
Journaled writeJournal(disk::Disk& disk, const fs::path& scripts,
                       const std::vector<Action>& actions);

// Removes the journal of `scripts` and, with `sync`, syncs the folder.
disk::Problem removeJournal(disk::Disk& disk, const fs::path& scripts, bool sync);

// What carrying out a journal came to.
struct Carried {
  disk::Problem refused;                 // why nothing was done: not the tool's journal
  std::vector<std::string> failures;     // one line for each step that failed
  std::vector<std::string> leftAsFound;  // files that changed since, not replaced
  int renamed = 0;
  int removed = 0;
};

// Does every action of `actions` on `scripts` that is not done yet: a
// rename whose temporary is still there, a removal of what is still there,
// a folder that is empty. First every step is looked at: a link on the way
// of a step that has none, or a temporary that is not the tool's, refuses
// the whole journal, and nothing is done. A file that does not hold what
// its step expects is left as it is (its temporary goes).
Carried carryOut(disk::Disk& disk, const fs::path& scripts, const std::vector<Action>& actions);

// The folders of a list of paths, each once, in order.
std::vector<fs::path> foldersOf(const std::vector<fs::path>& paths);

// Syncs each folder of `paths` that is still there (a removed folder's
// entry is in the folder above it). Gives one line for each that failed.
std::vector<std::string> syncFoldersOf(disk::Disk& disk, const std::vector<fs::path>& paths);

// One apply(): the steps in the order commit.h gives, and the undo.
class Work {
 public:
  Work(disk::Disk& disk, const fs::path& scripts, const std::vector<Replacement>& replacements,
       const std::vector<fs::path>& emptied, Outcome& outcome);

  void run();

 private:
  // Records `message` (or the problem's words) as the fault; false, so
  // that a step can end in `return failed(...)`.
  bool failed(const std::string& message) {
    if (!message.empty()) outcome_.messages.push_back(message);
    return false;
  }
  bool failed(const disk::Problem& problem) { return failed(problem.words); }
  const std::string& shown(const Step& step) const { return step.replacement->shown; }
  std::string cannotWriteThrough(const Step& step, const fs::path& temporary,
                                 std::error_code error) const;
  // "X changed while tinkery-add was working; ...".
  std::string changedMeanwhile(const Step& step) const;

  // Before anything is made: each path inside the scripts folder, links
  // found, one path to each file, nothing in the way of a temporary, every
  // target replaceable, and the folders to make.
  bool check();
  bool findLinks(Step& step);
  // Looks at the file the step changes (or, for a copy, keeps), without
  // following a link, and keeps what it is in `seen`.
  bool readSeen(Step& step);
  // Whether the hard link just made at `name` is the file the step looked
  // at; told as a change when it is not.
  bool linkedToSeen(const Step& step, const fs::path& name);

  // The folders above the targets that are missing, outermost first.
  bool findFolders();

  // The way back from any state of the run: each file's -old name put back
  // over it once it holds the new bytes (or dropped while it is still the
  // file), each new file removed, every -new dropped and every folder made
  // removed. In force from before anything is made to the commit point, and
  // put in force again by a rename for an undo.
  std::vector<Action> backActions() const;
  // The way forward from the commit point.
  std::vector<Action> forwardActions() const;
  Action actionOf(Action::Kind kind, const Step& step, Expected expected = {}) const {
    return {kind, step.relative, step.throughLink, expected};
  }

  // Writes the way back twice: as the journal in force, and as its copy
  // beside it that an undo renames into force.
  bool writeBackJournal();
  bool makeFolders();
  // Each file's new bytes as X.tinkery-add-new and, for each file replaced
  // or removed, X.tinkery-add-old as a second name of the file the plan
  // read (a copy where the file system makes no hard link).
  bool writeTemporaries();
  bool keepOld(Step& step, std::vector<fs::path>& written);
  bool syncFolders(const std::vector<fs::path>& paths);

  // Every file holds the bytes the plan was made from, and no new one has
  // appeared: what another program changed meanwhile is not written over.
  bool stillAsPlanned();

  bool renameAll();

  // Once every file is in place and lasts: the -old names, the folders that
  // the removals left empty, the copy of the way back and the journal go.
  // Nothing is undone from here on; what fails is told, and the journal in
  // force stays for the next run to finish.
  void tidy();
  bool tidied();

  // The folders that the removals left empty, deepest first.
  bool removeEmptied();
  void tellHeld(const fs::path& folder, const std::vector<disk::Entry>& entries);

  // Puts every file back as it was and removes what the run made: the way
  // back is renamed into force and carried out. Nothing is written, so a
  // full disk cannot stop it.
  void undo();

  // The undo could not be prepared: what the run renamed stays, and the
  // run's own journal, still on disk, is what the next run carries out.
  void giveUp(const std::string& message);

  // Names each file that does not hold the bytes it held before the run.
  void tellWhatDiffers(const std::string& next);

  disk::Disk& disk_;
  const fs::path& scripts_;
  std::vector<fs::path> emptied_;  // to remove once empty, deepest first, relative
  Outcome& outcome_;
  std::vector<Step> steps_;
  std::vector<fs::path> folders_;  // to make, outermost first, relative
  bool forwardJournal_ = false;    // the journal on disk may rename forward
};

}  // namespace tinkery::commit

#endif  // TINKERY_COMMIT_WORK_H_
