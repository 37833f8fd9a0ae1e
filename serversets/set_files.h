// The files of a set, as tinkery writes them: which files a set has, the
// header line each opens with, where its material word stands and how its
// last block ends when the file was not cut.
//
// Every name, header line and last block is a row of tinkery's own tables
// of a set's files (kSetFiles in smithing.h and bowcraft.h), which its
// catalogs and constants make: what tinkery writes is what is read here. A
// file is cut at each section line (and a menu file at each header line
// too), all of its lines, [EOF] or not, being tinkery's.
#ifndef TINKERY_SERVERSETS_SET_FILES_H_
#define TINKERY_SERVERSETS_SET_FILES_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/format.h"
#include "serversets/serversets.h"
#include "servertree/script_text.h"

namespace tinkery::serverscripts {

// How a section's name holds the word, and how a file's last block ends
// (script/format.h).
using script::Ending;
using script::NamePattern;

// One file a tinkery run writes: its layout in its kind's table
// (smithing::kSetFiles, bowcraft::kSetFiles), and that kind.
struct FileRule : script::SetFileLayout {
  SetKind kind = SetKind::metal;
};

// In the order the sets are written: a metal run's files, then a wood run's.
std::span<const FileRule> fileRules();

// The names of the files a set may hold, each once.
std::vector<std::string_view> setFileNames();

// Whether `name` is a menu that every set of `kind` shares.
bool isSharedMenu(SetKind kind, std::string_view name);

struct SectionAt {
  std::string_view kind;
  std::string_view name;
  std::size_t lineNumber;
  std::size_t begin;
  std::size_t end;  // the next section line (or, in a menu file, header line), or the end
};

// A file of the set, read and cut at its section lines.
struct SetFile {
  const FileRule* rule = nullptr;
  std::string place;  // "fire/item_ores.scp"
  std::string bytes;
  std::vector<SectionAt> sections;
  std::string word;
};

// The rule of the file named `fileName` that opens with `firstLine`, or null.
const FileRule* ruleFor(std::string_view fileName, std::string_view firstLine);
// The rule whose header line `line` is, whatever the file's name (each
// file of a set has a header of its own), or null. It allocates nothing:
// the scan asks it of the first line of every file the server loads.
const FileRule* ruleOfHeader(std::string_view line);
// Whether `line` is the header line of a file of a set, as a scan's
// Query::isHeader asks of every file the server loads.
bool isSetHeader(std::string_view line);

// Why `bytes`, the file `place` of a set folder, has no rule: it is empty,
// or its first line is not a tinkery header line.
std::string noRuleReason(std::string_view place, std::string_view bytes);

// `file`'s sections; its rule is set.
std::vector<SectionAt> sectionsOf(const SetFile& file);

// The material word of `file`, its rule and sections set; nothing when the
// file does not hold it where its rule says.
std::optional<std::string> wordOf(const SetFile& file);

// Whether a metal set's menu file holds the weapon menus.
bool hasWeaponMenus(const SetFile& menus);

// Why the file is not whole, or "" when it ends as its last block should.
std::string cutReason(const SetFile& file, bool weapons);

// The lines of `file` (its rule, sections and word set) whose values
// tinkery writes as numbers from the answers, in file order: ARMOR=,
// COLOR=, HITPOINTS=, DAM= and the skill of SKILLMAKE= of an item, the
// ingot's TDATA1=, a region resource's SKILL= (SKILL_LO= in the older
// form). Only the first line of each key in a section is tinkery's: the
// events lines that follow are the administrator's own.
std::vector<NumberLine> numberLinesOf(const SetFile& file);

// ---- the set's file on the server ----------------------------------------
// The file the tool writes for a set holds the blocks of the set's files in
// the order of fileRules(), after its own first line: it ends as the last
// file of the set's kind ends.

// The set's file `bytes` of the `kind` set `word`, read as the last file of
// its kind, whose ending it has.
SetFile ownFileOf(SetKind kind, std::string_view word, std::string_view bytes);

// Why the set's file `bytes` is not whole, or "".
std::string ownFileCutReason(SetKind kind, std::string_view word, bool weapons,
                             std::string_view bytes);

// What the set defines, from tinkery's catalogs, lower case: its items,
// raw materials, region resource and own menus.
std::vector<std::string> identifiersFor(SetKind kind, std::string_view word, bool weapons);

// The values of one armor tier or bow kind, each value once, as written.
struct ValueGroup {
  std::string name;                   // "platemail", "heavy crossbow"
  std::vector<std::string> skills;    // the numbers of the SKILLMAKE= lines
  std::vector<std::string> defenses;  // ARMOR= (armor only)
  std::vector<std::string> damages;   // DAM= (bows only)
};

// The values that the blocks of a set's file hold, each value once, as
// written (those of numberLinesOf); a value a block lacks is not there.
struct SetValues {
  std::vector<std::string> colors;        // COLOR= of every item
  std::vector<ValueGroup> groups;         // by armor tier, or by bow kind in file order
  std::vector<std::string> hitpoints;     // of the armor, weapons and bows
  std::vector<std::string> harvestSkill;  // the region resource's SKILL=
  std::vector<std::string> weaponDamage;  // a metal set's weapons' DAM=, in file order, not once
};

SetValues valuesOf(SetKind kind, std::string_view word, std::string_view bytes);

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERSETS_SET_FILES_H_
