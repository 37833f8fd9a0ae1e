#include "serverchange/edits.h"

#include <algorithm>
#include <system_error>

#include "servertree/files.h"
#include "servertree/servertree.h"

namespace tinkery::serverscripts {

namespace {

constexpr std::size_t kRoomForEdits = std::size_t{64} << 10;

// Inserts `lines` (each without its line end) at offset `at` of `text`, in
// the file's own line ends.
void insertAt(std::string& text, std::size_t at, const std::vector<std::string>& lines) {
  const std::string_view lineEnd = lineEndOf(text);
  std::string inserted;
  if (at > 0 && text[at - 1] != '\n') inserted += lineEnd;  // a last line without its end
  for (const std::string& line : lines) {
    inserted += line;
    inserted += lineEnd;
  }
  text.insert(at, inserted);
}

// Which of `wanted` (lower case) the entries of a menu block link to: a
// block of many entries is looked through without a copy of each link.
std::set<std::string> targetsIn(std::string_view text, Block block,
                                const std::set<std::string>& wanted) {
  std::set<std::string> targets;
  auto among = [&](std::string_view target) {
    for (const std::string& each : wanted) {
      if (equalsIgnoringCase(target, each)) targets.insert(each);
    }
  };
  walkLines(text.substr(0, block.end), block.begin, 1, [&](const TextLine& line) {
    if (auto value = keyValue(line.text, "SKILLMENU")) among(firstWord(*value));
    if (auto value = keyValue(line.text, "MAKEITEM")) among(firstWord(*value));
    return true;
  });
  return targets;
}

// Where a region type's block gets a RESOURCES= line: after its last
// RESOURCES= line, or, when it has none, after its last line that is neither
// blank nor a comment. Comment and space lines that end the block stay
// before the next one.
std::size_t resourcesLineAt(std::string_view text, Block block) {
  std::optional<std::size_t> at;
  walkLines(text.substr(0, block.end), block.begin, 1, [&at](const TextLine& line) {
    if (keyValue(line.text, "RESOURCES")) at = line.at.end;
    return true;
  });
  return at ? *at : endOfLastContent(text, block);
}

// Whether two weights are the same number: "2", "2.0" and "02.00" are.
bool sameWeight(std::string_view a, std::string_view b) {
  auto normal = [](std::string_view weight) {
    std::string_view whole = weight.substr(0, weight.find('.'));
    std::string_view fraction =
        whole.size() < weight.size() ? weight.substr(whole.size() + 1) : std::string_view();
    while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    return std::string(whole) + "." + std::string(fraction);
  };
  return normal(a) == normal(b);
}

// The first place in a region type's block where a RESOURCES= line lists a
// resource: the offset and length of the weight before it, when a weight
// stands there (the length is 0 when none does).
struct Listing {
  std::size_t weightAt = 0;
  std::size_t weightSize = 0;
};

std::optional<Listing> listingOf(std::string_view text, Block block, std::string_view resource) {
  std::optional<Listing> found;
  walkLines(text.substr(0, block.end), block.begin, 1, [&](const TextLine& line) {
    const auto value = keyValue(line.text, "RESOURCES");
    if (!value) return true;
    std::string_view before;
    for (std::string_view rest = *value; !rest.empty() && !found;) {
      const std::string_view word = takeListWord(rest);
      if (!equalsIgnoringCase(word, resource)) {
        before = word;
        continue;
      }
      found = Listing{};
      if (isWeight(before)) {
        found->weightAt = static_cast<std::size_t>(before.data() - text.data());
        found->weightSize = before.size();
      }
    }
    return !found;
  });
  return found;
}

// The name of `block` as its section line spells it: the stock menu
// sm_BOWCRAFT that a set's sm_bowcraft joins is told as sm_BOWCRAFT.
std::string nameOf(std::string_view text, Block block) {
  const Line line = lineAt(text, block.begin);
  return std::string(parseSectionLine(text.substr(line.begin, line.textEnd - line.begin)).name);
}

}  // namespace

Touched& Edits::touch(const std::string& relative) {
  auto found = touched_.find(relative);
  if (found != touched_.end()) return found->second;
  Touched file;
  file.order = static_cast<int>(touched_.size());
  file.own = inOwnFolder(relative);
  file.path = joinedPath(survey_.request->scripts, relative);
  disk::Disk& disk = *survey_.request->disk;
  const disk::Rooted at = disk::rootedOf(survey_.request->scripts, relative);
  const disk::Result<disk::Status> status = disk.status(at.root, at.path, true);
  if (!status) {
    plan_.problems.push_back(disk::cannot("read", relative, status.error()));
    file.read = false;
  } else if (status->kind != disk::Kind::missing) {
    if (const disk::Problem problem = readWholeFile(disk, at, relative, file.before)) {
      plan_.problems.push_back(problem.words);
      file.read = false;
    }
    file.existed = true;
    file.own = file.own && file.before.rfind(kOwnHeaderStart, 0) == 0;
  }
  // Room for what a run inserts (a few lines a set), so that no edit makes
  // the new bytes move and be held twice, however large the file.
  file.after.reserve(file.before.size() + kRoomForEdits);
  file.after = file.before;
  return touched_.emplace(relative, std::move(file)).first->second;
}

// A file outside the scripts folder is read for the checks, never changed.
bool Edits::isOutside(const std::string& file, std::string_view what) {
  if (!leavesScripts(file)) return false;
  plan_.problems.push_back(
      std::string(what) + " would be changed in " + file +
      ", which is outside the scripts folder, and tinkery-add changes no file there: define it in a file of the scripts folder that loads later");
  return true;
}

// The file whose definition of the shared menu counts: the last loaded.
std::optional<std::string> Edits::menuFile(const std::string& key) const {
  const Hit* counts = survey_.menuThatCounts(key);
  std::optional<std::string> file;
  if (counts != nullptr) file = survey_.files[counts->file].relative;
  if (menusDefine_.count(key) &&
      (counts == nullptr || Rank{survey_.ownEntry, 0} >= survey_.rankOf(counts->file))) {
    file = ownRelative(kMenusFileName);
  }
  return file;
}

void Edits::addSet(const Set& set) {
  const std::string ownPath = ownRelative(set.ownFileName());
  Touched& own = touch(ownPath);
  own.after = set.ownContent;
  const bool dryRun = survey_.request->dryRun;
  const std::string_view state = !own.existed ? ", new"
                                 : own.before == own.after
                                     ? ", as it is"
                                     : tense(dryRun, ", replaced", ", would be replaced");
  std::string line = set.title();
  line.append(set.weapons ? " (with weapons)" : "").append(" from ").append(set.folder);
  plan_.summary.push_back(line.append(": ").append(ownPath).append(state));
  if (!set.mendedRanges.empty()) {
    plan_.summary.push_back(
        "  " + set.regionResource() +
        ": in the older form, whose SKILL_LO=, SKILL_HI=, AMOUNT_LO= and AMOUNT_HI= lines the server does not read; " +
        std::string(tense(dryRun, "written as ", "would be written as ")) +
        joined(set.mendedRanges, " and "));
  }
  for (const SharedMenu& menu : set.sharedMenus) joinMenu(menu);
  const std::vector<FoundIn>& foundIns = survey_.request->foundIn;
  bool listed = !survey_.placesOf(kResource, lowered(set.regionResource())).empty();
  for (const FoundIn& foundIn : foundIns) {
    if (!foundIn.appliesTo(set.kind)) continue;
    addToRegionType(set, foundIn);
    listed = true;
  }
  if (!listed) unlisted_.push_back(set.regionResource());
}

// The block of section `kind` `name` in `file`, where the survey found it.
std::optional<Block> Edits::blockIn(const std::string& file, std::string_view kind,
                                    const std::string& name) {
  const Touched& text = touch(file);
  if (!text.read) return std::nullopt;
  const std::optional<Block> block = findBlock(text.after, kind, name);
  if (!block) {
    plan_.problems.push_back("the [" + std::string(kind) + " " + name + "] section of " + file +
                             " is no longer there: the file changed while tinkery-add read it");
  }
  return block;
}

void Edits::defineMenu(const SharedMenu& menu) {
  Touched& menus = touch(ownRelative(kMenusFileName));
  if (!menus.read) return;
  if (menus.after.empty()) {
    menus.after =
        ownHeaderLine(": the shared menus the server did not define; sets add their entries here");
  }
  menus.after += menu.bytes;
  menusDefine_.insert(lowered(menu.menu));
  plan_.summary.push_back("  " + menu.menu + ": new, in " + ownRelative(kMenusFileName));
}

void Edits::joinMenu(const SharedMenu& menu) {
  const std::optional<std::string> file = menuFile(lowered(menu.menu));
  if (!file) {
    defineMenu(menu);
    return;
  }
  if (isOutside(*file, "the menu " + menu.menu)) return;
  const std::optional<Block> block = blockIn(*file, "SKILLMENU", menu.menu);
  if (!block) return;
  Touched& target = touch(*file);
  const std::string spelled = nameOf(target.after, *block);
  std::set<std::string> wanted;
  for (const MenuEntry& entry : menu.entries) {
    if (!entry.target.empty()) wanted.insert(entry.target);
  }
  std::set<std::string> targets = targetsIn(target.after, *block, wanted);
  std::vector<std::string> lines;
  std::size_t added = 0;
  for (const MenuEntry& entry : menu.entries) {
    if (!entry.target.empty() && !targets.insert(entry.target).second) continue;
    lines.emplace_back();  // the empty line before each entry
    lines.insert(lines.end(), entry.lines.begin(), entry.lines.end());
    ++added;
  }
  if (added == 0) {
    plan_.summary.push_back("  " + spelled + ": its entries stand already in " + *file);
    return;
  }
  // After the block's last entry: comment and space lines that end the
  // block stay before the next one.
  insertAt(target.after, endOfLastContent(target.after, *block), lines);
  std::string line = "  " + spelled + ": " + std::to_string(added);
  line.append(added == 1 ? " entry" : " entries")
      .append(tense(survey_.request->dryRun, " added", " would be added"))
      .append(" to its block in ")
      .append(*file);
  plan_.summary.push_back(std::move(line));
}

void Edits::addToRegionType(const Set& set, const FoundIn& foundIn) {
  const Hit* counts = survey_.regionTypeThatCounts(lowered(foundIn.regionType));
  const std::string file = counts == nullptr ? "" : survey_.files[counts->file].relative;
  if (isOutside(file, "the region type " + foundIn.regionType)) return;
  const std::optional<Block> block = blockIn(file, "REGIONTYPE", foundIn.regionType);
  if (!block) return;
  Touched& target = touch(file);
  const std::string resource = set.regionResource();
  const bool dryRun = survey_.request->dryRun;
  std::string line = "  " + resource + ": ";
  if (const std::optional<Listing> listing = listingOf(target.after, *block, resource)) {
    const std::string listed = target.after.substr(listing->weightAt, listing->weightSize);
    if (listing->weightSize == 0 || sameWeight(listed, foundIn.weight)) {
      plan_.summary.push_back(line + "listed already by " + foundIn.regionType + " in " + file);
      return;
    }
    // The weight alone changes; every other byte of the line stays.
    target.after.replace(listing->weightAt, listing->weightSize, foundIn.weight);
    line.append("weight in ").append(foundIn.regionType);
    line.append(tense(dryRun, " changed from ", " would change from "));
    plan_.summary.push_back(line + listed + " to " + foundIn.weight + ", in " + file);
    return;
  }
  insertAt(target.after, resourcesLineAt(target.after, *block),
           {"RESOURCES=" + foundIn.weight + " " + resource});
  line.append(tense(dryRun, "found in ", "would be found in ")).append(foundIn.regionType);
  plan_.summary.push_back(line + " with weight " + foundIn.weight + ", in " + file);
}

void Edits::addListLine() {
  const Table& table = survey_.table;
  Touched& file = touch(table.relative);
  if (!file.read) return;
  std::string& text = file.after;
  // Found again: an entry added to a menu above it has moved the line.
  const std::optional<ResourcesLine> resources = resourcesLineOf(text);
  if (!resources) return;  // kept, as every section line is
  const Line& line = resources->at;
  const std::string_view lineEnd = lineEndOf(text);
  std::string inserted;
  if (line.end == line.textEnd) inserted += lineEnd;
  inserted += kOwnListLine;
  inserted += lineEnd;
  text.insert(line.end, inserted);
  plan_.summary.push_back(table.relative + ": " + std::string(kOwnListLine) +
                          std::string(tense(survey_.request->dryRun, " added", " would be added")) +
                          " as the first line of [RESOURCES]");
}

bool isWeight(std::string_view word) {
  const std::size_t dot = word.find('.');
  auto digits = [](std::string_view part) {
    return !part.empty() &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dot == std::string_view::npos) return digits(word);
  return digits(word.substr(0, dot)) && digits(word.substr(dot + 1));
}

}  // namespace tinkery::serverscripts
