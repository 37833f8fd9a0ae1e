// adder: the tinkery-add command. It reads the command line, the set
// folders and the scripts folder, and either prints what it would do with a
// unified diff (a dry run) or writes the files: each to a temporary file
// beside it first, renamed over the old one only once every file is written.
#ifndef TINKERY_ADDER_ADDER_H_
#define TINKERY_ADDER_ADDER_H_

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "serverscripts/serverscripts.h"

namespace tinkery::adder {

namespace fs = std::filesystem;

struct Options {
  bool dryRun = false;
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
// tree into what writing `changes` makes of it, the .orig copies included.
std::string unifiedDiff(const std::vector<serverscripts::FileChange>& changes);

// Writes every change under `scripts`: all temporary files first, then the
// renames in order. A file that is a symbolic link is written where it
// points. On a fault, tells on `diagnostics` what failed and which files were
// changed before it, and gives false.
bool writeChanges(const fs::path& scripts, const std::vector<serverscripts::FileChange>& changes,
                  std::ostream& diagnostics);

// The whole command: the exit status, the summary (and diff) on `out`,
// every message on `diagnostics` as "tinkery-add: …".
int runAdd(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& diagnostics);

}  // namespace tinkery::adder

#endif  // TINKERY_ADDER_ADDER_H_
