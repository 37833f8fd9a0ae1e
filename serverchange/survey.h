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

#include "serverchange/serverchange.h"
#include "serversets/hand_put.h"
#include "servertree/load_order.h"
#include "servertree/scan.h"

namespace tinkery::serverscripts {

// A list line's rank and a file's place in the load order.
using Rank = std::pair<int, std::size_t>;

struct Survey {
  const Request* request = nullptr;
  Table table;
  std::map<std::string, std::string> ownOnDisk;              // the tool's files there now, by name
  std::vector<std::pair<std::size_t, std::string>> dropped;  // set, identifier it no longer has
  std::vector<LoadedFile> files;  // the server's, then the rest of the tool's folder
  Listings listings;              // of the folders the list names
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
  // The hit of `flag` for `key` that counts, the last loaded, the files
  // that `skipped` tells left out; null when there is none.
  const Hit* lastLoaded(unsigned flag, const std::string& key,
                        bool (Survey::*skipped)(std::size_t) const) const;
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
