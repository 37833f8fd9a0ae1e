// The inventory: which sets a server has, and where each set's parts stand.
//
// readInventory finds the sets by their files in the tool's folder (each
// opens with the tool's header line, which names the set), then scans the
// files the server loads, once, for the entries of the shared menus that
// open a set's menus or items and for the region types that list a set's
// resource. Each part is held against what adding the set puts there: a
// part missing or doubled is a warning.
//
// A set whose file is missing, cut or no longer the tool's is known by its
// remains: the entries of the shared menus that open its own menus or
// items name its word (sm_armor_Fire, i_Lightning_bow), and nothing the
// server loads outside that file defines what they open. Such a set is
// listed with why, and a warning names each of its remains, for a removal
// to take off. A set put on by hand (survey.h) is listed with its files,
// and a warning says how to put it on with the tool. Nothing here writes.
#ifndef TINKERY_SERVERSETS_INVENTORY_H_
#define TINKERY_SERVERSETS_INVENTORY_H_

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk.h"
#include "serversets/hand_put.h"
#include "serversets/serversets.h"
#include "serversets/set_files.h"
#include "servertree/load_order.h"

namespace tinkery::serverscripts {

namespace fs = std::filesystem;

// A line of a part: its file (from the scripts folder), its line number,
// and the menu or region type it stands in, as written there.
struct Place {
  std::string file;
  std::size_t line = 0;
  std::string section;
  std::string target;  // what the entry opens or the line lists, lower case
};

struct SetOnServer {
  SetKind kind = SetKind::metal;
  std::string word;
  bool weapons = false;
  std::string file;                      // "tinkery/tinkery_metal_fire.scp"
  std::vector<std::string> identifiers;  // what the file defines, lower case
  // Its entries in the blocks of the shared menus that the server reads,
  // the links between shared menus it needs included, in the order adding
  // joins them; each as often as it stands.
  std::vector<Place> entries;
  std::vector<Place> resources;  // the RESOURCES= lines naming its resource
  // What its file is when it is not whole ("missing", "cut", "not the
  // tool's"), and why, as a message tells it ("is cut: it does not end
  // with its last block, sm_weapons_Fire"); both "" for a whole set.
  std::string state;
  std::string damage;
  bool ownFile = true;  // its file stands and is the tool's, cut or not

  std::string title() const { return setTitle(kind, word); }
  // The menus its entries stand in, each once, as written there.
  std::vector<std::string> menus() const;
};

struct Inventory {
  std::vector<SetOnServer> sets;      // in the order of their files' names
  std::vector<HandPutSet> byHand;     // the sets put on by hand, in load order
  std::vector<std::string> warnings;  // parts missing or doubled, sets put on by hand
  Table table;                        // the table script, as it was read
  std::vector<LoadedFile> files;      // the files the server loads, in order
  // The bytes of each set's own file, as the inventory read them, by its
  // path from the scripts folder: what reads a set's file later reads these.
  std::map<std::string, std::string> setFiles;
  // Asked for by a removal, found in the same pass: every place where a
  // file the server loads names an identifier of the sets asked for whose
  // files define them (kNamed hits, as addIdentifiersOf looks for them, in
  // load order), and the files of the sets whose identifiers were looked
  // for.
  std::vector<Hit> named;
  std::vector<std::string> namedSets;
};

// Looks for each identifier of `set` as kNamed, marked by the set's word
// where it holds it (what tinkery writes for a set does), else by itself.
void addIdentifiersOf(const SetOnServer& set, Query& query);

// What --list --long shows of a set: the values its file holds, and the
// weight of each of its RESOURCES= lines ("2.0"; "" when none is read).
struct SetDetails {
  SetValues values;
  std::vector<std::string> weights;
};

// The set that the tool's file `name` (a name in its folder) holds, as its
// first line names it, whole or cut; nothing for a file that names no set
// of its name.
std::optional<SetOnServer> setInOwnFile(const std::string& name, std::string_view bytes);

// The details of each set of `inventory`, in its order; a set whose file is
// not the tool's has no values. Nothing, and why in `problems`, when a file
// cannot be read.
std::optional<std::vector<SetDetails>> readDetails(disk::Disk& disk, const fs::path& scripts,
                                                   const Inventory& inventory,
                                                   std::vector<std::string>& problems);

// Reads which sets the server under `scripts` has; nothing, and why in
// `problems`, when a file cannot be read or the table script is not known.
// With `findNamesOf`, the same pass finds Inventory::named too, for each
// set it holds true, so that a removal reads each file the server loads
// once.
std::optional<Inventory> readInventory(
    disk::Disk& disk, const fs::path& scripts, std::vector<std::string>& problems,
    const std::function<bool(const SetOnServer&)>& findNamesOf = nullptr);

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERSETS_INVENTORY_H_
