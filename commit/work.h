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

// One file on its way: its new bytes in `temporary` until the rename.
struct Step {
  const Replacement* replacement;
  fs::path temporary;    // empty for a removal
  bool renamed = false;  // the target holds the new bytes, or is gone
  bool removal() const { return !replacement->after; }
};

// Writes `bytes` into a new file at `path` (created exclusively), with the
// owner and mode of `like` when it is given, synced and closed. Sets `made`
// once the file exists.
std::error_code writeNewFile(disk::Disk& disk, const fs::path& path, std::string_view bytes,
                             const fs::path* like, bool& made);

// Writes `actions` as the journal of `scripts`, replacing the one there in
// one step, synced. Gives what failed, or "".
std::string writeJournal(disk::Disk& disk, const fs::path& scripts,
                         const std::vector<Action>& actions);

// Removes the journal of `scripts` and, with `sync`, syncs the folder.
// Gives what failed, or "".
std::string removeJournal(disk::Disk& disk, const fs::path& scripts, bool sync);

// Does every action that is not done yet: a rename whose temporary is still
// there, a removal of what is still there, a folder that is empty. Gives one
// line for each action that failed; the files it renamed or removed are
// counted in `renamed` and `removed`.
std::vector<std::string> carryOut(disk::Disk& disk, const std::vector<Action>& actions,
                                  int& renamed, int& removed);

// The folders of `paths`, each once, in order.
std::vector<fs::path> foldersOf(const std::vector<fs::path>& paths);

// One apply(): the steps in the order commit.h gives, and the undo.
class Work {
 public:
  Work(disk::Disk& disk, const fs::path& scripts, const std::vector<Replacement>& replacements,
       const std::vector<fs::path>& emptied, Outcome& outcome)
      : disk_(disk), scripts_(scripts), emptied_(emptied), outcome_(outcome) {
    for (const Replacement& replacement : replacements) {
      fs::path temporary;
      if (replacement.after) {
        temporary = replacement.target;
        temporary += kNewSuffix;
      }
      steps_.push_back({&replacement, std::move(temporary)});
    }
  }

  void run();

 private:
  // Records `message` as the fault when there is one; true when there is none.
  bool fail(const std::string& message) {
    if (!message.empty()) outcome_.messages.push_back(message);
    return message.empty();
  }
  bool fail(const std::string& what, const fs::path& path, std::error_code error) {
    return !error || fail("cannot " + what + " " + disk::utf8Of(path) + ": " + error.message());
  }
  const std::string& shown(const Step& step) const { return step.replacement->shown; }

  std::vector<fs::path> targets() const {
    std::vector<fs::path> paths;
    for (const Step& step : steps_) paths.push_back(step.replacement->target);
    return paths;
  }

  // Before anything is made: one path to each file, nothing in the way of a
  // temporary, every target replaceable, and the folders to make.
  bool check();

  // The folders above the targets that are missing, outermost first.
  bool findFolders();

  // What undoes the making of the temporaries and folders.
  std::vector<Action> prepareActions() const;

  std::vector<Action> forwardActions() const;

  bool makeFolders();

  // Writes `bytes` into a new file at `path`, synced and closed, with the
  // owner and mode of `like` when it is there. Sets `made` once it exists.
  std::error_code writeNew(const fs::path& path, const std::string& bytes, const fs::path* like,
                           bool& made);

  bool writeTemporaries();

  // Syncs the folders of `paths` that are there: a removed folder's entry
  // is in the folder above it.
  bool syncFolders(const std::vector<fs::path>& paths);

  // Every file holds the bytes the plan was made from, and no new one has
  // appeared: what another program changed meanwhile is not written over.
  bool stillAsPlanned();

  bool renameAll();

  // The folders that the removals left empty, deepest first.
  bool removeEmptied();

  // Puts every file back as it was and removes what the run made. The old
  // bytes go into temporaries of their own first, and a journal of the undo
  // replaces the journal of the run before anything is put back.
  void undo();
  // The undo before the first rename: the temporaries and folders go.
  void undoPreparation();

  // The undo could not be prepared: what the run renamed stays, and the
  // run's own journal, still on disk, is what the next run carries out.
  void giveUp(const std::string& message, const std::vector<fs::path>& olds);

  // Names each file that does not hold the bytes it held before the run.
  void tellWhatDiffers(const std::string& next);

  disk::Disk& disk_;
  const fs::path& scripts_;
  const std::vector<fs::path>& emptied_;  // to remove once empty, deepest first
  std::vector<fs::path> removed_;         // of those, removed by this run
  Outcome& outcome_;
  std::vector<Step> steps_;
  std::vector<fs::path> folders_;  // to make, outermost first
  bool forwardJournal_ = false;    // the journal on disk renames forward
};

}  // namespace tinkery::commit

#endif  // TINKERY_COMMIT_WORK_H_
