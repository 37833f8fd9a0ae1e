// commit: puts the files of a tinkery-add run in place, all or nothing, one
// run at a time.
//
// A Session holds the run's lock, <scripts>/tinkery-add.lock, from before
// its first read to its last rename; while it is held, a second run is
// refused. A lock file that is there but held by no one was left by a run
// that was stopped: opening a session first carries out that run's journal,
// which finishes or undoes what it began.
//
// apply() writes each new file to a temporary beside it (created
// exclusively, never through a link, synced), checks that every file still
// holds the bytes the plan was made from, writes and syncs the journal, and
// only then renames. A fault at any step puts every file back from the bytes
// the plan holds and removes what the run made. Only when putting back fails
// too does the outcome name the files that differ; the journal then stays,
// and the next run finishes putting them back.
#ifndef TINKERY_COMMIT_COMMIT_H_
#define TINKERY_COMMIT_COMMIT_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk.h"

namespace tinkery::commit {

namespace fs = std::filesystem;

// The names the tool gives its own files; a file with any of them is the
// tool's, and only under its lock.
inline constexpr std::string_view kLockName = "tinkery-add.lock";
inline constexpr std::string_view kJournalName = "tinkery-add.journal";
inline constexpr std::string_view kNewSuffix = ".tinkery-add-new";  // a file's new bytes
inline constexpr std::string_view kOldSuffix = ".tinkery-add-old";  // its old ones, to put back

// One file to create, replace or remove.
struct Replacement {
  std::string shown;                  // as messages name it
  fs::path target;                    // where the bytes go; no link on the way
  std::optional<std::string> before;  // what the plan read there; nothing: a new file
  std::optional<std::string> after;   // nothing: the file is removed
};

// What a step of the tool's own came to: each line a message of its own,
// without the tool's prefix.
struct Outcome {
  bool done = false;       // every file is in place
  bool unchanged = false;  // not done, and every file is as it was
  std::vector<std::string> messages;
};

class Session {
 public:
  // Takes the lock of `scripts` and carries out the journal of a run that
  // was stopped. On success `notes` tells what was found and done; on a
  // refusal (another run holds the lock, a journal that cannot be carried
  // out) `problems` says why and there is no session.
  static std::unique_ptr<Session> open(disk::Disk& disk, const fs::path& scripts,
                                       std::vector<std::string>& notes,
                                       std::vector<std::string>& problems);

  // Puts every replacement in place, in order, all or nothing. The folders
  // above a new file are made when missing; each of `emptied` (deepest
  // first) is removed at the end when nothing is left in it. REQUIRES: one
  // call a session.
  Outcome apply(const std::vector<Replacement>& replacements,
                const std::vector<fs::path>& emptied = {});

  // Removes the lock file and lets the lock go: the end of the run.
  // Gives what failed, or "".
  std::string close();

  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 private:
  Session(disk::Disk& disk, const fs::path& scripts)
      : disk_(disk), scripts_(fs::absolute(scripts)), shown_(disk::utf8Of(scripts)) {}
  // Takes the lock, then carries out a stopped run's journal.
  bool recover(std::vector<std::string>& notes, std::vector<std::string>& problems);

  disk::Disk& disk_;
  fs::path scripts_;   // absolute: a journal is carried out from any folder
  std::string shown_;  // as it was given, for messages
  std::unique_ptr<disk::Lock> lock_;
};

// ---- the journal ---------------------------------------------------------

// One step of a journal; each can be done again, or found done, safely.
struct Action {
  enum class Kind { rename, remove, removeFolder };
  Kind kind;
  fs::path path;  // rename: the temporary; remove: the file; removeFolder: the folder
  fs::path to;    // rename: the target
  friend bool operator==(const Action&, const Action&) = default;
};

// The bytes of a journal and back. A journal that is cut or damaged gives
// nothing.
std::string journalBytes(const std::vector<Action>& actions);
std::optional<std::vector<Action>> parseJournal(std::string_view bytes);

}  // namespace tinkery::commit

#endif  // TINKERY_COMMIT_COMMIT_H_
