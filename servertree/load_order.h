// The load order: which files the server loads, and in what order.
//
// The server loads the table script (the one *.scp file at the top of its
// scripts folder with a [RESOURCES] section) first, then what that list
// names, line by line: a file (".scp" may be left out) or, for a line
// ending in '/', the *.scp files of that folder in the byte order of their
// names; then the other *.scp files at the top, in byte order. A file whose
// name (without case) is loaded already is skipped, wherever it stands.
#ifndef TINKERY_SERVERTREE_LOAD_ORDER_H_
#define TINKERY_SERVERTREE_LOAD_ORDER_H_

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk.h"
#include "servertree/files.h"
#include "servertree/script_text.h"

namespace tinkery::serverscripts {

namespace fs = std::filesystem;

// A line of the [RESOURCES] list: a file, or a folder when it ends in '/';
// '\' read as '/', a leading "./" taken off.
struct ListEntry {
  std::string path;
  std::size_t lineNumber;
};

// A [RESOURCES] line: where it stands, and its number (the first line is 1).
struct ResourcesLine {
  Line at;
  std::size_t number;
};

// The table script: the one file at the top with a [RESOURCES] section.
struct Table {
  std::string relative;
  fs::path name;  // as the listing found it
  std::string bytes;
  ResourcesLine resourcesLine;
  std::vector<ListEntry> entries;
};

// The [RESOURCES] line of `bytes`, if the server reads one.
std::optional<ResourcesLine> resourcesLineOf(std::string_view bytes);

// Reads the table script among `top` (the *.scp files at the top of
// `scripts`). Nothing, and why in `problems`, when no file or more than one
// has a [RESOURCES] section, one cannot be read as script lines, or a name
// of the list is not UTF-8 text or holds a NUL byte.
std::optional<Table> readTable(disk::Disk& disk, const fs::path& scripts,
                               const std::vector<fs::path>& top,
                               std::vector<std::string>& problems);

// Whether a *.scp file at the top of `folder` has a [RESOURCES] section,
// as a scripts folder's table script has; a folder or file that cannot be
// read holds none.
bool holdsTableScript(disk::Disk& disk, const fs::path& folder);

// LoadedFile::entry of the table script, which loads before its list.
inline constexpr int kTableEntry = -1;

// A file is kept by its path from the scripts folder alone, as the listings
// spell it, and reached as joinedPath(scripts, relative): a deep tree holds
// no list of every name of every file.
struct LoadedFile {
  std::string relative;  // from the scripts folder, '/' between names
  // The list line that loads it; kTableEntry for the table script, the
  // number of list lines for the other files at the top.
  int entry;
};

// The ordered files the server loads; nothing, and why in `problems`, when
// a folder of the list cannot be listed or a file of it cannot be looked at.
// Each folder the list names is listed once, and kept in `listings` when
// given.
std::optional<std::vector<LoadedFile>> loadOrder(disk::Disk& disk, const fs::path& scripts,
                                                 const Table& table,
                                                 const std::vector<fs::path>& top,
                                                 std::vector<std::string>& problems,
                                                 Listings* listings = nullptr);

// Whether a path from the scripts folder leaves it: absolute, or with ".."
// above the folder.
bool leavesScripts(std::string_view relative);

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERTREE_LOAD_ORDER_H_
