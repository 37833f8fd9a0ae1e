// The removal: what taking sets off a server changes, file by file, in
// memory, as the inventory finds their parts.
//
// planRemoval picks the sets that the words name ("Fire", "metal:Fire",
// without case) and gives the bytes of every file it changes: each set's
// own file removed; the menu entries that adding joined for it taken out,
// each with the empty line that adding put before it; the RESOURCES= lines
// that list its resource; a link to a shared menu only when no set left on
// the server needs it; the blocks of the tool's menu file that no entry is
// left in. Once no set is left, the tool's menu file, the tinkery/ line of
// [RESOURCES] and the tool's folder go too. It refuses a word that names no
// set or two, and a set that a line outside the tool's own still names,
// each place told. Nothing here writes; no .orig copy is kept.
#ifndef TINKERY_SERVERCHANGE_REMOVAL_H_
#define TINKERY_SERVERCHANGE_REMOVAL_H_

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "serverchange/serverchange.h"

namespace tinkery::serverscripts {

// The plan of taking the sets that `words` name off the server under
// `scripts`, every read through `disk`; refusals and reading faults are
// its problems. A dry run's summary tells what the removal would do.
Plan planRemoval(disk::Disk& disk, const fs::path& scripts, const std::vector<std::string>& words,
                 bool dryRun);

// Each file outside the tool's folder that holds lines of the tool's, by
// its path from `scripts`, as taking every set off would leave it: the file
// as the tool first found it, unless it was changed by hand since. A line
// that a removal would refuse to cut stays. Nothing, and why in
// `problems`, when a file cannot be read.
std::optional<std::map<std::string, std::string>> withoutOwnLines(
    disk::Disk& disk, const fs::path& scripts, std::vector<std::string>& problems);

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERCHANGE_REMOVAL_H_
