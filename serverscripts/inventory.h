// The inventory: which sets a server has, and where each set's parts stand.
//
// readInventory finds the sets by their files in the tool's folder (each
// opens with the tool's header line, which names the set), then scans the
// files the server loads, once, for the entries of the shared menus that
// open a set's menus or items and for the region types that list a set's
// resource. Each part is held against what adding the set puts there: a
// part missing or doubled is a warning. Nothing here writes.
#ifndef TINKERY_SERVERSCRIPTS_INVENTORY_H_
#define TINKERY_SERVERSCRIPTS_INVENTORY_H_

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "serverscripts/load_order.h"
#include "serverscripts/serverscripts.h"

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

  std::string title() const { return setTitle(kind, word); }
  // The menus its entries stand in, each once, as written there.
  std::vector<std::string> menus() const;
};

struct Inventory {
  std::vector<SetOnServer> sets;      // in the order of their files' names
  std::vector<std::string> warnings;  // parts missing or doubled
  Table table;                        // the table script, as it was read
  std::vector<LoadedFile> files;      // the files the server loads, in order
};

// Reads which sets the server under `scripts` has; nothing, and why in
// `problems`, when a file cannot be read or the table script is not known.
std::optional<Inventory> readInventory(disk::Disk& disk, const fs::path& scripts,
                                       std::vector<std::string>& problems);

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERSCRIPTS_INVENTORY_H_
