/*
 * Finds sets that stand outside the tool's folder by reading again each file whose header a scan
 * hit, and groups those files by kind and word. setFileOf decides whether a file's header and
 * blocks tell a set, and handPutSets gathers the results in the order of the hits. The text
 * methods then word a set for messages.
 */
#include "serversets/hand_put.h"

#include <algorithm>

#include "names/names.h"
#include "serversets/set_files.h"
#include "servertree/files.h"
#include "servertree/script_text.h"
#include "smithing/smithing.h"

namespace tinkery::serverscripts {

namespace {

// The file of a set that `bytes` holds, as its header line and blocks tell
// it, its word set; nothing when they do not tell one.
std::optional<SetFile> setFileOf(std::string_view bytes) {
  bytes.remove_prefix(byteOrderMarkOf(bytes));
  // lineAt needs at least one byte, and a file may hold nothing after its byte order mark.
  if (bytes.empty()) return std::nullopt;
  SetFile file;
  file.rule = ruleOfHeader(bytes.substr(0, lineAt(bytes, 0).textEnd));
  if (file.rule == nullptr) return std::nullopt;
  file.bytes = std::string(bytes);
  // The sections are read from the rule and bytes set above, and wordOf is handed the file with
  // its sections in place, so this order has to stay.
  file.sections = sectionsOf(file);
  const std::optional<std::string> word = wordOf(file);
  if (!word) return std::nullopt;
  file.word = *word;
  return file;
}

}  // namespace

std::string HandPutSet::described() const {
  std::string text = "a " + title();
  return weapons ? text + " (with weapons)" : text;
}

std::string HandPutSet::told() const {
  return described() + " was put on the server by hand, in " + joined(relatives, ", ");
}

std::optional<std::vector<HandPutSet>> handPutSets(disk::Disk& disk, const fs::path& scripts,
                                                   const std::vector<LoadedFile>& files,
                                                   const std::vector<Hit>& hits,
                                                   std::vector<std::string>& problems) {
  std::vector<HandPutSet> sets;
  for (const Hit& hit : hits) {
    const std::string& relative = files[hit.file].relative;
    // Files in the tool's own folder open with a header too, but they are not put on by hand.
    if (hit.flag != kHeader || inOwnFolder(relative)) continue;
    std::string bytes;
    if (const disk::Problem problem =
            readWholeFile(disk, disk::rootedOf(scripts, relative), relative, bytes)) {
      problems.push_back(problem.words);
      // One unreadable file ends the search with nothing, so a caller does not take a partial list
      // for the whole.
      return std::nullopt;
    }
    const std::optional<SetFile> file = setFileOf(bytes);
    if (!file) continue;
    const SetKind kind = file->rule->kind;
    auto set = std::find_if(sets.begin(), sets.end(), [&](const HandPutSet& each) {
      // Words are compared without case, so files that say Fire and fire make one set, which keeps
      // the spelling of the first.
      return each.kind == kind && equalsIgnoringCase(each.word, file->word);
    });
    if (set == sets.end()) {
      sets.push_back({kind, file->word, false, {}, {}});
      // push_back may move the vector's storage, so the iterator is taken afresh.
      set = sets.end() - 1;
    }
    // Its weapons are on the server when their file is.
    set->weapons =
        set->weapons || (kind == SetKind::metal && file->rule->fileName == smithing::kWeaponsFile);
    set->files.push_back(hit.file);
    set->relatives.push_back(relative);
  }
  return sets;
}

}  // namespace tinkery::serverscripts
