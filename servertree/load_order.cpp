#include "servertree/load_order.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "servertree/files.h"

namespace tinkery::serverscripts {

namespace {

std::string normalizedEntry(std::string_view text) {
  std::string path(text);
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.rfind("./", 0) == 0) path.erase(0, 2);
  return path;
}

// The list's lines: those after the [RESOURCES] line up to the next
// section line, each without its comment and the spaces around it.
std::vector<ListEntry> entriesOf(std::string_view bytes, ResourcesLine resourcesLine) {
  std::vector<ListEntry> entries;
  const std::size_t number = resourcesLine.number + 1;  // of the list's first line
  walkLines(bytes, resourcesLine.at.end, number, [&entries](const TextLine& line) {
    if (opensSection(line.text)) return false;
    const std::string_view s = trimmed(line.text.substr(0, line.text.find("//")));
    if (!s.empty()) entries.push_back({normalizedEntry(s), line.number});
    return true;
  });
  return entries;
}

// A path of a list line as the folders' listings spell it. On a file
// system that ignores case, "Core/RegionTypes.SCP" opens core/regiontypes.scp,
// and what the tool writes beside it (its .orig copy) and tells of it takes
// the name found on disk. Each folder is listed once, and each folder of
// the list spelled once: a list of nested folders costs one step a line,
// however deep they go.
class Spelling {
 public:
  Spelling(disk::Disk& disk, const fs::path& scripts) : disk_(disk), scripts_(scripts) {}

  // `relative` (UTF-8, '/' between names) with each name that is not in its
  // folder as written taken as the listing gives it, where a name of the
  // folder that differs only in the case of A-Z is the same file ('/'
  // between names, a folder's with its '/'). A path that leaves the scripts
  // folder, and a name whose folder cannot be listed, stay as written.
  std::string of(std::string_view relative) {
    if (leavesScripts(relative)) return std::string(relative);
    // From the deepest folder of `relative` spelled before.
    std::string spelled;
    std::size_t from = 0;
    for (std::size_t end = relative.size(); end > 0;) {
      const std::size_t slash = relative.rfind('/', end - 1);
      if (slash == std::string_view::npos) break;
      const auto known = folders_.find(relative.substr(0, slash + 1));
      if (known != folders_.end()) {
        spelled = known->second;
        from = slash + 1;
        break;
      }
      end = slash;
    }
    while (from < relative.size()) {
      const std::size_t slash = relative.find('/', from);
      const std::string_view name = relative.substr(from, slash - from);
      spelled += onDisk(spelled, name);
      if (slash == std::string_view::npos) break;
      spelled += '/';
      folders_.emplace(relative.substr(0, slash + 1), spelled);
      from = slash + 1;
    }
    return spelled;
  }

  // Takes `names` as the listing of the folder `folder` (spelled) when it
  // has none yet: a list of nested folders then lists each folder once.
  void listed(const std::string& folder, std::vector<std::string> names) {
    const auto [at, added] = listed_.try_emplace(folder);
    if (added) {
      at->second.insert(std::make_move_iterator(names.begin()),
                        std::make_move_iterator(names.end()));
    }
  }

 private:
  // The name `name` of the folder `folder` (spelled, '/' after each name)
  // as its listing gives it.
  std::string onDisk(const std::string& folder, std::string_view name) {
    std::string written(name);
    if (name.empty() || name == "." || name == "..") return written;
    const std::set<std::string, std::less<>>& names = listing(folder);
    if (names.count(name) != 0) return written;
    const fs::path at = joinedPath(scripts_, folder);
    const disk::Rooted path = disk::rootedOf(at, name);
    const disk::Result<disk::Status> wanted = disk_.status(path.root, path.path, false);
    if (!wanted || wanted->kind == disk::Kind::missing) return written;
    for (const std::string& text : names) {
      if (!equalsIgnoringCase(text, name)) continue;
      const disk::Rooted other = disk::rootedOf(at, text);
      const disk::Result<disk::Status> status = disk_.status(other.root, other.path, false);
      if (status && status->kind == wanted->kind && status->identity == wanted->identity) {
        return text;
      }
    }
    return written;
  }

  // The names of the folder `folder` (spelled) as UTF-8 text; none when it
  // cannot be listed.
  const std::set<std::string, std::less<>>& listing(const std::string& folder) {
    const auto [at, added] = listed_.try_emplace(folder);
    if (!added) return at->second;
    const disk::Rooted folderAt = disk::rootedOf(scripts_, folder);
    if (const disk::Result<std::vector<disk::Entry>> entries =
            disk_.list(folderAt.root, folderAt.path)) {
      for (const disk::Entry& entry : *entries) at->second.insert(utf8Of(entry.name));
    }
    return at->second;
  }

  disk::Disk& disk_;
  const fs::path& scripts_;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  // By the folder as written, the folder as spelled ('/' after each name).
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> folders_;
  std::unordered_map<std::string, std::set<std::string, std::less<>>> listed_;
};

}  // namespace

std::optional<ResourcesLine> resourcesLineOf(std::string_view bytes) {
  std::optional<ResourcesLine> found;
  walkScript(bytes, [&found](const ScriptLine& line) {
    if (!line.opensSection || !equalsIgnoringCase(line.section.kind, "RESOURCES")) return true;
    found = ResourcesLine{line.at, line.number};
    return false;
  });
  return found;
}

std::optional<Table> readTable(disk::Disk& disk, const fs::path& scripts,
                               const std::vector<fs::path>& top,
                               std::vector<std::string>& problems) {
  std::optional<Table> table;
  std::vector<std::string> tables;
  for (const fs::path& name : top) {
    std::string bytes;
    const std::string relative = relativeText(name);
    if (disk::Problem problem =
            readScriptFile(disk, disk::rootedOf(scripts, relative), relative, bytes)) {
      problems.push_back(std::move(problem.words));
      return std::nullopt;
    }
    const std::optional<ResourcesLine> line = resourcesLineOf(bytes);
    if (!line) continue;
    tables.push_back(relative);
    if (!table) table = Table{relative, name, std::move(bytes), *line, {}};
  }
  if (tables.empty()) {
    problems.push_back("no script at the top of " + shownOf(scripts) +
                       " has a [RESOURCES] section, so the files the server loads are not known");
    return std::nullopt;
  }
  if (tables.size() > 1) {
    problems.push_back("more than one script at the top of " + shownOf(scripts) +
                       " has a [RESOURCES] section: " + joined(tables, ", "));
    return std::nullopt;
  }
  table->entries = entriesOf(table->bytes, table->resourcesLine);
  // A name becomes a path only as UTF-8 text: on Windows other bytes name
  // no file, and converting them would fail.
  bool named = true;
  for (const ListEntry& entry : table->entries) {
    const std::string at = table->relative + ":" + std::to_string(entry.lineNumber);
    if (!isUtf8(entry.path)) {
      problems.push_back(at + ": the name " + shownBytes(entry.path) + " is not UTF-8 text; save " +
                         table->relative + " as UTF-8");
      named = false;
    } else if (entry.path.find('\0') != std::string::npos) {
      problems.push_back(at + ": the name " + shownBytes(entry.path) +
                         " holds a NUL byte, which no file name can hold");
      named = false;
    }
  }
  if (!named) return std::nullopt;
  return table;
}

bool holdsTableScript(disk::Disk& disk, const fs::path& folder) {
  const disk::Result<std::vector<fs::path>> top =
      scriptsIn(disk, {folder, {}}, "list", utf8Of(folder));
  if (!top) return false;
  return std::any_of(top->begin(), top->end(), [&](const fs::path& name) {
    std::string bytes;
    const std::string relative = relativeText(name);
    return !readScriptFile(disk, disk::rootedOf(folder, relative), relative, bytes) &&
           resourcesLineOf(bytes).has_value();
  });
}

std::optional<std::vector<LoadedFile>> loadOrder(disk::Disk& disk, const fs::path& scripts,
                                                 const Table& table,
                                                 const std::vector<fs::path>& top,
                                                 std::vector<std::string>& problems,
                                                 Listings* listings) {
  std::vector<LoadedFile> loaded;
  std::set<std::string> names;
  auto load = [&](std::string relative, int entry) {
    if (!names.insert(lowered(lastNameOf(relative))).second) return;
    loaded.push_back({std::move(relative), entry});
  };
  load(table.relative, kTableEntry);
  // The folders are reached below the full path, as the scan reads their
  // files: a folder one listed is where the other starts.
  const fs::path root = disk.fullPath(scripts);
  Spelling spelling(disk, root);
  const std::vector<ListEntry>& entries = table.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& path = entries[i].path;
    const int entry = static_cast<int>(i);
    if (!path.empty() && path.back() == '/') {
      std::vector<std::string> every;
      const disk::Result<std::vector<fs::path>> listed =
          scriptsBelow(disk, root, path, every, listings);
      if (!listed) {
        problems.push_back(listed.problem().words);
        return std::nullopt;
      }
      const std::string folder = spelling.of(path);
      for (const fs::path& name : *listed) load(folder + relativeText(name), entry);
      spelling.listed(folder, std::move(every));
      continue;
    }
    disk::Result<PathKind> kind = kindOf(disk, disk::rootedOf(root, path), path);
    if (kind && *kind == PathKind::file) {
      load(spelling.of(path), entry);
      continue;
    }
    // A list line may leave out the extension; a failure is told as the line names it.
    if (kind) kind = kindOf(disk, disk::rootedOf(root, path + ".scp"), path);
    if (!kind) {
      problems.push_back(kind.problem().words);
      return std::nullopt;
    }
    if (*kind == PathKind::file) load(spelling.of(path + ".scp"), entry);
  }
  for (const fs::path& name : top) load(relativeText(name), static_cast<int>(entries.size()));
  return loaded;
}

// Only the first name can hold a root, so only it becomes a path; the
// rest is read as text, so that a deep path costs no more than its length.
bool leavesScripts(std::string_view relative) {
  const fs::path first = pathOfUtf8(relative.substr(0, relative.find_first_of(kPathSeparators, 1)));
  if (first.has_root_name() || first.has_root_directory()) return true;
  if (relative.find("..") == std::string_view::npos) return false;
  // As lexically_normal() reads it: a ".." beyond the names before it.
  std::ptrdiff_t depth = 0;
  while (!relative.empty()) {
    const std::size_t separator = relative.find_first_of(kPathSeparators);
    const std::string_view name = relative.substr(0, separator);
    if (name == "..") {
      if (--depth < 0) return true;
    } else if (!name.empty() && name != ".") {
      ++depth;
    }
    if (separator == std::string_view::npos) break;
    relative.remove_prefix(separator + 1);
  }
  return false;
}

}  // namespace tinkery::serverscripts
