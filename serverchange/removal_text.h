// The removal's cuts: a file as it was read, the lines a removal takes out
// of it, and the check that nothing left names what the sets define.
//
// A FileText holds the bytes read and the byte ranges to cut; a cut is
// always whole lines, so every other byte, and each line's own line end,
// stays. checkReferences looks at every line the server reads, outside
// comments and the cuts, for a word that is an identifier of a set.
#ifndef TINKERY_SERVERCHANGE_REMOVAL_TEXT_H_
#define TINKERY_SERVERCHANGE_REMOVAL_TEXT_H_

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "serversets/inventory.h"
#include "servertree/script_text.h"

namespace tinkery::serverscripts {

class FileText {
 public:
  fs::path path;
  std::string before;
  bool read = true;      // false: it could not be read, which is told
  bool removed = false;  // the whole file goes

  // Line `number` (from 1).
  void cutLine(std::size_t number);
  // The entry whose line `number` opens something: from its ON= line to
  // its last line that is not blank, and the empty line before it.
  void cutEntry(std::size_t number);
  // A RESOURCES= line that lists `resource` and nothing else; false for
  // a line that lists more.
  bool cutResourceLine(std::size_t number, std::string_view resource);
  // The [SKILLMENU] blocks that no entry is left in, as their names.
  std::vector<std::string> cutEmptyBlocks();
  // Whether a section line is left.
  bool hasSections() const;
  // Whether the byte at `offset` is cut.
  bool isCut(std::size_t offset) const;
  // Whether line `number` (from 1) is cut.
  bool isLineCut(std::size_t number) const;
  // The bytes without the cuts.
  std::string after() const;

 private:
  struct Cut {
    std::size_t begin;
    std::size_t end;
  };
  const std::vector<Line>& lines() const;

  mutable std::vector<Line> lines_;  // found when first asked for
  std::vector<Cut> cuts_;
};

// Adds to `problems` each place, outside the cuts of `texts` and the
// `chosen` sets' own files, where a file the server loads names an
// identifier of one of the `chosen` sets. `inventory` is that of the
// scripts folder `scripts`.
void checkReferences(disk::Disk& disk, const fs::path& scripts, const Inventory& inventory,
                     const std::vector<const SetOnServer*>& chosen,
                     const std::map<std::string, FileText>& texts,
                     std::vector<std::string>& problems);

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERCHANGE_REMOVAL_TEXT_H_
