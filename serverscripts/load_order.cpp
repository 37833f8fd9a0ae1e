#include "serverscripts/load_order.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "serverscripts/files.h"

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
// the name found on disk. Each folder is listed once.
class Spelling {
 public:
  Spelling(disk::Disk& disk, const fs::path& scripts) : disk_(disk), scripts_(scripts) {}

  struct Found {
    std::string relative;  // '/' between names, a folder's with its '/'
    fs::path path;
  };

  // `relative` (UTF-8, '/' between names) with each name that is not in its
  // folder as written taken as the listing gives it, where a name of the
  // folder that differs only in the case of A-Z is the same file. A path
  // that leaves the scripts folder, and a name whose folder cannot be
  // listed, stay as written.
  Found of(std::string_view relative) {
    if (leavesScripts(relative)) return {std::string(relative), joinedPath(scripts_, relative)};
    Found found{"", scripts_};
    while (!relative.empty()) {
      const std::size_t slash = relative.find('/');
      const std::string_view name = relative.substr(0, slash);
      const fs::path folder = found.path;
      found.path /= onDisk(folder, name);
      found.relative += relativeText(found.path.filename());
      if (slash == std::string_view::npos) break;
      found.relative += '/';
      relative.remove_prefix(slash + 1);
    }
    return found;
  }

 private:
  // The name `name` of `folder` as its listing gives it.
  fs::path onDisk(const fs::path& folder, std::string_view name) {
    fs::path written = pathOfUtf8(name);
    if (name.empty() || name == "." || name == "..") return written;
    const std::map<std::string, fs::path>& names = listing(folder);
    if (names.count(std::string(name)) != 0) return written;
    disk::Status wanted;
    if (disk_.status(folder / written, false, wanted) || wanted.kind == disk::Kind::missing) {
      return written;
    }
    for (const auto& [text, entry] : names) {
      disk::Status status;
      if (equalsIgnoringCase(text, name) && !disk_.status(folder / entry, false, status) &&
          status.kind == wanted.kind && status.identity == wanted.identity) {
        return entry;
      }
    }
    return written;
  }

  // The names of `folder` by their UTF-8 text; none when it cannot be listed.
  const std::map<std::string, fs::path>& listing(const fs::path& folder) {
    const auto [at, added] = listed_.try_emplace(folder.native());
    if (!added) return at->second;
    std::vector<disk::Entry> entries;
    if (!disk_.list(folder, entries)) {
      for (disk::Entry& entry : entries) {
        at->second.emplace(utf8Of(entry.name), std::move(entry.name));
      }
    }
    return at->second;
  }

  disk::Disk& disk_;
  const fs::path& scripts_;
  std::map<fs::path::string_type, std::map<std::string, fs::path>> listed_;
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
    std::string problem;
    if (!readScriptFile(disk, scripts / name, relativeText(name), bytes, problem)) {
      problems.push_back(std::move(problem));
      return std::nullopt;
    }
    const std::optional<ResourcesLine> line = resourcesLineOf(bytes);
    if (!line) continue;
    tables.push_back(relativeText(name));
    if (!table) table = Table{relativeText(name), name, std::move(bytes), *line, {}};
  }
  if (tables.empty()) {
    problems.push_back("no script at the top of " + utf8Of(scripts) +
                       " has a [RESOURCES] section, so the files the server loads are not known");
    return std::nullopt;
  }
  if (tables.size() > 1) {
    problems.push_back("more than one script at the top of " + utf8Of(scripts) +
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

std::optional<std::vector<LoadedFile>> loadOrder(disk::Disk& disk, const fs::path& scripts,
                                                 const Table& table,
                                                 const std::vector<fs::path>& top,
                                                 std::vector<std::string>& problems) {
  std::vector<LoadedFile> loaded;
  std::set<std::string> names;
  auto load = [&](std::string relative, fs::path path, int entry) {
    if (!names.insert(lowered(utf8Of(path.filename()))).second) return;
    loaded.push_back({std::move(relative), std::move(path), entry});
  };
  load(table.relative, scripts / table.name, kTableEntry);
  Spelling spelling(disk, scripts);
  const std::vector<ListEntry>& entries = table.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& path = entries[i].path;
    const int entry = static_cast<int>(i);
    const fs::path full = joinedPath(scripts, path);
    if (!path.empty() && path.back() == '/') {
      std::string reason;
      const std::optional<std::vector<fs::path>> listed = scriptsIn(disk, full, reason);
      if (!listed) {
        std::string problem = "cannot list " + path;
        problem += ": " + reason;
        problems.push_back(std::move(problem));
        return std::nullopt;
      }
      const Spelling::Found folder = spelling.of(path);
      for (const fs::path& name : *listed) {
        load(folder.relative + relativeText(name), folder.path / name, entry);
      }
      continue;
    }
    std::string reason;
    const fs::path withExtension = joinedPath(scripts, path + ".scp");
    if (kindOf(disk, full, reason) == PathKind::file) {
      Spelling::Found file = spelling.of(path);
      load(std::move(file.relative), std::move(file.path), entry);
    } else if (reason.empty() && kindOf(disk, withExtension, reason) == PathKind::file) {
      Spelling::Found file = spelling.of(path + ".scp");
      load(std::move(file.relative), std::move(file.path), entry);
    }
    if (!reason.empty()) {
      std::string problem = "cannot read " + path;
      problem += ": " + reason;
      problems.push_back(std::move(problem));
      return std::nullopt;
    }
  }
  for (const fs::path& name : top) {
    load(relativeText(name), scripts / name, static_cast<int>(entries.size()));
  }
  return loaded;
}

fs::path pathOf(const std::vector<LoadedFile>& files, const fs::path& scripts,
                const std::string& relative) {
  for (const LoadedFile& file : files) {
    if (file.relative == relative) return file.path;
  }
  return joinedPath(scripts, relative);
}

bool leavesScripts(std::string_view relative) {
  const fs::path path = pathOfUtf8(relative);
  if (path.has_root_name() || path.has_root_directory()) return true;
  const fs::path normal = path.lexically_normal();
  return !normal.empty() && *normal.begin() == "..";
}

}  // namespace tinkery::serverscripts
