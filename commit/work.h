// The room of commit/ that only its own sources include: commit's calls of
// the disk, the journal's writing, and the one executor that carries a
// journal out.
#ifndef TINKERY_COMMIT_WORK_H_
#define TINKERY_COMMIT_WORK_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "commit/commit.h"

namespace tinkery::commit {

// A file as the run reaches it: a path below a root, the scripts folder or
// the folder where the links on the way lead. Every change is made from the
// root.
using Place = disk::Rooted;

// What a step says when it fails where no call of the disk failed: the
// words alone.
inline disk::Problem told(std::string words) { return {{}, std::move(words)}; }
// How commit words a failed call of the disk: "cannot <verb> <full path>:
// <reason>"; nothing when `error` tells none.
disk::Problem problemAt(std::string_view verb, const Place& place, std::error_code error);
// Whether a status, as the calls that change a tree give it, tells a link
// on the way to its path or at the path itself.
bool linked(const disk::Result<disk::Status>& status);

// Where the links on the way to `path` below `scripts` lead: the file's
// folder, every link resolved, and its name, for a missing file too. Told
// as "cannot find where <path> leads".
disk::Result<Place> locate(disk::Disk& disk, const fs::path& scripts, const disk::RelPath& path);
// Syncs the folder of each of `places` that is still there (a removed
// folder's entry is in the folder above it); what failed first.
disk::Problem syncFoldersOf(disk::Disk& disk, std::vector<Place> places);
// Writes `bytes` into a new file (created exclusively), with the owner and
// mode of `like` when it is given, synced and closed; then which file it
// is, as the new file told it.
disk::Result<disk::Identity> writeNewFile(disk::Disk& disk, const Place& place,
                                          std::string_view bytes,
                                          const disk::Status* like = nullptr);
// Makes `to` a second name of the file `from`: a hard link (true) where
// the disk can always remove it again and the file system makes one, else,
// given `copy`, a copy of those bytes as writeNewFile writes it (false).
disk::Result<bool> secondName(disk::Disk& disk, const Place& from, const Place& to,
                              std::optional<std::string_view> copy, const disk::Status* like);

// ---- the journal

std::uint64_t hashOf(std::string_view bytes);
// The journal, or with `suffix` its temporary (kNewSuffix) or the copy of
// the way back (kOldSuffix).
disk::RelPath journalName(std::string_view suffix = {});
// What a refused journal of `scripts` is told with: why, and what to do.
std::string notOurs(const fs::path& scripts, const std::string& reason);
// Removes the journal's temporary or the copy of the way back that a
// stopped run left; one that is no regular file is not the tool's, and is
// refused.
disk::Problem removeStaleJournalTemporary(disk::Disk& disk, const fs::path& scripts,
                                          std::string_view suffix);
// Writes `actions` as the journal in force, replacing the one there in one
// rename, and syncs the folder. Once renamed, it is what a stop leaves,
// though the sync may have failed.
disk::Problem writeJournal(disk::Disk& disk, const fs::path& scripts,
                           const std::vector<Action>& actions);

// What carrying out a journal came to.
struct Carried {
  disk::Problem refused;                 // why nothing was done: not the tool's journal
  std::vector<std::string> failures;     // one line for each step that failed
  std::vector<std::string> leftAsFound;  // files that changed since, not replaced
  std::vector<std::string> notes;        // told, but no failure
  bool inPlace = true;                   // no put or removal failed, nor was refused
  int renamed = 0;
  int removed = 0;
};

// Carries out `actions`, the journal in force in `scripts`, and then
// removes it and the copy of the way back. First every step is looked at:
// one that is not the tool's (a link on the way of a step that has none,
// a temporary of another account's) refuses the whole journal, and nothing
// is done. Then each step not done yet is done: a rename whose temporary
// is still there, a removal of what is still there, a folder that is
// empty. A file that does not hold what its step expects is left as it is
// (its temporary goes). With `written`, the identity of each file's new
// bytes by the index of its step, it is the run's own way forward: each
// temporary must still be the file written, no file is read again, and the
// first failure stops it.
Carried carryOut(disk::Disk& disk, const fs::path& scripts, const std::vector<Action>& actions,
                 const std::vector<disk::Identity>* written = nullptr);

}  // namespace tinkery::commit

#endif  // TINKERY_COMMIT_WORK_H_
