// adder: the tinkery-add command. It reads the command line, the set
// folders and the scripts folder, and either prints what it would do, one
// line per file and, if asked, a unified diff (a dry run), or puts the files
// in place through commit/: under the run's lock, all or nothing. With
// --remove it takes sets off the same way; with --list it tells which sets
// the server has, and writes nothing.
#ifndef TINKERY_ADDER_ADDER_H_
#define TINKERY_ADDER_ADDER_H_

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "commit/commit.h"
#include "disk/disk.h"
#include "serverchange/serverchange.h"
#include "serversets/inventory.h"
#include "serversets/serversets.h"

namespace tinkery::adder {

namespace fs = std::filesystem;

struct Options {
  bool dryRun = false;
  bool diff = false;         // with dryRun: the unified diff too
  bool list = false;         // list the sets of `scripts`; no set folders
  bool longListing = false;  // with list: the values of each set too
  bool remove = false;       // take the sets named by `sets` (words) off `scripts`
  bool help = false;
  bool version = false;
  std::vector<serverscripts::FoundIn> foundIn;
  std::string scripts;
  std::vector<std::string> sets;  // the set folders, or with remove the words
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

// The files to put in place for `changes`, in order: each change's .orig
// copy first. A path that is none below the scripts folder is a problem.
std::vector<commit::Replacement> replacementsOf(
    const std::vector<serverscripts::FileChange>& changes, std::vector<std::string>& problems);

// The lines of --list, one for each set: its kind, word, file, the menus
// it joins and the region types that list its resource; with `details`
// (--long, one for each set), indented lines under each with the values
// its file holds and the weight of each region type that lists it. Then
// one line for each set put on by hand: its kind, word and files.
std::string listingOf(const serverscripts::Inventory& inventory,
                      const std::vector<serverscripts::SetDetails>* details = nullptr);

// How many lines a change adds and removes, as the diff counts them.
struct LineCounts {
  std::size_t added = 0;
  std::size_t removed = 0;
};
LineCounts countLines(const serverscripts::FileChange& change);

// The preview of a dry run: one line for each file, what it gains and which
// .orig copy the run would keep ("  scripts.scp: gains 1 line; would keep the
// original as scripts.scp.orig").
std::string previewOf(const std::vector<serverscripts::FileChange>& changes);

// The whole command: the exit status, the summary (and diff) on `out`,
// every message on `diagnostics` as "tinkery-add: …", warnings as
// "tinkery-add: warning: …", every file reached
// through `disk`.
int runAdd(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& diagnostics,
           disk::Disk& disk = disk::realDisk());

}  // namespace tinkery::adder

#endif  // TINKERY_ADDER_ADDER_H_
