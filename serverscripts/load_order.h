// The load order: which files the server loads, and in what order.
//
// The server loads the *.scp files at the top of its scripts folder, then
// what the [RESOURCES] section of the one table script among them lists,
// line by line: a file (".scp" may be left out) or, for a line ending in
// '/', the *.scp files of that folder in name order. A file whose name
// (without case) is loaded already is skipped.
#ifndef TINKERY_SERVERSCRIPTS_LOAD_ORDER_H_
#define TINKERY_SERVERSCRIPTS_LOAD_ORDER_H_

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "serverscripts/script_text.h"

namespace tinkery::serverscripts {

namespace fs = std::filesystem;

// A line of the [RESOURCES] list: a file, or a folder when it ends in '/';
// '\' read as '/', a leading "./" taken off.
struct ListEntry {
  std::string path;
  std::size_t lineNumber;
};

// The table script: the one file at the top with a [RESOURCES] section.
struct Table {
  std::string relative;
  std::string bytes;
  Line resourcesLine;  // its [RESOURCES] line
  std::vector<ListEntry> entries;
};

// Reads the table script among `top` (the *.scp files at the top of
// `scripts`). Nothing, and why in `problems`, when no file or more than one
// has a [RESOURCES] section, or one cannot be read.
std::optional<Table> readTable(disk::Disk& disk, const fs::path& scripts,
                               const std::vector<fs::path>& top,
                               std::vector<std::string>& problems);

struct LoadedFile {
  std::string relative;  // from the scripts folder, '/' between names
  fs::path path;
  int entry;  // the list line that loads it; -1 for a file at the top
};

// The ordered files the server loads; nothing, and why in `problems`, when
// a listed folder cannot be listed.
std::optional<std::vector<LoadedFile>> loadOrder(disk::Disk& disk, const fs::path& scripts,
                                                 const std::vector<fs::path>& top,
                                                 const std::vector<ListEntry>& entries,
                                                 std::vector<std::string>& problems);

// `path` with '/' between names, as messages and plans write it.
inline std::string relativeText(const fs::path& path) { return path.generic_string(); }

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERSCRIPTS_LOAD_ORDER_H_
