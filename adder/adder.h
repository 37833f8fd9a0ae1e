// adder: the tinkery-add command. It reads the command line, the set
// folders and the scripts folder, and either prints what it would do, one
// line per file and, if asked, a unified diff (a dry run), or writes the
// files: each to a temporary file beside it first, renamed over the old one
// only once every file is written. With --list it tells which sets the
// server has, and writes nothing.
#ifndef TINKERY_ADDER_ADDER_H_
#define TINKERY_ADDER_ADDER_H_

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "serverscripts/inventory.h"
#include "serverscripts/serverscripts.h"

namespace tinkery::adder {

namespace fs = std::filesystem;

struct Options {
  bool dryRun = false;
  bool diff = false;  // with dryRun: the unified diff too
  bool list = false;  // list the sets of `scripts`; no set folders
  bool help = false;
  bool version = false;
  std::vector<serverscripts::FoundIn> foundIn;
  std::string scripts;
  std::vector<std::string> sets;
};

// The options and operands of `arguments` (argv without the program name).
// A usage error gives nothing and sets `error` to what is wrong.
std::optional<Options> parseCommandLine(const std::vector<std::string>& arguments,
                                        std::string& error);

// The --help text.
std::string usage();

// A unified diff (paths a/… and b/… from the scripts folder) that turns the
// tree into what writing `changes` makes of it, the .orig copies aside.
std::string unifiedDiff(const std::vector<serverscripts::FileChange>& changes);

// The lines of --list, one for each set: its kind, word, file, the menus
// it joins and the region types that list its resource.
std::string listingOf(const serverscripts::Inventory& inventory);

// How many lines a change adds and removes, as the diff counts them.
struct LineCounts {
  std::size_t added = 0;
  std::size_t removed = 0;
};
LineCounts countLines(const serverscripts::FileChange& change);

// The preview of a dry run: one line for each file, what it gains and which
// .orig copy it keeps ("  scripts.scp: gains 1 line; kept as scripts.scp.orig").
std::string previewOf(const std::vector<serverscripts::FileChange>& changes);

// What writeChanges did. Files are named as the messages name them, from
// the scripts folder ("crafting/sm_blacksmith.scp.orig").
struct WriteResult {
  // The step that failed, if one did.
  enum class Failed { nothing, createFolder, writeFile, replaceFile };
  Failed failed = Failed::nothing;
  std::string file;       // the file it failed on
  std::string temporary;  // the file's new bytes went there (writeFile)
  std::string reason;     // the system's reason
  // Replaced before the fault; a fault before the renames changes none.
  std::vector<std::string> changed;
  // Left as they were, from the file that failed on (replaceFile).
  std::vector<std::string> unchanged;

  bool ok() const { return failed == Failed::nothing; }
};

// Writes every change under `scripts`: all temporary files first, then the
// renames in order. A file that is a symbolic link is written where it
// points. A fault stops the run. Before the renames, it removes every
// temporary file and folder the run made, and nothing is changed; in a
// rename, it removes the temporary files still waiting, and the files
// renamed before it stay changed.
WriteResult writeChanges(const fs::path& scripts,
                         const std::vector<serverscripts::FileChange>& changes);

// The whole command: the exit status, the summary (and diff) on `out`,
// every message on `diagnostics` as "tinkery-add: …".
int runAdd(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& diagnostics);

}  // namespace tinkery::adder

#endif  // TINKERY_ADDER_ADDER_H_
