// servertree: a game server's scripts folder as the server reads it. The
// files it loads and in what order, their bytes and their lines, and the one
// pass that finds in them the names a run looks for. It knows nothing of
// sets: what a set is and what a run changes are the rooms above it
// (serversets/, serverchange/).
//
// filesToScan gives the files the server loads, in order, with the tool's
// own folder among them; identifiersOf what a script defines. The rooms,
// each with its header: files.h (reading files, paths as text),
// script_text.h (lines and sections, as the server reads them),
// load_order.h (the table script and the files it loads), scan.h (the one
// pass over the loaded files). Nothing here writes a file.
#ifndef TINKERY_SERVERTREE_SERVERTREE_H_
#define TINKERY_SERVERTREE_SERVERTREE_H_

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk.h"
#include "servertree/load_order.h"

namespace tinkery::serverscripts {

namespace fs = std::filesystem;

// "tinkery/{name}".
std::string ownRelative(std::string_view name);
// `relative` with the tool's folder named kOwnFolder, however a listing or
// a list line spells it: every path of the run names the tool's files as
// "tinkery/{name}".
std::string ownSpelled(std::string relative);
// Whether the list line `entry` loads the tool's folder: kOwnListLine, the
// folder in any case on Windows.
bool loadsOwnFolder(const ListEntry& entry);

// Every identifier a script defines (section names, DEFNAME= values),
// outside comments: in lower case, and as written.
std::map<std::string, std::string> identifiersOf(std::string_view text);

// The files the server loads, then those of the tool's folder that it does
// not load yet: it will, once the folder is listed. Nothing, and why in
// `problems`, when a folder cannot be listed. The listings of the folders
// the list names go to `listings`, when given.
std::optional<std::vector<LoadedFile>> filesToScan(disk::Disk& disk, const fs::path& scripts,
                                                   const Table& table,
                                                   const std::vector<fs::path>& top,
                                                   std::vector<std::string>& problems,
                                                   Listings* listings = nullptr);
// The same, the tool's folder being listed already as `own` (scriptsIn()
// of it), which is not listed again.
std::optional<std::vector<LoadedFile>> filesToScan(disk::Disk& disk, const fs::path& scripts,
                                                   const Table& table,
                                                   const std::vector<fs::path>& top,
                                                   const std::vector<fs::path>& own,
                                                   std::vector<std::string>& problems);

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERTREE_SERVERTREE_H_
