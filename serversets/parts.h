// parts: where the parts of a set stand on a server, for the inventory: its
// entries in the shared menus and the RESOURCES= lines of its region
// resource, and the sets that only such parts tell of, whose file is gone or
// no longer the tool's. A room of serversets/ that only the inventory reads.
#ifndef TINKERY_SERVERSETS_PARTS_H_
#define TINKERY_SERVERSETS_PARTS_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk.h"
#include "serversets/inventory.h"
#include "servertree/files.h"
#include "servertree/scan.h"

namespace tinkery::serverscripts {

// Marks `set` as known by its remains, what it defines taken from the
// catalogs where its file no longer tells it.
void markDamaged(SetOnServer& set, std::string_view state, std::string damage);

// What the scan looks for to find the parts of `sets`: the shared menus and
// the entries each set joins to them, and each set's region resource.
Query queryOf(const std::vector<SetOnServer>& sets);

// A set that only its remains tell of, and what its entries open, lower case.
struct Remains {
  SetOnServer set;
  std::vector<std::string> targets;
};

// The sets that entries of the shared menus name and no set file of the
// tool's holds (a cut set's weapons are marked on it, where its weapon
// menu's entry stands), from `hits` of queryOf(sets) over `files`.
std::optional<std::vector<Remains>> findRemains(disk::Disk& disk, const fs::path& scripts,
                                                const std::vector<LoadedFile>& files,
                                                const std::vector<Hit>& hits,
                                                std::vector<SetOnServer>& sets,
                                                std::vector<std::string>& problems);

// Scans `files` once more with the remains' sets and what their entries
// open, and adds to `inventory.sets` each of `remains` whose targets no
// other file defines, as missing or, where its file is among `others` (the
// tool's folder's files that hold no set), as not the tool's. `hits`
// becomes that scan's. False, with the problem told, when a file cannot be
// read.
bool keepRemains(disk::Disk& disk, const fs::path& scripts, const std::vector<LoadedFile>& files,
                 const std::vector<std::string>& others, std::vector<Remains>& remains,
                 Inventory& inventory, std::vector<Hit>& hits, std::vector<std::string>& problems);

// The set's entries in the block of each shared menu that counts (the
// last loaded), and the RESOURCES= lines that name its resource, with a
// warning for each missing or doubled.
void findParts(const std::vector<LoadedFile>& files, const std::vector<Hit>& hits, SetOnServer& set,
               std::vector<std::string>& warnings);

// The warning of a set whose file is not whole: the file, why, and each
// place of its own that still stands.
std::string remainsWarning(const std::vector<SetOnServer>& sets, const SetOnServer& set);

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERSETS_PARTS_H_
