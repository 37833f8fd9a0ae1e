// The steps of one Session::apply, the journal's writing and the one
// executor that carries a journal out: a room of commit/ that only its own
// sources include.
#ifndef TINKERY_COMMIT_WORK_H_
#define TINKERY_COMMIT_WORK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "commit/commit.h"

namespace tinkery::commit {

// A file as the run reaches it: a path below a root, the scripts folder or
// the folder where a link on the way leads. Reads and messages take its
// full path; every change is made from the root.
using Place = disk::Rooted;

std::uint64_t hashOf(std::string_view bytes);

// The journal, or with `suffix` its temporary (kNewSuffix) or the copy of
// the way back (kOldSuffix).
disk::RelPath journalName(std::string_view suffix = {});

// "cannot <verb> <full path>: <reason>".
disk::Problem problemAt(std::string_view verb, const Place& place, std::error_code error);
// What a refused journal of `scripts` is told with: why, and what to do.
std::string notOurs(const fs::path& scripts, const std::string& reason);

// The first name on the way to `path` (its own name included) that is a
// symbolic link, as "a/b"; "" when there is none.
disk::Result<std::string> firstLinkOnTheWay(disk::Disk& disk, const fs::path& scripts,
                                            const disk::RelPath& path);
// Where the links of `path` lead: the file's folder, every link resolved,
// and its name, for a missing file too. Told as "cannot find where
// <shown> leads".
disk::Result<Place> whereLinksLead(disk::Disk& disk, const fs::path& path,
                                   const std::string& shown);
// Where `path` below `scripts` is reached: there, when no name on the way
// is a link; else where the links lead.
disk::Result<Place> placeOf(disk::Disk& disk, const fs::path& scripts, const disk::RelPath& path);

// Writes `bytes` into a new file (created exclusively), with the owner and
// mode of `like` when it is given, synced and closed. Sets `made` once the
// file exists.
std::error_code writeNewFile(disk::Disk& disk, const Place& place, std::string_view bytes,
                             const disk::Status* like, bool& made);
// Makes `to` a hard link of the file `from` (`linked`) where the disk can
// always remove it again and the file system makes one; no error, and no
// link, where either cannot (the caller writes a copy), else the link's.
std::error_code linkWherever(disk::Disk& disk, const Place& from, const Place& to, bool& linked);
// Makes `to` a second name of the file `from` (a hard link, `linked`) or,
// where the file system makes none there or the disk could not always
// remove it again, writes it as writeNewFile does.
std::error_code secondName(disk::Disk& disk, const Place& from, const Place& to,
                           std::string_view bytes, const disk::Status* like, bool& made,
                           bool& linked);

// Removes the journal's temporary (kNewSuffix) or the copy of the way back
// (kOldSuffix) that a stopped run left; one that is no regular file is not
// the tool's, and is refused.
disk::Problem removeStaleJournalTemporary(disk::Disk& disk, const fs::path& scripts,
                                          std::string_view suffix);

// How far a journal got: not written (the one before stands), in place but
// its folder not synced (what a stop leaves, though a power loss may lose
// it), or done.
enum class Written { no, unsynced, done };
struct Journaled {
  Written written;
  disk::Problem problem;  // what failed, when it is not done
};
// Writes `actions` as the journal in force, replacing the one there in one
// step, synced.
Journaled writeJournal(disk::Disk& disk, const fs::path& scripts,
                       const std::vector<Action>& actions);
// Removes the journal and, with `sync`, syncs the folder.
disk::Problem removeJournal(disk::Disk& disk, const fs::path& scripts, bool sync);

// What carrying out a journal came to.
struct Carried {
  disk::Problem refused;                 // why nothing was done: not the tool's journal
  std::vector<std::string> failures;     // one line for each step that failed
  std::vector<std::string> leftAsFound;  // files that changed since, not replaced
  int renamed = 0;
  int removed = 0;
};

// Does every step of `actions` that is not done yet: a rename whose
// temporary is still there, a removal of what is still there, a folder
// that is empty. First every step is looked at: a link on the way of a
// step that has none, or a temporary that is not the tool's, refuses the
// whole journal, and nothing is done. A file that does not hold what its
// step expects is left as it is (its temporary goes).
Carried carryOut(disk::Disk& disk, const fs::path& scripts, const std::vector<Action>& actions);

// Syncs each folder of `places` that is still there (a removed folder's
// entry is in the folder above it); one line for each that failed.
std::vector<std::string> syncFoldersOf(disk::Disk& disk, const std::vector<Place>& places);

}  // namespace tinkery::commit

#endif  // TINKERY_COMMIT_WORK_H_
