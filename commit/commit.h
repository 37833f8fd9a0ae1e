// commit: puts the files of a tinkery-add run in place, all or nothing, one
// run at a time.
//
// A Session holds the run's lock, <scripts>/tinkery-add.lock, from before
// its first read to its last rename; while it is held, a second run is
// refused. A lock file that is there but held by no one was left by a run
// that was stopped: opening a session first carries out that run's journal,
// which finishes or undoes what it began.
//
// apply() writes every byte before the first change: the way back, as the
// journal in force and a copy beside it; each new file as X.tinkery-add-new
// (created exclusively, never through a link, synced); each file it
// replaces or removes under a second name, X.tinkery-add-old; and, once
// every file is found to hold the bytes the plan was made from, the way
// forward, renamed into force (the commit point). Then it renames. A fault
// before the commit point carries out the way back; a fault after it
// renames the way back into force and carries it out, writing nothing, so a
// full disk cannot stop it. Once every file is in place nothing is undone.
// Only when putting back fails too does the outcome name the files that
// differ; the journal then stays, and the next run finishes what it says.
//
// A journal found in the scripts folder is trusted only as far as it does
// the tool's own work: its paths stay in the scripts folder and pass through
// no link the tool did not follow for the administrator, and each step has
// the shape of one the tool writes. A file changed since the journal was
// written is left as it is found.
#ifndef TINKERY_COMMIT_COMMIT_H_
#define TINKERY_COMMIT_COMMIT_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk.h"
#include "names/names.h"

namespace tinkery::commit {

namespace fs = std::filesystem;

// One file to create, replace or remove, from the scripts folder. The bytes
// are the plan's, which outlives the run: they are held once.
struct Replacement {
  disk::RelPath path;
  std::optional<std::string_view> before;  // what the plan read there; nothing: a new file
  std::optional<std::string_view> after;   // nothing: the file is removed
  std::optional<disk::RelPath> copies{};   // of an .orig copy: the file it keeps
};

// What a step of the tool's own came to: each line a message of its own,
// without the tool's prefix.
struct Outcome {
  enum class State {
    done,       // every file is in place
    unchanged,  // not done, and every file is as it was
    differs,    // neither, or not all the run made is gone: the messages say which files differ
  };
  State state = State::differs;
  std::vector<std::string> messages;
  std::vector<std::string> notes;  // told, but no failure
};

// ---- the journal ---------------------------------------------------------

// What a file must hold for a step to replace or remove it: anything, no
// file at all, or bytes of this size and hash (64-bit FNV-1a, the same on
// every platform).
struct Expected {
  enum class What { any, missing, bytes };
  What what = What::any;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  static Expected of(std::optional<std::string_view> bytes);
  friend bool operator==(const Expected&, const Expected&) = default;
};

// One step of a journal; each can be done again, or found done, safely.
// `path` is the text the journal holds, from the scripts folder (checked as
// a disk::RelPath before anything is done); with `throughLink` the file is
// where the links on the way lead, and its temporaries beside it there.
struct Action {
  enum class Kind {
    putNew,        // path.tinkery-add-new onto path
    putOld,        // path.tinkery-add-old onto path; dropped while it is path's own file
    dropNew,       // remove path.tinkery-add-new
    dropOld,       // remove path.tinkery-add-old
    remove,        // remove path: the tool's own file in tinkery/ or an .orig copy
    removeFolder,  // remove tinkery/ when it is empty
  };
  Kind kind;
  std::string path;
  bool throughLink = false;
  Expected expected;  // of the file at path: put* and remove
  friend bool operator==(const Action&, const Action&) = default;
};

// The bytes of a journal and back. A journal that is cut or damaged gives
// nothing.
std::string journalBytes(const std::vector<Action>& actions);
std::optional<std::vector<Action>> parseJournal(std::string_view bytes);

// Why `actions` are not a journal this tool writes: the first step that
// names a path outside the scripts folder or has no shape of the tool's
// own, as "its step 2 names ..."; nothing when they are. Links are looked
// at when the journal is carried out.
disk::Problem notOwnJournal(const std::vector<Action>& actions);

// A disk that reads the tree as carrying out a stopped run's journal would
// leave it, changing nothing: a file that step would put in place reads as
// its temporary's bytes, one it would remove is missing, and the temporaries
// it would rename or drop are gone. The one executor carries the journal
// out on the view, which records its renames and removals; from then on
// every call that changes the disk is refused with read_only_file_system.
class JournalView : public disk::Disk {
 public:
  // The view of `disk` as carrying out `actions` on `scripts` would leave
  // it; or why there is none: it would be refused ("<journal> is not one
  // this tool wrote: ...") or a step fails.
  static disk::Result<std::unique_ptr<JournalView>> of(disk::Disk& disk, const fs::path& scripts,
                                                       const std::vector<Action>& actions);

  disk::Result<std::vector<disk::Entry>> list(const fs::path& root,
                                              const disk::RelPath& folder) override;
  disk::Result<disk::Status> status(const fs::path& root, const disk::RelPath& path,
                                    bool followLinks) override;
  disk::Result<disk::Opened> openToRead(const fs::path& root, const disk::RelPath& path) override;
  // The calls that change the disk: refused, but for the renames and
  // removals of the executor while it carries the journal out on the view.
  std::error_code rename(const fs::path& root, const disk::RelPath& from,
                         const disk::RelPath& to) override;
  std::error_code remove(const fs::path& root, const disk::RelPath& file) override;
  std::error_code removeFolder(const fs::path& root, const disk::RelPath& folder) override {
    return remove(root, folder);
  }
  disk::Result<std::unique_ptr<disk::File>> createNew(const fs::path&,
                                                      const disk::RelPath&) override {
    return readOnly();
  }
  std::error_code link(const fs::path&, const disk::RelPath&, const fs::path&,
                       const disk::RelPath&) override {
    return readOnly();
  }
  std::error_code makeFolder(const fs::path&, const disk::RelPath&) override { return readOnly(); }
  std::error_code syncFolder(const fs::path&, const disk::RelPath&) override { return readOnly(); }
  std::error_code canReplace(const fs::path&, const disk::RelPath&) override { return readOnly(); }
  disk::Result<disk::Locked> lock(const fs::path&, const disk::RelPath&, disk::LockMode) override {
    return readOnly();
  }
  disk::Result<fs::path> resolve(const fs::path& root, const disk::RelPath& path) override {
    return disk_.resolve(root, path);
  }
  fs::path fullPath(const fs::path& path) const override { return disk_.fullPath(path); }
  // The reads are the disk's beneath, and so is their scope.
  void keepFoldersOpen(bool keep) override { disk_.keepFoldersOpen(keep); }

 private:
  // What a path reads as: missing (nothing), or what stands at another
  // path of the disk beneath.
  using ReadsAs = std::optional<disk::Rooted>;

  explicit JournalView(disk::Disk& disk) : disk_(disk) {}
  static std::error_code readOnly() {
    return std::make_error_code(std::errc::read_only_file_system);
  }
  // From now on `path` reads as `as`.
  void readAs(const fs::path& path, ReadsAs as);
  // What the journal makes of `path` below `root`, or null where it leaves
  // the disk as it is; with `followLast`, of where a link at `path` leads.
  const ReadsAs* find(const fs::path& root, const disk::RelPath& path, bool followLast);

  disk::Disk& disk_;
  std::map<fs::path, ReadsAs> readsAs_;  // by the full, lexically normal path
  bool throughLinks_ = false;            // some step acts where a link leads
  bool recording_ = false;               // the journal is being carried out on it
};

// What a reader of the scripts folder holds: a shared lock where the folder
// can take one, and what a stopped run left.
struct Reading {
  std::unique_ptr<disk::Lock> lock;  // none: the folder cannot be written
  bool created = false;              // the lock file is this reader's: it removes it at the end
  std::vector<Action> stopped;       // the journal of a stopped run, as it reads
  // The tree as carrying out that journal would leave it; none when there
  // is no journal or it cannot be carried out: the tree is read as it stands.
  std::unique_ptr<JournalView> view;
  // Lets the lock go, and removes the lock file when this reader made it.
  void close() {
    if (lock && created) lock->remove();
    lock.reset();
  }
};

// What opening the scripts folder came to: a session or a reading, or why
// there is none; and, told before either, a line each, what a stopped run
// left and what was done with it, or which of its steps failed.
template <typename T>
struct Opened {
  disk::Result<T> result;
  std::vector<std::string> notes;
};

class Session {
 public:
  // Takes the lock of `scripts` and carries out the journal of a run that
  // was stopped. Refused while another run holds the lock, or when that
  // journal cannot be carried out: it then stays for the next run.
  static Opened<Session> open(disk::Disk& disk, const fs::path& scripts);

  // For a run that only reads (--list, a dry run): a shared lock on the
  // scripts folder, so that it never reads a tree a run is changing. Refused
  // (nothing held) while a run holds the lock. A stopped run is told, and
  // the tree is read through `Reading::view`.
  static Opened<Reading> openToRead(disk::Disk& disk, const fs::path& scripts);

  // Puts every replacement in place, in order, all or nothing. The folders
  // above a new file are made when missing; each of `emptied` (deepest
  // first; only the tool's own folder) is removed at the end when nothing
  // is left in it. REQUIRES: one call a session.
  Outcome apply(const std::vector<Replacement>& replacements,
                const std::vector<disk::RelPath>& emptied = {});

  // Removes the lock file and lets the lock go: the end of the run.
  disk::Problem close();

  ~Session();
  Session(Session&&) = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 private:
  Session(disk::Disk& disk, const fs::path& scripts);

  disk::Disk& disk_;
  fs::path scripts_;  // full: a journal is carried out from any folder
  std::unique_ptr<disk::Lock> lock_;
};

}  // namespace tinkery::commit

#endif  // TINKERY_COMMIT_COMMIT_H_
