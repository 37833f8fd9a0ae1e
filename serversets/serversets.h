// serversets: what a set is on a server. The sets that tinkery wrote, as a
// run reads them from their folders, and the tool's own file of each once
// it is on the server.
//
// readSetFolder reads one folder of a tinkery run and refuses anything but
// a whole set; readInventory (inventory.h) tells which sets a server has
// and where each part of a set stands. Nothing here writes a file.
//
// The rooms, each with its header: set_files.h (the files of a set, as
// tinkery writes them), older_form.h (a set's older range lines),
// set_folder.cpp (a set's folder read whole), hand_put.h (a set put on by
// hand), inventory.h (the sets a server has). They read the scripts folder
// through servertree/.
#ifndef TINKERY_SERVERSETS_SERVERSETS_H_
#define TINKERY_SERVERSETS_SERVERSETS_H_

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk.h"
#include "names/names.h"

namespace tinkery::serverscripts {

namespace fs = std::filesystem;

// The first line of every file the tool writes, up to its first comma; a
// file in kOwnFolder that starts so is the tool's own, replaced or extended
// at will and never kept as .orig.
inline constexpr std::string_view kOwnHeaderStart = "//TINKERY-ADD,";
// In the first line of a set's file, what stands before the set's title.
inline constexpr std::string_view kOwnHeaderFor = " for the ";
// The file of the shared menus that the server did not define before.
inline constexpr std::string_view kMenusFileName = "tinkery_menus.scp";

// The tool's version, as the build gives it: "0.5".
inline constexpr std::string_view kVersion = TINKERY_VERSION;

// The first line of a file the tool writes, with its line end:
// "//TINKERY-ADD, Written by tinkery-add 0.5" + `rest` + "\r\n".
std::string ownHeaderLine(std::string_view rest);

// ---- sets ---------------------------------------------------------------

enum class SetKind { metal, wood };
std::string_view kindName(SetKind kind);  // "metal", "wood"
// What names a set, in messages and in its file's first line: "metal set Fire".
std::string setTitle(SetKind kind, std::string_view word);
// The set's file in kOwnFolder: "tinkery_metal_fire.scp".
std::string ownFileNameOf(SetKind kind, std::string_view word);

// One entry of a shared menu: an ON= line and its lines, without the blank
// lines after it, each line without its line end.
struct MenuEntry {
  std::vector<std::string> lines;
  std::string target;  // its SKILLMENU= or MAKEITEM= value, lower case
};

// A shared menu block of a set: the menu as the set names it, the block's
// bytes (section line to the next block) and its entries, as tinkery-add
// writes them: the link between two shared menus, which every set of a kind
// shares, with its label ("Colored Weapons") without the set's word.
struct SharedMenu {
  std::string menu;
  std::string bytes;
  std::vector<MenuEntry> entries;
};

// An identifier a set defines and where: "fire/item_ores.scp:20".
struct Definition {
  std::string identifier;
  std::string place;
};

// A line of a set's files whose value tinkery writes as a number or as
// numbers, from an answer: its key and value as written ("SKILLMAKE",
// "BLACKSMITHING 91.2"), the parts of the value that the server evaluates
// ("91.2"; "20" and "45" of "DAM", "20,45") and where it stands
// ("fire/item_armors.scp:14").
struct NumberLine {
  std::string key;
  std::string value;
  std::vector<std::string> numbers;
  std::string place;
};

struct Set {
  std::string folder;  // as it was given
  SetKind kind = SetKind::metal;
  std::string word;
  bool weapons = false;                 // a metal set with its weapons
  std::vector<Definition> definitions;  // the shared menus excluded
  std::vector<SharedMenu> sharedMenus;  // in the set's order
  std::string ownContent;               // the file the tool writes for it
  // A set of the older form: the range lines its region resource is
  // written with ("SKILL=98.4,100.0"), in place of its _LO and _HI lines.
  std::vector<std::string> mendedRanges;
  std::vector<NumberLine> numbers;  // in the order of the set's files, as read

  std::string title() const { return setTitle(kind, word); }
  std::string ownFileName() const { return ownFileNameOf(kind, word); }
  std::string regionResource() const;  // "mr_Fire"
};

// Reads, through `disk`, the set a tinkery run wrote into `folder` (named
// as `given` in messages). A folder that is not one whole set gives nothing
// and adds why to `problems`, naming the file.
std::optional<Set> readSetFolder(disk::Disk& disk, const fs::path& folder, const std::string& given,
                                 std::vector<std::string>& problems);

// Whether `folder` holds a file that a tinkery run writes, by its name and
// its first line.
bool holdsSetFile(disk::Disk& disk, const fs::path& folder);

// Folders given the wrong way round: the first, `scripts` (given as
// `given`), holds a set and no table script, and one of `setFolders` (as
// given) holds the [RESOURCES] table. The message that says the scripts
// folder comes first, or "" when they are not swapped.
std::string swappedFolders(disk::Disk& disk, const fs::path& scripts, const std::string& given,
                           const std::vector<std::string>& setFolders);

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERSETS_SERVERSETS_H_
