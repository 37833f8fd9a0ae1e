// The set folder: one tinkery run's files, read and checked to be one whole
// set, then put together as the file tinkery-add writes for the set.
#include <algorithm>
#include <system_error>

#include "bowcraft/bowcraft.h"
#include "script/identifier.h"
#include "serversets/older_form.h"
#include "serversets/serversets.h"
#include "serversets/set_files.h"
#include "servertree/files.h"
#include "servertree/load_order.h"
#include "servertree/script_text.h"
#include "smithing/smithing.h"

namespace tinkery::serverscripts {

namespace {

// Whether a line of `bytes` ends in LF alone, as a copy that converted the
// line ends leaves it.
bool hasLfAlone(std::string_view bytes) {
  for (std::size_t at = bytes.find('\n'); at != std::string_view::npos;
       at = bytes.find('\n', at + 1)) {
    if (at == 0 || bytes[at - 1] != '\r') return true;
  }
  return false;
}

// The set's files that are there, read and cut at their sections; nothing,
// and why in `problems`, when one cannot be read or is no file tinkery wrote.
std::optional<std::vector<SetFile>> readFiles(disk::Disk& disk, const fs::path& folder,
                                              const std::string& shown,
                                              std::vector<std::string>& problems) {
  std::vector<SetFile> files;
  for (std::string_view name : setFileNames()) {
    SetFile file;
    file.place = shownBelow(shown, name);
    const disk::Rooted at = disk::rootedOf(folder, name);
    const disk::Result<disk::Status> status = disk.status(at.root, at.path, false);
    if (!status) {
      problems.push_back(disk::cannot("read", file.place, status.error()));
      return std::nullopt;
    }
    if (status->kind == disk::Kind::missing) continue;
    if (const disk::Problem problem = readWholeFile(disk, at, file.place, file.bytes)) {
      problems.push_back(problem.words);
      return std::nullopt;
    }
    const std::string_view bytes = file.bytes;
    file.rule = ruleFor(name, bytes.empty() ? bytes : bytes.substr(0, lineAt(bytes, 0).textEnd));
    if (file.rule == nullptr) {
      problems.push_back(noRuleReason(file.place, bytes));
      return std::nullopt;
    }
    if (hasLfAlone(bytes)) {
      problems.push_back(
          file.place +
          ": its lines end in LF, not CR LF as tinkery writes them (was it converted on copying?)");
      return std::nullopt;
    }
    file.sections = sectionsOf(file);
    files.push_back(std::move(file));
  }
  if (files.empty()) {
    problems.push_back(shown +
                       " is not a set folder: it holds none of the files that tinkery writes");
    return std::nullopt;
  }
  return files;
}

// One kind, one word: anything else is a run over another run.
bool oneSet(std::vector<SetFile>& files, Set& set, std::vector<std::string>& problems) {
  const SetFile& first = files.front();
  for (const SetFile& file : files) {
    if (file.rule->kind == first.rule->kind) continue;
    problems.push_back(file.place + " is part of a " + std::string(kindName(file.rule->kind)) +
                       " set, but " + first.place + " of a " +
                       std::string(kindName(first.rule->kind)) +
                       " set: the folder holds parts of two sets");
    return false;
  }
  set.kind = first.rule->kind;
  for (SetFile& file : files) {
    const std::optional<std::string> word = wordOf(file);
    if (!word) {
      problems.push_back(file.place + " is cut: it does not hold the blocks of a " +
                         std::string(kindName(set.kind)) + " set");
      return false;
    }
    file.word = *word;
  }
  for (const SetFile& file : files) {
    if (file.word == first.word) continue;
    problems.push_back(file.place + " is part of the " + std::string(kindName(set.kind)) + " set " +
                       file.word + ", but " + first.place + " of the set " + first.word +
                       ": the folder holds parts of two sets");
    return false;
  }
  set.word = first.word;
  return true;
}

const SetFile* fileNamed(const std::vector<SetFile>& files, std::string_view name) {
  for (const SetFile& file : files) {
    if (file.rule->fileName == name) return &file;
  }
  return nullptr;
}

// Which files the set must have, and each of them whole: a metal set has
// its weapons when its menu file has the weapon menus.
bool wholeSet(const std::vector<SetFile>& files, Set& set, std::vector<std::string>& problems) {
  const SetFile* menus = fileNamed(files, smithing::kSkillMenuFile);
  if (menus != nullptr && set.kind == SetKind::metal) {
    set.weapons = hasWeaponMenus(*menus);
    const SetFile* weapons = fileNamed(files, smithing::kWeaponsFile);
    if (weapons != nullptr && !set.weapons) {
      problems.push_back(weapons->place + " is left from another run: " + menus->place +
                         " has no weapon menus, so the folder holds parts of two sets");
      return false;
    }
  }
  for (const FileRule& rule : fileRules()) {
    if (rule.kind != set.kind || fileNamed(files, rule.fileName) != nullptr) continue;
    const bool weaponsLeftOut =
        rule.fileName == smithing::kWeaponsFile && set.kind == SetKind::metal && !set.weapons;
    if (weaponsLeftOut) continue;
    problems.push_back(shownBelow(set.folder, rule.fileName) + " is missing: the " + set.title() +
                       " has it");
    return false;
  }
  for (const SetFile& file : files) {
    const std::string reason = cutReason(file, set.weapons);
    if (reason.empty()) continue;
    problems.push_back(file.place + " is cut: " + reason);
    return false;
  }
  return true;
}

// Whether an entry that opens `target` links two shared menus: one entry
// that every set of a kind shares.
bool isSharedLink(std::string_view target) {
  return target == lowered(smithing::kColoredWeaponsMenu) ||
         target == lowered(bowcraft::kColoredBowsMenu);
}

// A shared link's ON= line without the set's word, which tinkery puts
// before the label: "ON=i_sword_viking Fire Colored Weapons" becomes
// "ON=i_sword_viking Colored Weapons". The entry stays when the set goes,
// for the other sets of its kind.
std::string sharedLinkLine(std::string_view line, std::string_view word) {
  const std::size_t item = line.find(' ');
  std::string own(" ");
  own.append(word).append(" ");
  if (item == std::string_view::npos || line.substr(item, own.size()) != own) {
    return std::string(line);
  }
  return std::string(line.substr(0, item + 1)).append(line.substr(item + own.size()));
}

// A shared menu block of the set as tinkery-add writes it: tinkery's
// bytes, a shared link's label without the set's word.
SharedMenu sharedMenuOf(std::string_view bytes, const SectionAt& section, std::string_view word) {
  SharedMenu menu{std::string(section.name), "", {}};
  std::vector<std::string> pending;  // the lines of the entry being read
  std::optional<Line> opened;        // the ON= line of that entry
  std::vector<std::pair<Line, std::string>> relabeled;
  auto finish = [&] {
    while (!pending.empty() && isBlank(pending.back())) pending.pop_back();
    if (pending.empty()) return;
    MenuEntry entry{pending, ""};
    for (const std::string& line : pending) {
      if (auto value = keyValue(line, "SKILLMENU")) entry.target = lowered(*value);
      if (auto value = keyValue(line, "MAKEITEM")) entry.target = lowered(*value);
    }
    if (isSharedLink(entry.target)) {
      entry.lines.front() = sharedLinkLine(entry.lines.front(), word);
      relabeled.emplace_back(*opened, entry.lines.front());
    }
    menu.entries.push_back(std::move(entry));
    pending.clear();
  };
  bool inEntry = false;
  walkLines(bytes.substr(0, section.end), section.begin, 1, [&](const TextLine& line) {
    if (keyValue(line.text, "ON")) {
      finish();
      inEntry = true;
      opened = line.at;
    }
    if (inEntry) pending.emplace_back(line.text);
    return true;
  });
  finish();
  std::size_t kept = section.begin;
  for (const auto& [line, text] : relabeled) {
    menu.bytes.append(bytes.substr(kept, line.begin - kept)).append(text);
    kept = line.textEnd;
  }
  menu.bytes.append(bytes.substr(kept, section.end - kept));
  return menu;
}

// The identifiers a section defines, each once in the set: its name, and
// its DEFNAME= values.
void addDefinitions(const SetFile& file, const SectionAt& section, std::vector<std::string>& seen,
                    Set& set) {
  const std::string_view bytes = file.bytes;
  walkLines(bytes.substr(0, section.end), section.begin, section.lineNumber,
            [&](const TextLine& line) {
              std::string_view identifier;
              if (line.at.begin == section.begin) {
                identifier = section.name;
              } else if (auto value = keyValue(line.text, "DEFNAME")) {
                identifier = *value;
              }
              if (identifier.empty()) return true;
              std::string key = lowered(identifier);
              if (std::find(seen.begin(), seen.end(), key) != seen.end()) return true;
              seen.push_back(std::move(key));
              set.definitions.push_back(
                  {std::string(identifier), file.place + ":" + std::to_string(line.number)});
              return true;
            });
}

// The set's file: every block in the set's order, the shared menus taken
// out, and what the blocks define.
void putTogether(const std::vector<SetFile>& files, Set& set) {
  set.ownContent = ownHeaderLine(std::string(kOwnHeaderFor) + set.title() +
                                 ": replaced whole when the set is added again");
  std::vector<std::string> seen;
  for (const FileRule& rule : fileRules()) {
    if (rule.kind != set.kind) continue;
    const SetFile* file = fileNamed(files, rule.fileName);
    if (file == nullptr) continue;
    const std::string_view bytes = file->bytes;
    std::size_t kept = 0;
    for (const SectionAt& section : file->sections) {
      if (isSharedMenu(set.kind, section.name) && equalsIgnoringCase(section.kind, "SKILLMENU")) {
        set.ownContent += bytes.substr(kept, section.begin - kept);
        kept = section.end;
        set.sharedMenus.push_back(sharedMenuOf(bytes, section, set.word));
        continue;
      }
      addDefinitions(*file, section, seen, set);
    }
    set.ownContent += bytes.substr(kept);
  }
}

}  // namespace

std::string ownHeaderLine(std::string_view rest) {
  return std::string(kOwnHeaderStart) + " Written by tinkery-add " + std::string(kVersion) +
         std::string(rest) + "\r\n";
}

std::string_view kindName(SetKind kind) { return kind == SetKind::metal ? "metal" : "wood"; }

std::string setTitle(SetKind kind, std::string_view word) {
  return std::string(kindName(kind)) + " set " + std::string(word);
}

std::string ownFileNameOf(SetKind kind, std::string_view word) {
  return std::string(kOwnFilePrefix) + std::string(kindName(kind)) + "_" + lowered(word) +
         std::string(kOwnFileSuffix);
}

std::string Set::regionResource() const { return smithing::regionResourceId(word); }

bool holdsSetFile(disk::Disk& disk, const fs::path& folder) {
  const std::vector<std::string_view> names = setFileNames();
  return std::any_of(names.begin(), names.end(), [&](std::string_view name) {
    std::string bytes;
    const disk::Rooted at = disk::rootedOf(folder, name);
    const disk::Result<disk::Status> status = disk.status(at.root, at.path, false);
    if (!status || status->kind == disk::Kind::missing || readWholeFile(disk, at, name, bytes) ||
        bytes.empty()) {
      return false;
    }
    return ruleFor(name, std::string_view(bytes).substr(0, lineAt(bytes, 0).textEnd)) != nullptr;
  });
}

std::string swappedFolders(disk::Disk& disk, const fs::path& scripts, const std::string& given,
                           const std::vector<std::string>& setFolders) {
  const auto table = std::find_if(setFolders.begin(), setFolders.end(), [&](const std::string& f) {
    return holdsTableScript(disk, argumentPath(f));
  });
  if (table == setFolders.end() || holdsTableScript(disk, scripts) ||
      !holdsSetFile(disk, scripts)) {
    return "";
  }
  std::vector<std::string> sets{shownFolder(given)};
  for (const std::string& folder : setFolders) {
    if (&folder != &*table) sets.push_back(shownFolder(folder));
  }
  const std::string tableFolder = shownFolder(*table);
  return "the scripts folder comes first: " + sets.front() + " holds a set and " + tableFolder +
         " the [RESOURCES] table, so give " + tableFolder + " first, then " + joined(sets, ", ");
}

std::optional<Set> readSetFolder(disk::Disk& disk, const fs::path& folder, const std::string& given,
                                 std::vector<std::string>& problems) {
  const std::string shown = shownFolder(given);
  if (const disk::Problem problem = notAFolder(disk, {folder, {}}, "read set folder", shown)) {
    problems.push_back(problem.words);
    return std::nullopt;
  }
  std::optional<std::vector<SetFile>> files = readFiles(disk, folder, shown, problems);
  if (!files) return std::nullopt;
  Set set;
  set.folder = shown;
  if (!oneSet(*files, set, problems) || !wholeSet(*files, set, problems)) return std::nullopt;
  if (!script::isIdentifier(set.word)) {
    problems.push_back(files->front().place + ": the material word '" + set.word +
                       "' cannot stand in an identifier (ASCII letters, digits and _ only)");
    return std::nullopt;
  }
  for (SetFile& file : *files) {
    // Read before the older form is mended, at the lines as they stand.
    for (NumberLine& line : numberLinesOf(file)) set.numbers.push_back(std::move(line));
    for (std::string& range : mendRanges(file)) set.mendedRanges.push_back(std::move(range));
  }
  putTogether(*files, set);
  return set;
}

}  // namespace tinkery::serverscripts
