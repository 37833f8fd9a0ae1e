/*
 * Takes lines out of script text by collecting byte ranges and applying them together, then looks
 * for names that would be left behind. The cut methods push ranges of the unchanged `before` onto
 * cuts_, so line numbers and offsets stay valid from one cut to the next. cutEmptyBlocks and
 * hasSections look at the cuts made so far, so they belong after the line and entry cuts; after()
 * then builds the result. checkReferences walks edited texts with their cuts skipped, and reads
 * the other files from disk.
 */
#include "serverscripts/removal_text.h"

#include <algorithm>

#include "script/identifier.h"
#include "serverscripts/files.h"

namespace tinkery::serverscripts {

namespace {

bool opensEntry(std::string_view line) { return keyValue(line, "ON").has_value(); }

}  // namespace

// The lines are found once and kept as offsets into `before`, so that text must not change after
// the first call.
const std::vector<Line>& FileText::lines() {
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
  // Numbers count from 1; 0 or a number past the last line cuts nothing.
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
    // A blank line is taken in only when more content of the same entry follows it, so the gap
    // before the next entry stays.
    if (!isBlank(text)) last = i;
  }
  if (first > 0 && textOf(first - 1).empty()) --first;  // the empty line adding put before it
  cuts_.push_back({all[first].begin, all[last].end});
}

// Cuts the line only when it holds one weight and this resource. "RESOURCES=5 mr_Fire" gives two
// words and goes; "RESOURCES=5 mr_Fire, 3 mr_Ice" gives four and stays, with false, since a cut
// would take the other resource along.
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

// Cuts each [SKILLMENU] block that has no ON= line outside the cuts, and gives the menu names. A
// menu that had no entry to begin with goes too.
std::vector<std::string> FileText::cutEmptyBlocks() {
  std::vector<std::string> names;
  std::optional<std::size_t> open;  // where the [SKILLMENU] block being read begins
  std::string name;
  bool hasEntry = false;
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
      hasEntry = true;
    }
    return true;
  });
  // No section line follows the last block, so it is closed where the walk stopped.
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

bool FileText::isCut(std::size_t offset) const {
  return std::any_of(cuts_.begin(), cuts_.end(),
                     [offset](const Cut& cut) { return offset >= cut.begin && offset < cut.end; });
}

std::string FileText::after() const {
  std::vector<Cut> cuts = cuts_;
  std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.begin < b.begin; });
  std::string text;
  std::size_t at = 0;
  for (const Cut& cut : cuts) {
    if (cut.begin > at) text.append(before, at, cut.begin - at);
    // Ranges may overlap, as an emptied block covers its cut entries. With [0,30) and [10,20), the
    // first moves `at` to 30; the second adds no text and must not move it back.
    at = std::max(at, cut.end);
  }
  if (at < before.size()) text.append(before, at, std::string::npos);
  return text;
}

void checkReferences(disk::Disk& disk, const Inventory& inventory,
                     const std::vector<const SetOnServer*>& chosen,
                     const std::map<std::string, FileText>& texts,
                     std::vector<std::string>& problems) {
  std::map<std::string, const SetOnServer*> owners;
  for (const SetOnServer* set : chosen) {
    // When two chosen sets hold the same identifier, emplace keeps the first as its owner.
    for (const std::string& identifier : set->identifiers) owners.emplace(identifier, set);
  }
  for (const LoadedFile& file : inventory.files) {
    if (std::any_of(chosen.begin(), chosen.end(),
                    [&file](const SetOnServer* set) { return set->file == file.relative; })) {
      continue;
    }
    const auto edited = texts.find(file.relative);
    const FileText* cuts = edited == texts.end() ? nullptr : &edited->second;
    std::string bytes;
    std::string reason;
    if (cuts == nullptr && !readWholeFile(disk, file.path, bytes, reason)) {
      problems.push_back("cannot read " + file.relative + ": " + reason);
      continue;
    }
    // An edited file is walked as it stood before the cuts, so the line numbers told still count
    // the cut lines.
    walkScript(cuts == nullptr ? bytes : cuts->before, [&](const ScriptLine& line) {
      if (line.inComment || (cuts != nullptr && cuts->isCut(line.at.begin))) return true;
      const std::string_view text = line.text.substr(0, line.text.find("//"));
      for (std::size_t at = 0; at < text.size();) {
        std::size_t end = at;
        while (end < text.size() && script::standsInIdentifier(text[end])) ++end;
        // The longest run of identifier characters is looked up whole, so a name is not found
        // inside a longer one. The word is folded first, so a key in `owners` matches only if it
        // is in lower case.
        const auto owner =
            end > at ? owners.find(lowered(text.substr(at, end - at))) : owners.end();
        if (owner != owners.end()) {
          problems.push_back("the " + owner->second->title() + " is still named at " +
                             file.relative + ":" + std::to_string(line.number) + " (" +
                             std::string(text.substr(at, end - at)) +
                             "), outside the tool's own lines: take that out first");
        }
        // On a separator `end` equals `at`; the step of one keeps the loop moving.
        at = std::max(end, at + 1);
      }
      return true;
    });
  }
}

}  // namespace tinkery::serverscripts
