/*
 * Builds, in memory, the new text of the files that change when sets are put on. addSet replaces
 * the set's own file, joins its shared menus and lists its resource in the region types asked for.
 * Each edit goes through touch, which reads a file once and keeps its first bytes beside its text
 * so far, so later edits build on earlier ones. Offsets do not outlive an insertion, so blocks are
 * looked up anew before each edit. Refusals and summary lines gather in plan_, and menusDefine_
 * remembers the menus this run has defined itself.
 */
#include "serverscripts/edits.h"

#include <system_error>

#include "serverscripts/files.h"

namespace tinkery::serverscripts {

namespace {

// Inserts `lines` (each without its line end) after the last line of
// `block` that is not blank, in the file's own line ends.
void insertAtEnd(std::string& text, Block block, const std::vector<std::string>& lines) {
  const std::string_view lineEnd = lineEndOf(text);
  // Blank lines at the end of the block stay below the new lines, so the gap before the next
  // section is kept.
  const std::size_t at = endOfLastContent(text, block);
  std::string inserted;
  // Without this, the first new line would run on from the last line of a file that lacks its
  // final line end. At offset 0 there is no line above to finish.
  if (at > 0 && text[at - 1] != '\n') inserted += lineEnd;  // a last line without its end
  for (const std::string& line : lines) {
    inserted += line;
    inserted += lineEnd;
  }
  text.insert(at, inserted);
}

// What the entries of a menu block link to, in lower case.
std::set<std::string> targetsIn(std::string_view text, Block block) {
  std::set<std::string> targets;
  // Only the tail of the text is cut off, so block.begin is still the right offset into what is
  // left.
  walkLines(text.substr(0, block.end), block.begin, 1, [&targets](const TextLine& line) {
    // The values of both keys go into one set, so joinMenu compares targets without regard to the
    // key that names them.
    if (auto value = keyValue(line.text, "SKILLMENU")) targets.insert(lowered(firstWord(*value)));
    if (auto value = keyValue(line.text, "MAKEITEM")) targets.insert(lowered(firstWord(*value)));
    return true;
  });
  return targets;
}

// Whether the RESOURCES= lines of a region type's block list `resource`.
bool listsResource(std::string_view text, Block block, std::string_view resource) {
  bool found = false;
  walkLines(text.substr(0, block.end), block.begin, 1, [&](const TextLine& line) {
    if (auto value = keyValue(line.text, "RESOURCES")) {
      // takeListWord shortens `rest`, which is what brings the loop to its end. Weights are
      // compared like the other words; they simply match no resource name.
      for (std::string_view rest = *value; !rest.empty() && !found;) {
        found = equalsIgnoringCase(takeListWord(rest), resource);
      }
    }
    return !found;
  });
  return found;
}

}  // namespace

Touched& Edits::touch(const std::string& relative) {
  // A file touched before comes back with the edits made so far; reading it again would lose them.
  auto found = touched_.find(relative);
  if (found != touched_.end()) return found->second;
  Touched file;
  file.order = static_cast<int>(touched_.size());
  file.own = inOwnFolder(relative);
  file.path = pathOf(survey_.files, survey_.request->scripts, relative);
  const fs::path& path = file.path;
  disk::Disk& disk = *survey_.request->disk;
  disk::Status status;
  if (const std::error_code error = disk.status(path, true, status)) {
    plan_.problems.push_back("cannot read " + relative + ": " + error.message());
    // The entry is stored even so, with empty text: the problem is told once, and later callers
    // see `read` false and stop.
    file.read = false;
  } else if (status.kind != disk::Kind::missing) {
    std::string reason;
    if (!readWholeFile(disk, path, file.before, reason)) {
      plan_.problems.push_back("cannot read " + relative + ": " + reason);
      file.read = false;
    }
    file.existed = true;
    // A file in the tool's folder that lacks the tool's header does not count as its own. A file
    // still to be created there does, as this line is not reached for it.
    file.own = file.own && file.before.rfind(kOwnHeaderStart, 0) == 0;
  }
  // Starting from the same bytes means that a file no edit has altered can be told by comparing
  // `before` with `after`.
  file.after = file.before;
  return touched_.emplace(relative, std::move(file)).first->second;
}

// A file outside the scripts folder is read for the checks, never changed.
bool Edits::isOutside(const std::string& file, std::string_view what) {
  if (!leavesScripts(file)) return false;
  plan_.problems.push_back(
      std::string(what) + " would be changed in " + file +
      ", which is outside the scripts folder, and tinkery-add changes no " +
      "file there: define it in a file of the scripts folder that loads later");
  return true;
}

// The file whose definition of the shared menu counts: the last loaded.
std::optional<std::string> Edits::menuFile(const std::string& key) const {
  std::optional<Rank> best;
  std::optional<std::string> file;
  for (const Hit& hit : survey_.hits) {
    // A menu in a file about to be replaced goes with the old text, so its block cannot take
    // entries.
    if (hit.flag != kMenu || hit.key != key || survey_.isReplaced(hit.file)) continue;
    const Rank rank = survey_.rankOf(hit.file);
    // With >=, the later of two equally ranked definitions wins.
    if (!best || rank >= *best) {
      best = rank;
      file = survey_.files[hit.file].relative;
    }
  }
  // The survey was made before this run defined any menu, so those are looked up here, at the rank
  // of the tool's files. This lets a second set that shares the menu join the block the first one
  // brought, instead of defining it again.
  if (menusDefine_.count(key) && (!best || Rank{survey_.ownEntry, 0} >= *best)) {
    file = ownRelative(kMenusFileName);
  }
  return file;
}

void Edits::addSet(const Set& set) {
  const std::string ownPath = ownRelative(set.ownFileName());
  Touched& own = touch(ownPath);
  own.after = set.ownContent;
  // The comparison needs the new content in `after` already, so it follows the assignment.
  const char* state = !own.existed              ? ", new"
                      : own.before == own.after ? ", as it is"
                                                : ", replaced";
  plan_.summary.push_back(set.title() + (set.weapons ? " (with weapons)" : "") + " from " +
                          set.folder + ": " + ownPath + state);
  if (!set.mendedRanges.empty()) {
    plan_.summary.push_back("  " + set.regionResource() +
                            ": in the older form, whose SKILL_LO=, SKILL_HI=, AMOUNT_LO= and "
                            "AMOUNT_HI= lines the server does not read; written as " +
                            joined(set.mendedRanges, " and "));
  }
  for (const SharedMenu& menu : set.sharedMenus) joinMenu(menu);
  const std::vector<FoundIn>& foundIns = survey_.request->foundIn;
  // True at the start when a file that is not replaced names the resource already; such a set
  // needs no region type from the request.
  bool listed = !survey_.placesOf(kResource, lowered(set.regionResource())).empty();
  for (const FoundIn& foundIn : foundIns) {
    if (!foundIn.appliesTo(set.kind)) continue;
    addToRegionType(set, foundIn);
    // This holds even if addToRegionType stopped early: then either the resource was listed
    // already or a problem was added.
    listed = true;
  }
  if (!listed) unlisted_.push_back(set.regionResource());
}

// The block of section `kind` `name` in `file`, where the survey found it.
std::optional<Block> Edits::blockIn(const std::string& file, std::string_view kind,
                                    const std::string& name) {
  const Touched& text = touch(file);
  // The reason is in the problems since touch failed, so nothing is added here.
  if (!text.read) return std::nullopt;
  // The search runs on the edited text, so the block's offsets fit it until the next insertion.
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
  // The header goes in only ahead of the first menu of an empty file. It is also what lets
  // readOwnFiles accept the file on the next run.
  if (menus.after.empty()) {
    menus.after =
        ownHeaderLine(": the shared menus the server did not define; sets add their entries here");
  }
  // Appended, not replaced, so menus from earlier runs stay for the sets that use them.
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
  // Taken from the edited text, so entries that an earlier set of this run added are counted too.
  std::set<std::string> targets = targetsIn(target.after, *block);
  std::vector<std::string> lines;
  std::size_t added = 0;
  for (const MenuEntry& entry : menu.entries) {
    // Targets are noted as they are added, so two entries with one target give a single entry. The
    // set holds lower case, and entry.target must match that. An entry without a target has
    // nothing to compare and is added.
    if (!entry.target.empty() && !targets.insert(entry.target).second) continue;
    lines.emplace_back();  // the empty line before each entry
    lines.insert(lines.end(), entry.lines.begin(), entry.lines.end());
    ++added;
  }
  // The text is left untouched here, so a repeated run does not change the file for this menu.
  if (added == 0) {
    plan_.summary.push_back("  " + menu.menu + ": its entries stand already in " + *file);
    return;
  }
  insertAtEnd(target.after, *block, lines);
  plan_.summary.push_back("  " + menu.menu + ": " + std::to_string(added) +
                          (added == 1 ? " entry" : " entries") + " added to its block in " + *file);
}

void Edits::addToRegionType(const Set& set, const FoundIn& foundIn) {
  const Hit* counts = survey_.regionTypeThatCounts(lowered(foundIn.regionType));
  const std::string file = counts == nullptr ? "" : survey_.files[counts->file].relative;
  if (isOutside(file, "the region type " + foundIn.regionType)) return;
  const std::optional<Block> block = blockIn(file, "REGIONTYPE", foundIn.regionType);
  if (!block) return;
  Touched& target = touch(file);
  const std::string resource = set.regionResource();
  // An existing line keeps its weight; the one asked for is not applied. If the request names a
  // region type twice for a set, the second finds the line of the first.
  if (listsResource(target.after, *block, resource)) {
    plan_.summary.push_back("  " + resource + ": listed already by " + foundIn.regionType + " in " +
                            file);
    return;
  }
  insertAtEnd(target.after, *block, {"RESOURCES=" + foundIn.weight + " " + resource});
  plan_.summary.push_back("  " + resource + ": found in " + foundIn.regionType + " with weight " +
                          foundIn.weight + ", in " + file);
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
  // The two ends are equal only when the section line closes the file without a line end; the new
  // line then needs one before it.
  if (line.end == line.textEnd) inserted += lineEnd;
  inserted += kOwnListLine;
  inserted += lineEnd;
  // Right below the section line, the new line comes before the other entries, which is the shift
  // by one that rankOf reckons with under insertListLine.
  text.insert(line.end, inserted);
  plan_.summary.push_back(table.relative + ": " + std::string(kOwnListLine) +
                          " added as the first line of [RESOURCES]");
}

}  // namespace tinkery::serverscripts
