/*
 * Gathers the cuts of a removal as byte ranges over a file's text as it was read, and then looks
 * for names of the chosen sets outside them. The text itself stays unchanged until after() builds
 * a new one, so line numbers from the inventory hold however many cuts were made before. Entries
 * must be cut before cutEmptyBlocks(), which takes a block for empty when none of its entries is
 * left uncut.
 */
#include "serverchange/removal_text.h"

#include <algorithm>
#include <unordered_map>

#include "servertree/scan.h"

namespace tinkery::serverscripts {

namespace {

bool opensEntry(std::string_view line) { return keyValue(line, "ON").has_value(); }

}  // namespace

// Line numbers count from 1, and one outside the file is not cut. The line's first byte decides
// for the whole line.
bool FileText::isLineCut(std::size_t number) const {
  const std::vector<Line>& all = lines();
  return number != 0 && number <= all.size() && isCut(all[number - 1].begin);
}

// Split at the first call and kept, so `before` must be filled by then and not changed later.
const std::vector<Line>& FileText::lines() const {
  if (lines_.empty()) {
    walkLines(before, 0, 1, [this](const TextLine& line) {
      lines_.push_back(line.at);
      return true;
    });
  }
  return lines_;
}

void FileText::cutLine(std::size_t number) {
  const std::vector<Line>& all = lines();
  if (number == 0 || number > all.size()) return;
  cuts_.push_back({all[number - 1].begin, all[number - 1].end});
}

void FileText::cutEntry(std::size_t number) {
  const std::vector<Line>& all = lines();
  if (number == 0 || number > all.size()) return;
  auto textOf = [this, &all](std::size_t i) {
    return std::string_view(before).substr(all[i].begin, all[i].textEnd - all[i].begin);
  };
  std::size_t first = number - 1;
  while (first > 0 && !opensEntry(textOf(first)) && !opensSection(textOf(first - 1))) --first;
  std::size_t last = number - 1;
  for (std::size_t i = number; i < all.size(); ++i) {
    const std::string_view text = textOf(i);
    if (opensEntry(text) || opensSection(text)) break;
    // Comments and space lines that end a block stay, as adding left them.
    if (!isBlank(text) && !isCommentLine(text)) last = i;
  }
  if (first > 0 && textOf(first - 1).empty()) --first;  // the empty line adding put before it
  cuts_.push_back({all[first].begin, all[last].end});
}

// Cuts the line when its value is two words and the second is `resource`. A value of four words,
// two resources with their weights, gives false and stays whole, since cutting it would take the
// other resource too.
bool FileText::cutResourceLine(std::size_t number, std::string_view resource) {
  const std::vector<Line>& all = lines();
  if (number == 0 || number > all.size()) return false;
  const Line& line = all[number - 1];
  const auto value =
      keyValue(std::string_view(before).substr(line.begin, line.textEnd - line.begin), "RESOURCES");
  if (!value) return false;
  std::vector<std::string_view> words;
  for (std::string_view rest = *value;;) {
    const std::string_view word = takeListWord(rest);
    if (word.empty()) break;
    words.push_back(word);
  }
  if (words.size() != 2 || !equalsIgnoringCase(words[1], resource)) return false;
  cuts_.push_back({line.begin, line.end});
  return true;
}

std::vector<std::string> FileText::cutEmptyBlocks() {
  std::vector<std::string> names;
  std::optional<std::size_t> open;  // where the [SKILLMENU] block being read begins
  std::string name;
  bool hasEntry = false;
  // Ends the block being read, at the next section or at the end of the walk. It does nothing when
  // the last section was of another kind.
  auto close = [&](std::size_t end) {
    if (open && !hasEntry) {
      cuts_.push_back({*open, end});
      names.push_back(name);
    }
    open.reset();
  };
  const std::size_t ended = walkScript(before, [&](const ScriptLine& line) {
    if (line.opensSection) {
      close(line.at.begin);
      if (equalsIgnoringCase(line.section.kind, "SKILLMENU")) {
        open = line.at.begin;
        name = std::string(line.section.name);
        hasEntry = false;
      }
    } else if (open && opensEntry(line.text) && !isCut(line.at.begin)) {
      // One entry that is not cut, such as one put in by hand, keeps the whole block.
      hasEntry = true;
    }
    return true;
  });
  // The last block has no section after it to close it.
  close(ended);
  return names;
}

bool FileText::hasSections() const {
  bool found = false;
  walkScript(before, [&](const ScriptLine& line) {
    found = line.opensSection && !isCut(line.at.begin);
    return !found;
  });
  return found;
}

// A cut holds its begin but not its end: for 10 to 20, offset 19 is cut and 20 is not.
bool FileText::isCut(std::size_t offset) const {
  return std::any_of(cuts_.begin(), cuts_.end(),
                     [offset](const Cut& cut) { return offset >= cut.begin && offset < cut.end; });
}

// Cuts come in any order and may overlap, as an entry's cut lies inside that of its emptied block.
// With cuts 10 to 40 and 15 to 20, `at` goes to 40 and stays there, so bytes 20 to 39 are not
// brought back.
std::string FileText::after() const {
  std::vector<Cut> cuts = cuts_;
  std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.begin < b.begin; });
  std::string text;
  std::size_t at = 0;
  for (const Cut& cut : cuts) {
    if (cut.begin > at) text.append(before, at, cut.begin - at);
    at = std::max(at, cut.end);
  }
  if (at < before.size()) text.append(before, at, std::string::npos);
  return text;
}

void checkReferences(disk::Disk& disk, const fs::path& scripts, const Inventory& inventory,
                     const std::vector<const SetOnServer*>& chosen,
                     const std::map<std::string, FileText>& texts,
                     std::vector<std::string>& problems) {
  std::unordered_map<std::string, const SetOnServer*> owners;
  Query query;
  for (const SetOnServer* set : chosen) {
    for (const std::string& identifier : set->identifiers) owners.emplace(identifier, set);
    addIdentifiersOf(*set, query);
  }
  const std::vector<LoadedFile>& files = inventory.files;
  const auto ownFileOfChosen = [&chosen](const std::string& relative) {
    return std::any_of(chosen.begin(), chosen.end(),
                       [&relative](const SetOnServer* set) { return set->file == relative; });
  };
  // The inventory may have looked for more sets than were chosen, so a hit without an owner here
  // is passed over.
  const auto tell = [&](const Hit& hit) {
    const auto owner = owners.find(hit.key);
    if (owner == owners.end()) return;
    problems.push_back("the " + owner->second->title() + " is still named at " +
                       files[hit.file].relative + ":" + std::to_string(hit.line) + " (" +
                       hit.section + "), outside the tool's own lines: take that out first");
  };
  // The inventory's pass found the names of every set whose file it read:
  // the files are not read again, and what the scan below passes over is
  // passed over here.
  if (std::all_of(chosen.begin(), chosen.end(), [&inventory](const SetOnServer* set) {
        // One chosen set missing from that pass is enough to send all the files through the scan
        // below.
        return std::count(inventory.namedSets.begin(), inventory.namedSets.end(), set->file) > 0;
      })) {
    for (const Hit& hit : inventory.named) {
      const std::string& relative = files[hit.file].relative;
      if (ownFileOfChosen(relative)) continue;
      if (const auto edited = texts.find(relative);
          edited != texts.end() && edited->second.isLineCut(hit.line)) {
        continue;
      }
      tell(hit);
    }
    return;
  }
  // The sets' own files are held empty, so nothing in them is looked at;
  // a file that the removal cuts is looked at as it was read, but its cuts.
  std::vector<HeldText> kept;
  // `held` points into `kept`, so it must not grow past its reserve. Each file adds at most one
  // element.
  kept.reserve(files.size());
  std::vector<const HeldText*> held(files.size(), nullptr);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& relative = files[i].relative;
    if (ownFileOfChosen(relative)) {
      held[i] = &kept.emplace_back();
    } else if (const auto edited = texts.find(relative); edited != texts.end()) {
      const FileText& cuts = edited->second;
      held[i] = &kept.emplace_back(
          HeldText{cuts.before, [&cuts](std::size_t offset) { return cuts.isCut(offset); }});
    }
  }
  for (const FileHits& file : scanEach(disk, scripts, query, files, held)) {
    if (file.problem) problems.push_back(file.problem.words);
    for (const Hit& hit : file.hits) tell(hit);
  }
}

}  // namespace tinkery::serverscripts
