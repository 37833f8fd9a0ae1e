// A set put on by hand: the files of a tinkery run that an administrator
// copied among the files the server loads, outside the tool's folder, told
// by their header lines and blocks. A run refuses to add such a set again;
// the inventory lists it with its files.
#ifndef TINKERY_SERVERSETS_HAND_PUT_H_
#define TINKERY_SERVERSETS_HAND_PUT_H_

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk.h"
#include "serversets/serversets.h"
#include "servertree/load_order.h"
#include "servertree/scan.h"

namespace tinkery::serverscripts {

namespace fs = std::filesystem;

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
// Query::isHeader set to isSetHeader gave `hits` of; each file whose material word its
// blocks do not tell is left out. Nothing, and why in `problems`, when one
// of those files cannot be read.
std::optional<std::vector<HandPutSet>> handPutSets(disk::Disk& disk, const fs::path& scripts,
                                                   const std::vector<LoadedFile>& files,
                                                   const std::vector<Hit>& hits,
                                                   std::vector<std::string>& problems);

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERSETS_HAND_PUT_H_
