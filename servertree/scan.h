// The scan: one pass over the files the server loads, for the names the
// sets touch.
//
// A Query holds the names to look for and what each is looked for as; the
// scan reads the files with as many threads as the disk serves (a few at
// most) and gives the hits in load order. Only section lines and lines whose key can matter are
// looked at.
#ifndef TINKERY_SERVERTREE_SCAN_H_
#define TINKERY_SERVERTREE_SCAN_H_

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "servertree/load_order.h"

namespace tinkery::serverscripts {

// What a name is looked for as.
enum Flag : unsigned {
  kDefined = 1,     // any section name, DEFNAME= value or [DEFNAME] word
  kMenu = 2,        // the name of a [SKILLMENU] section
  kRegionType = 4,  // the name of a [REGIONTYPE] section
  kResource = 8,    // a word of a region type's RESOURCES= line
  kLinked = 16,     // a SKILLMENU= or MAKEITEM= value
  kTerrain = 32,    // any [REGIONTYPE name terrain], with its terrain word or none
  kNamed = 64,      // any word of a line the server reads, outside comments
  kDefNamed = 128,  // the name a line of a [DEFNAME] section defines
  kHeader = 256,    // a first line that is a tinkery header line (line 1, no key)
};

struct Hit {
  unsigned flag;
  std::string key;  // the name in lower case
  std::size_t file;
  std::size_t line;
  // For kResource: the region type that lists it; for kLinked: the
  // section the line stands in; for kTerrain: the region type; as written.
  std::string section;
  std::string terrain;  // for kTerrain: "t_rock", as written, or "" when none
};

struct Query {
  std::unordered_map<std::string, unsigned> flags;  // by lower-case name
  bool wantsLinks = false;
  bool wantsTerrains = false;  // every region type and its terrain, as kTerrain hits
  // Each file whose first line (after a byte order mark) this takes, as a
  // kHeader hit; none looked for when null. The rooms above the tree tell
  // what a header line is (serversets' isSetHeader).
  bool (*isHeader)(std::string_view line) = nullptr;
  // Which (length, last letter) pairs the names have: most words of a
  // scripts tree are turned away by this before they are folded and hashed.
  std::bitset<std::size_t{64} * 256> shapes;

  static std::size_t shapeOf(std::string_view name) {
    const auto last = static_cast<unsigned char>(foldCase(name.back()));
    return std::min<std::size_t>(name.size(), 63) * 256 + last;
  }

  // In lower case, what each name looked for as kNamed holds: a line that
  // holds none of them, without case, is passed over.
  std::vector<std::string> marks;
  unsigned wanted = 0;  // the flags of all the names

  void add(std::string_view name, unsigned flag) {
    if (name.empty()) return;
    flags[lowered(name)] |= flag;
    shapes.set(shapeOf(name));
    wanted |= flag;
    if (flag == kLinked) wantsLinks = true;
  }

  // `name` as kNamed; `mark` is a part of it (or the whole).
  void addNamed(std::string_view name, std::string_view mark) {
    if (name.empty() || mark.empty()) return;
    add(name, kNamed);
    std::string folded = lowered(mark);
    if (std::find(marks.begin(), marks.end(), folded) == marks.end()) {
      marks.push_back(std::move(folded));
    }
  }
};

// A file the caller has read already, which the scan does not read again:
// its bytes, and whether the line that starts at an offset is passed over
// (one that a removal cuts), or none.
struct HeldText {
  std::string_view bytes;
  std::function<bool(std::size_t)> passesOver;
};

// The hits of one file, or why it could not be read as script lines.
struct FileHits {
  std::vector<Hit> hits;
  disk::Problem problem;  // none when it was read
};

// The hits of `query` in each of `files` (of the folder `scripts`), in the
// order of the files, read through `disk` but for those `held` holds (by
// the index of the file; it may be shorter than `files`, or empty).
std::vector<FileHits> scanEach(disk::Disk& disk, const fs::path& scripts, const Query& query,
                               const std::vector<LoadedFile>& files,
                               const std::vector<const HeldText*>& held = {});

// The hits of `query` in `files` (of `scripts`), read through `disk`, in their order;
// nothing, and why in `problems`, when a file cannot be read as script
// lines.
std::optional<std::vector<Hit>> scanFiles(disk::Disk& disk, const fs::path& scripts,
                                          const Query& query, const std::vector<LoadedFile>& files,
                                          std::vector<std::string>& problems);

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERTREE_SCAN_H_
