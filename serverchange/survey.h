// The survey: the scripts folder as one run finds it, before any check.
//
// surveyServer reads the table script, the tool's own files there now and
// every file the server loads, once, for the names the sets touch. The
// checks (checks.h) and the edits (edits.h) read the survey and nothing
// else of the tree but the files they change.
#ifndef TINKERY_SERVERCHANGE_SURVEY_H_
#define TINKERY_SERVERCHANGE_SURVEY_H_

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serversets/serversets.h"
#include "servertree/load_order.h"
#include "servertree/scan.h"

namespace tinkery::serverscripts {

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
// `problems`, when a folder cannot be listed.
std::optional<std::vector<LoadedFile>> filesToScan(disk::Disk& disk, const fs::path& scripts,
                                                   const Table& table,
                                                   const std::vector<fs::path>& top,
                                                   std::vector<std::string>& problems);

// A set put on by hand: the files the server loads, outside the tool's
// folder, that open with a tinkery header line and hold the blocks of one
// kind and word (their names may be any: custom/fire_item_armors.scp).
struct HandPutSet {
  SetKind kind = SetKind::metal;
  std::string word;
  bool weapons = false;                // a metal set whose weapons file is loaded
  std::vector<std::size_t> files;      // of the files scanned, in load order
  std::vector<std::string> relatives;  // their paths from the scripts folder

  std::string title() const { return setTitle(kind, word); }
  // "a metal set Fire (with weapons)".
  std::string described() const;
  // "a metal set Fire (with weapons) was put on the server by hand, in
  // item_weapons.scp, item_armors.scp, ...".
  std::string told() const;
};

// The sets put on by hand among `files` (of `scripts`), which a scan with
// Query::wantsHeaders gave `hits` of; each file whose material word its
// blocks do not tell is left out. Nothing, and why in `problems`, when one
// of those files cannot be read.
std::optional<std::vector<HandPutSet>> handPutSets(disk::Disk& disk, const fs::path& scripts,
                                                   const std::vector<LoadedFile>& files,
                                                   const std::vector<Hit>& hits,
                                                   std::vector<std::string>& problems);

// A list line's rank and a file's place in the load order.
using Rank = std::pair<int, std::size_t>;

struct Survey {
  const Request* request = nullptr;
  Table table;
  std::map<std::string, std::string> ownOnDisk;              // the tool's files there now, by name
  std::vector<std::pair<std::size_t, std::string>> dropped;  // set, identifier it no longer has
  std::vector<LoadedFile> files;  // the server's, then the rest of the tool's folder
  std::vector<Hit> hits;
  std::vector<HandPutSet> byHand;  // the sets put on by hand
  // Where the tool's folder is loaded (placeOwnFolder decides): at the list
  // line ownEntry, or at a line to be put first in the list.
  bool insertListLine = false;
  int ownEntry = 0;

  // "items/custom.scp:12".
  std::string placeOf(const Hit& hit) const;
  // An old file of one of the sets given, which the run replaces whole.
  bool isReplaced(std::size_t file) const;
  bool isOwnFile(std::size_t file) const { return inOwnFolder(files[file].relative); }
  // The list line that loads a file, then its place in the load order; the
  // tool's files rank at the line that loads its folder.
  Rank rankOf(std::size_t file) const;
  // The places of the hits of `flag` for `key`, the replaced files and
  // those of `leftOut` left out.
  std::vector<std::string> placesOf(unsigned flag, const std::string& key,
                                    const std::set<std::size_t>& leftOut = {}) const;
  // The definition of the region type `key` (lower case) that counts, the
  // last loaded, outside the tool's files; null when there is none.
  const Hit* regionTypeThatCounts(const std::string& key) const;
  // The definition of the menu `key` (lower case) that counts, the last
  // loaded, the replaced files left out; null when there is none.
  const Hit* menuThatCounts(const std::string& key) const;
  // The kTerrain hit of the same section line as `regionType`, or null.
  const Hit* terrainOf(const Hit& regionType) const;
  // The set put on by hand that `file` belongs to, or null.
  const HandPutSet* byHandOf(std::size_t file) const;
};

// Reads the tree for `request`; nothing, and why in `problems`, when a file
// cannot be read or the tree is not one the tool can add to.
std::optional<Survey> surveyServer(const Request& request, std::vector<std::string>& problems);

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERCHANGE_SURVEY_H_
