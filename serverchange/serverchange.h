// serverchange: the change that puts sets on a server or takes them off,
// planned in memory. Nothing here writes a file: commit/ puts a plan in
// place.
//
// planAddition reads the scripts folder once (the survey: the table
// script's [RESOURCES] list, the files it loads in their order, and only the
// lines that define or name what the sets touch), checks every rule, and
// gives the bytes of every file to create or change; planRemoval
// (removal.h) does the same for taking sets off, from the inventory.
//
// The rooms, each with its header: survey.h (what a run finds), checks.h,
// edits.h; plan.cpp puts them together. removal.h and removal_text.h (the
// lines a removal cuts). They read the sets through serversets/ and the
// scripts folder through servertree/.
#ifndef TINKERY_SERVERCHANGE_SERVERCHANGE_H_
#define TINKERY_SERVERCHANGE_SERVERCHANGE_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk.h"
#include "serversets/serversets.h"

namespace tinkery::serverscripts {

namespace fs = std::filesystem;

// The words of a summary line for a step of the run: `done` once a run has
// done it, `planned` in a dry run, which only tells what a run would do.
inline std::string_view tense(bool dryRun, std::string_view done, std::string_view planned) {
  return dryRun ? planned : done;
}

// A weight as the command line takes it and a RESOURCES= line gives it:
// digits with at most one '.' among them ("2", "2.0", "0.25").
bool isWeight(std::string_view word);

// A region type to list the sets' resources in: those of one kind, or,
// without a kind, of every set.
struct FoundIn {
  std::string regionType;
  std::string weight;
  std::optional<SetKind> kind;

  bool appliesTo(SetKind setKind) const { return !kind || *kind == setKind; }
};

struct Request {
  disk::Disk* disk = &disk::realDisk();  // every read of the plan goes through it
  fs::path scripts;
  std::vector<Set> sets;
  std::vector<FoundIn> foundIn;
  bool dryRun = false;  // the summary tells what a run would do, not what it did
};

// One file to create or change; `relative` is its path from the scripts
// folder with '/' between names (UTF-8, for messages and the diff), `path`
// where it stands: the path its listing found, joined with the platform's
// separator, which a writer uses as it is.
struct FileChange {
  std::string relative;
  bool created = false;
  bool keepOriginal = false;  // save `before` as relative + ".orig" first
  bool removed = false;       // the file goes; `after` is empty
  std::string before;
  std::string after;
  fs::path path{};
};

struct Plan {
  std::vector<std::string> problems;   // refusals; when any, no changes
  std::vector<FileChange> changes;     // in the order they are to be renamed
  std::vector<std::string> summary;    // what the run does, line by line
  std::vector<std::string> warnings;   // what the run leaves undone, each a line
  std::vector<disk::RelPath> emptied;  // folders to remove once empty, deepest first
};

// Every check, then the bytes of every file. Reading faults of the scripts
// folder are problems too.
Plan planAddition(const Request& request);

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERCHANGE_SERVERCHANGE_H_
