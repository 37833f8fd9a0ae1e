// serverscripts: a game server's scripts folder as the server reads it, the
// sets that tinkery wrote, and the edits that put those sets on the server.
//
// readSetFolder reads one folder of a tinkery run and refuses anything but a
// whole set. planAddition reads the scripts folder once (the table script's
// [RESOURCES] list, the files it loads in their order, and only the lines
// that define or name what the sets touch), checks every rule, and gives
// the bytes of every file to create or change. Nothing here writes a file.
#ifndef TINKERY_SERVERSCRIPTS_SERVERSCRIPTS_H_
#define TINKERY_SERVERSCRIPTS_SERVERSCRIPTS_H_

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tinkery::serverscripts {

namespace fs = std::filesystem;

// The folder, beside the table script, that holds every file the tool writes.
inline constexpr std::string_view kOwnFolder = "tinkery";
// The first line of every file the tool writes, up to its first comma; a
// file in kOwnFolder that starts so is the tool's own, replaced or extended
// at will and never kept as .orig.
inline constexpr std::string_view kOwnHeaderStart = "//TINKERY-ADD,";
// The file of the shared menus that the server did not define before.
inline constexpr std::string_view kMenusFileName = "tinkery_menus.scp";

// The tool's version, as the build gives it: "0.5".
inline constexpr std::string_view kVersion = TINKERY_VERSION;

// Reads the whole of `file` into `bytes`, as bytes.
// On failure gives false and the reason ("No such file or directory").
bool readWholeFile(const fs::path& file, std::string& bytes, std::string& reason);

// Why `path` is no folder to read ("No such file or directory", "Not a
// directory"), or "" when it is one.
std::string notAFolder(const fs::path& path);

// ---- text of script files ----------------------------------------------

// One line of a buffer: [begin, textEnd) is its text without the line end
// (LF or CR LF), [textEnd, end) the line end itself, empty on a last line
// that has none.
struct Line {
  std::size_t begin;
  std::size_t textEnd;
  std::size_t end;
};

// The line that starts at `from`, which is < text.size().
Line lineAt(std::string_view text, std::size_t from);

// The line end of a file: that of its first line, CR LF when it has none.
std::string_view lineEndOf(std::string_view text);

// A-Z folded to a-z; nothing else changes.
inline char foldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lowered(std::string_view text);
// Inline: the scan of a whole tree calls it for every section line.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  }
  return true;
}

// A line with nothing but spaces, tabs and CR.
bool isBlank(std::string_view text);

// The words of a section line "[KIND name more]": kind and name (either may
// be empty). Only called on lines that start with '['.
struct SectionLine {
  std::string_view kind;
  std::string_view name;
};
SectionLine parseSectionLine(std::string_view line);

// The value of a "KEY=value" line (key without case, spaces allowed around
// it and around '='), or nothing when the line has another key.
std::optional<std::string_view> keyValue(std::string_view line, std::string_view key);

// Where a section of `kind` named `name` (both without case) stands in
// `text`, the last one if there are several: [begin, end) from its section
// line up to the next section line, [EOF] or the end. Sections after [EOF]
// do not count.
struct Block {
  std::size_t begin;
  std::size_t end;
};
std::optional<Block> findBlock(std::string_view text, std::string_view kind, std::string_view name);

// The offset just after the last line of `block` that is not blank.
std::size_t endOfLastContent(std::string_view text, Block block);

// ---- sets ---------------------------------------------------------------

enum class SetKind { metal, wood };
std::string_view kindName(SetKind kind);  // "metal", "wood"

// One entry of a shared menu: an ON= line and its lines, without the blank
// lines after it, each line without its line end.
struct MenuEntry {
  std::vector<std::string> lines;
  std::string target;  // its SKILLMENU= or MAKEITEM= value, lower case
};

// A shared menu block of a set: the menu as the set names it, the block's
// bytes (section line to the next block), and its entries.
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

struct Set {
  std::string folder;  // as it was given
  SetKind kind = SetKind::metal;
  std::string word;
  bool weapons = false;                 // a metal set with its weapons
  std::vector<Definition> definitions;  // the shared menus excluded
  std::vector<SharedMenu> sharedMenus;  // in the set's order
  std::string ownContent;               // the file the tool writes for it

  std::string title() const;           // "metal set Fire"
  std::string ownFileName() const;     // "tinkery_metal_fire.scp"
  std::string regionResource() const;  // "mr_Fire"
};

// Reads the set a tinkery run wrote into `folder` (named as `given` in
// messages). A folder that is not one whole set gives nothing and adds why
// to `problems`, naming the file.
std::optional<Set> readSetFolder(const fs::path& folder, const std::string& given,
                                 std::vector<std::string>& problems);

// ---- the addition -------------------------------------------------------

struct FoundIn {
  std::string regionType;
  std::string weight;
};

struct Request {
  fs::path scripts;
  std::vector<Set> sets;
  std::vector<FoundIn> foundIn;
};

// One file to create or change; `relative` is its path from the scripts
// folder with '/' between names.
struct FileChange {
  std::string relative;
  bool created = false;
  bool keepOriginal = false;  // save `before` as relative + ".orig" first
  std::string before;
  std::string after;
};

struct Plan {
  std::vector<std::string> problems;  // refusals; when any, no changes
  std::vector<FileChange> changes;    // in the order they are to be renamed
  std::vector<std::string> summary;   // what the run does, line by line
};

// Every check, then the bytes of every file. Reading faults of the scripts
// folder are problems too.
Plan planAddition(const Request& request);

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERSCRIPTS_SERVERSCRIPTS_H_
