/*
 * Plans the removal of sets without writing to disk: an inventory of the server gives the file and
 * line of each part, and `Removal` turns those places into cuts on texts held in memory. The calls
 * have a fixed order: sets are chosen, everything is cut, the references that remain are checked
 * against those cuts, and the changes are then listed. planRemoval stops as soon as a step leaves
 * a problem, so a refused removal lists no changes. withoutOwnLines runs the same cutting over
 * every set, with a plan of its own that it drops, and hands back the texts of the files outside
 * the tool's folder.
 */
#include "serverchange/removal.h"

#include <algorithm>
#include <map>
#include <optional>

#include "bowcraft/bowcraft.h"
#include "serverchange/removal_text.h"
#include "serversets/inventory.h"
#include "servertree/files.h"
#include "servertree/script_text.h"
#include "servertree/servertree.h"
#include "smithing/smithing.h"

namespace tinkery::serverscripts {

namespace {

// The set that `word` names among `sets`, or nothing and why in `problems`.
const SetOnServer* setNamed(const std::vector<SetOnServer>& sets, std::string_view word,
                            std::vector<std::string>& problems) {
  // Stays empty when the word has no kind before it. "metal:Fire" gives the metal kind and the
  // name "Fire", while "Fire" alone is matched against sets of both kinds.
  std::optional<SetKind> kind;
  std::string_view name = word;
  for (const SetKind each : {SetKind::metal, SetKind::wood}) {
    const std::string prefix = std::string(kindName(each)) + ":";
    if (equalsIgnoringCase(name.substr(0, prefix.size()), prefix)) {
      kind = each;
      name.remove_prefix(prefix.size());
    }
  }
  // Every title is gathered, matching or not, because the refusal below lists what the server does
  // have.
  std::vector<const SetOnServer*> found;
  std::vector<std::string> titles;
  for (const SetOnServer& set : sets) {
    titles.push_back(std::string(kindName(set.kind)) + " " + set.word);
    if ((!kind || *kind == set.kind) && equalsIgnoringCase(set.word, name)) found.push_back(&set);
  }
  if (found.size() == 1) return found.front();
  if (found.empty()) {
    problems.push_back(
        "no set " + std::string(word) + " on the server: " +
        (titles.empty() ? "it has no sets of tinkery-add" : "it has " + joined(titles, ", ")));
  } else {
    // At least two sets match here, so the first two can be told without a further check.
    const std::string plain(name);
    problems.push_back(plain + " names both the " + found[0]->title() + " and the " +
                       found[1]->title() + ": write metal:" + plain + " or wood:" + plain);
  }
  return nullptr;
}

// Whether `set` needs the link entry that opens `target`, a shared menu.
bool needsLink(const SetOnServer& set, const std::string& target) {
  // `target` has to be in lower case already: it is compared exactly with the lowered menu name.
  if (target == lowered(smithing::kColoredWeaponsMenu)) {
    return set.kind == SetKind::metal && set.weapons;
  }
  return target == lowered(bowcraft::kColoredBowsMenu) && set.kind == SetKind::wood;
}

// Links are shared between sets, so cutEntries asks first whether a set that stays needs one.
// Other entries go with their set.
bool isLink(const std::string& target) {
  return target == lowered(smithing::kColoredWeaponsMenu) ||
         target == lowered(bowcraft::kColoredBowsMenu);
}

// Holds references to the disk, the inventory and the plan, and pointers into the inventory's list
// of sets, so all of them must outlive it. One of choose() or chooseAll() comes first, then
// cutAll().
class Removal {
 public:
  Removal(disk::Disk& disk, const fs::path& scripts, const Inventory& inventory, bool dryRun,
          Plan& plan)
      : disk_(disk), scripts_(scripts), inventory_(inventory), dryRun_(dryRun), plan_(plan) {}

  void choose(const std::vector<std::string>& words);
  void chooseAll();
  void cutAll();
  // Needs the cuts in `texts_`: before cutAll() the tool's own lines would be told as references
  // that still stand.
  void check() { checkReferences(disk_, scripts_, inventory_, chosen_, texts_, plan_.problems); }
  void addChanges();
  // The files cut outside the tool's folder, as the cuts leave them.
  std::map<std::string, std::string> cutStockFiles() const;
  // Why a file to cut could not be read, each told in the plan's problems too.
  const std::vector<std::string>& unread() const { return unread_; }

 private:
  FileText* text(const std::string& relative);
  void cutSet(const SetOnServer& set);
  void cutEntries(const SetOnServer& set);
  void cutResources(const SetOnServer& set);
  void cutOwnMenus(bool nothingLeft);
  void cutLinksTo(const std::string& menu);
  std::string_view tell(std::string_view done, std::string_view planned) const {
    return tense(dryRun_, done, planned);
  }

  disk::Disk& disk_;
  fs::path scripts_;
  const Inventory& inventory_;
  bool dryRun_;
  Plan& plan_;
  // Points into `inventory_.sets`. Sets are told apart by address, so the same set must be reached
  // through that list everywhere.
  std::vector<const SetOnServer*> chosen_;
  // Decides whether shared links stay and whether the tool's menu file, list line and folder go:
  // empty means that no set remains.
  std::vector<const SetOnServer*> left_;
  // Each file read so far, by relative path. A map keeps its elements in place, so a pointer from
  // text() stays good while more files are added.
  std::map<std::string, FileText> texts_;
  std::vector<std::string> unread_;
};

// "Fire" and "metal:Fire" may name the same set, which is then taken once. Whatever was not chosen
// goes to `left_`, so all words must come in one call.
void Removal::choose(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    const SetOnServer* set = setNamed(inventory_.sets, word, plan_.problems);
    if (set != nullptr && std::count(chosen_.begin(), chosen_.end(), set) == 0) {
      chosen_.push_back(set);
    }
  }
  for (const SetOnServer& set : inventory_.sets) {
    if (std::count(chosen_.begin(), chosen_.end(), &set) == 0) left_.push_back(&set);
  }
}

// Leaves `left_` empty, which makes cutAll() treat the server as one with no set remaining.
void Removal::chooseAll() {
  for (const SetOnServer& set : inventory_.sets) chosen_.push_back(&set);
}

// Reads a file at its first use and gives the same text afterwards, so that cuts from several sets
// gather on it. A failed read is remembered too: later calls return null without telling the
// problem again.
FileText* Removal::text(const std::string& relative) {
  auto found = texts_.find(relative);
  if (found != texts_.end()) return found->second.read ? &found->second : nullptr;
  FileText& file = texts_.emplace(relative, FileText{}).first->second;
  file.path = joinedPath(scripts_, relative);
  const disk::Problem problem =
      readWholeFile(disk_, disk::rootedOf(scripts_, relative), relative, file.before);
  file.read = !problem;
  if (problem) {
    plan_.problems.push_back(problem.words);
    unread_.push_back(problem.words);
  }
  return file.read ? &file : nullptr;
}

// The sets' entries are cut before the tool's menu file is looked at, because a block there counts
// as empty once its entries are cut.
void Removal::cutAll() {
  for (const SetOnServer* set : chosen_) cutSet(*set);
  cutOwnMenus(left_.empty());
  if (!left_.empty()) return;
  const std::string own(kOwnListLine);
  for (const ListEntry& entry : inventory_.table.entries) {
    // The list may name the tool's folder more than once. Each such line is cut by its number in
    // the file as read, which earlier cuts do not shift.
    if (!loadsOwnFolder(entry)) continue;
    if (FileText* table = text(inventory_.table.relative)) table->cutLine(entry.lineNumber);
    plan_.summary.push_back(
        inventory_.table.relative + ": " + own +
        std::string(tell(" taken out of [RESOURCES], as no set is left",
                         " would be taken out of [RESOURCES], as no set would be left")));
  }
  plan_.emptied.push_back(*disk::RelPath::of(kOwnFolder));
}

void Removal::cutSet(const SetOnServer& set) {
  if (set.ownFile) {
    // The own file is read although it goes whole, since the change must carry the bytes it had
    // before.
    if (FileText* own = text(set.file)) own->removed = true;
    plan_.summary.push_back(set.title() + ": " + set.file +
                            std::string(tell(" removed", " would be removed")));
  } else {
    // A file that is not the tool's any more stays as it is.
    std::string line = set.title();
    line.append(": ").append(set.file).append(" ").append(set.damage);
    line.append(tell("; its remains taken off", "; its remains would be taken off"));
    plan_.summary.push_back(line);
  }
  cutEntries(set);
  cutResources(set);
}

// A link stays while a set in `left_` needs it: with two metal sets that have weapons, taking one
// off leaves the link to the weapons menu, and taking both off cuts it. The cuts are counted by
// menu and file, so two entries cut from one block are told in one line as "2 entries".
void Removal::cutEntries(const SetOnServer& set) {
  std::map<std::pair<std::string, std::string>, int> counts;  // by menu and file
  for (const Place& entry : set.entries) {
    if (isLink(entry.target)) {
      const auto needing = std::find_if(left_.begin(), left_.end(), [&](const SetOnServer* other) {
        return needsLink(*other, entry.target);
      });
      if (needing != left_.end()) {
        plan_.summary.push_back("  " + entry.section + ": its entry that opens " + entry.target +
                                std::string(tell(" stays", " would stay")) + ", for the " +
                                (*needing)->title());
        continue;
      }
    }
    FileText* file = text(entry.file);
    if (file == nullptr) continue;
    file->cutEntry(entry.line);
    ++counts[{entry.section, entry.file}];
  }
  for (const auto& [where, count] : counts) {
    std::string line = "  " + where.first + ": " + std::to_string(count);
    line.append(count == 1 ? " entry" : " entries")
        .append(tell(" taken out", " would be taken out"))
        .append(" of its block in ")
        .append(where.second);
    plan_.summary.push_back(std::move(line));
  }
}

// A line that lists other resources as well is not cut but told as a problem. That ends
// planRemoval, while withoutOwnLines drops the problem with its plan and the line stays.
void Removal::cutResources(const SetOnServer& set) {
  const std::string resource = smithing::regionResourceId(set.word);
  for (const Place& line : set.resources) {
    FileText* file = text(line.file);
    if (file == nullptr) continue;
    if (!file->cutResourceLine(line.line, resource)) {
      plan_.problems.push_back(line.file + ":" + std::to_string(line.line) + " lists " + resource +
                               " among other resources: take it out of that line by hand first");
      continue;
    }
    plan_.summary.push_back("  " + resource + ": " +
                            std::string(tell("taken out of ", "would be taken out of ")) +
                            line.section + " in " + line.file);
  }
}

void Removal::cutOwnMenus(bool nothingLeft) {
  const std::string menus = ownRelative(kMenusFileName);
  // Asks the inventory first: a server without the menu file is no fault, but text() would tell a
  // failed read as a problem.
  const bool there =
      std::any_of(inventory_.files.begin(), inventory_.files.end(),
                  [&menus](const LoadedFile& file) { return file.relative == menus; });
  if (!there) return;
  FileText* file = text(menus);
  if (file == nullptr) return;
  // cutEmptyBlocks() both records the cuts and gives the names, so by the time hasSections() is
  // asked below, those blocks count as gone.
  for (const std::string& menu : file->cutEmptyBlocks()) {
    std::string line = menus;
    line.append(": ").append(menu).append(
        tell(" taken out, as no entry is left in it",
             " would be taken out, as no entry would be left in it"));
    plan_.summary.push_back(std::move(line));
    cutLinksTo(lowered(menu));
  }
  // With no set left the file goes even if blocks remain in it. Otherwise it goes when no section
  // is left uncut.
  if (nothingLeft || !file->hasSections()) {
    file->removed = true;
    plan_.summary.push_back(
        menus + std::string(tell(" removed, as no set is left that joins it",
                                 " would be removed, as no set would be left that joins it")));
  }
}

// A menu that goes leaves no entry that opens it: a link that a set left
// still stands in, its weapons' entry taken out by hand, goes too.
void Removal::cutLinksTo(const std::string& menu) {
  // Chosen sets are passed over because cutEntries has already been through their entries. `menu`
  // must come in lower case, as the targets do.
  for (const SetOnServer& set : inventory_.sets) {
    if (std::count(chosen_.begin(), chosen_.end(), &set) > 0) continue;
    for (const Place& entry : set.entries) {
      if (entry.target != menu || !isLink(entry.target)) continue;
      if (FileText* file = text(entry.file)) file->cutEntry(entry.line);
      plan_.summary.push_back("  " + entry.section + ": its entry that opens " + entry.target +
                              " taken out of " + entry.file + ", as that menu goes");
    }
  }
}

// The tool's list line first, the stock files, the tool's menu file, the
// sets' own files last: the reverse of adding.
int removalRank(const std::string& relative, const std::string& table) {
  // The menu file is tested before the folder it lies in, or it would rank with the sets' files.
  // The list line goes first, so a run cut short after it no longer lists a folder whose files are
  // partly gone.
  if (relative == table) return 0;
  if (relative == ownRelative(kMenusFileName)) return 2;
  return inOwnFolder(relative) ? 3 : 1;
}

// The sort is stable over names that come from a map, so files of equal rank keep the order of
// their paths.
void Removal::addChanges() {
  std::vector<const std::string*> names;
  for (const auto& [relative, file] : texts_) names.push_back(&relative);
  const std::string& table = inventory_.table.relative;
  std::stable_sort(names.begin(), names.end(), [&table](const auto* a, const auto* b) {
    return removalRank(*a, table) < removalRank(*b, table);
  });
  for (const std::string* relative : names) {
    const FileText& file = texts_.at(*relative);
    FileChange change;
    change.relative = *relative;
    change.path = file.path;
    change.before = file.before;
    change.removed = file.removed;
    change.after = file.removed ? std::string() : file.after();
    // A file that was read but lost nothing gives no change. A removed file always gives one, even
    // when it was empty and its bytes before and after are equal.
    if (change.removed || change.after != change.before) plan_.changes.push_back(std::move(change));
  }
}

// A file whose read failed would be listed here too, so unread() has to be looked at first.
std::map<std::string, std::string> Removal::cutStockFiles() const {
  std::map<std::string, std::string> files;
  for (const auto& [relative, file] : texts_) {
    if (!inOwnFolder(relative)) files.emplace(relative, file.after());
  }
  return files;
}

}  // namespace

Plan planRemoval(disk::Disk& disk, const fs::path& scripts, const std::vector<std::string>& words,
                 bool dryRun) {
  Plan plan;
  // The names of the sets that the words may name are looked for in the
  // inventory's own pass, for the check that none is left.
  const auto named = [&words](const SetOnServer& set) {
    // Wider than setNamed on purpose of the search: all up to the first colon is dropped, so
    // "metal:Fire" also matches a wood set named Fire. The extra names do no harm, as the check
    // tells hits for chosen sets and passes over the rest.
    return std::any_of(words.begin(), words.end(), [&set](const std::string& word) {
      const std::size_t colon = word.find(':');
      return equalsIgnoringCase(colon == std::string::npos ? word : word.substr(colon + 1),
                                set.word);
    });
  };
  const std::optional<Inventory> inventory = readInventory(disk, scripts, plan.problems, named);
  if (!inventory) return plan;
  Removal removal(disk, scripts, *inventory, dryRun, plan);
  removal.choose(words);
  if (!plan.problems.empty()) return plan;
  removal.cutAll();
  if (!plan.problems.empty()) return plan;
  // Comes after the cuts and before the changes, so that a set still named elsewhere is refused
  // with no change listed.
  removal.check();
  if (!plan.problems.empty()) return plan;
  removal.addChanges();
  return plan;
}

std::optional<std::map<std::string, std::string>> withoutOwnLines(
    disk::Disk& disk, const fs::path& scripts, std::vector<std::string>& problems) {
  // Takes the summary and the refusals of the cutting, and is dropped on return. Reading faults
  // reach the caller through unread() instead.
  Plan plan;
  const std::optional<Inventory> inventory = readInventory(disk, scripts, problems);
  if (!inventory) return std::nullopt;
  Removal removal(disk, scripts, *inventory, false, plan);
  removal.chooseAll();
  removal.cutAll();
  // The other refusals of a removal are no faults here: what it would not
  // cut stays in the file.
  if (!removal.unread().empty()) {
    problems.insert(problems.end(), removal.unread().begin(), removal.unread().end());
    return std::nullopt;
  }
  return removal.cutStockFiles();
}

}  // namespace tinkery::serverscripts
