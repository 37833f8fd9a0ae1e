#include "serverscripts/load_order.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <system_error>

#include "serverscripts/files.h"

namespace tinkery::serverscripts {

namespace {

std::string normalizedEntry(std::string_view text) {
  std::string path(text);
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.rfind("./", 0) == 0) path.erase(0, 2);
  return path;
}

// The [RESOURCES] line of `bytes`, if it has one.
std::optional<Line> resourcesLineOf(std::string_view bytes) {
  std::optional<Line> found;
  walkLines(bytes, 0, 1, [&found](const TextLine& line) {
    if (!opensSection(line.text) ||
        !equalsIgnoringCase(parseSectionLine(line.text).kind, "RESOURCES")) {
      return true;
    }
    found = line.at;
    return false;
  });
  return found;
}

// The list's lines: those after the [RESOURCES] line up to the next
// section line, each without its comment and the spaces around it.
std::vector<ListEntry> entriesOf(std::string_view bytes, Line resourcesLine) {
  std::vector<ListEntry> entries;
  const std::size_t number =
      2 +
      static_cast<std::size_t>(std::count(
          bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(resourcesLine.begin), '\n'));
  walkLines(bytes, resourcesLine.end, number, [&entries](const TextLine& line) {
    if (opensSection(line.text)) return false;
    std::string_view s = line.text;
    const std::size_t comment = s.find("//");
    if (comment != std::string_view::npos) s = s.substr(0, comment);
    while (!s.empty() && isBlank(s.substr(0, 1))) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.substr(s.size() - 1))) s.remove_suffix(1);
    if (!s.empty()) entries.push_back({normalizedEntry(s), line.number});
    return true;
  });
  return entries;
}

}  // namespace

std::optional<Table> readTable(disk::Disk& disk, const fs::path& scripts,
                               const std::vector<fs::path>& top,
                               std::vector<std::string>& problems) {
  std::optional<Table> table;
  std::vector<std::string> tables;
  for (const fs::path& name : top) {
    std::string bytes;
    std::string reason;
    if (!readWholeFile(disk, scripts / name, bytes, reason)) {
      problems.push_back("cannot read " + relativeText(name) + ": " + reason);
      return std::nullopt;
    }
    const std::optional<Line> line = resourcesLineOf(bytes);
    if (!line) continue;
    tables.push_back(relativeText(name));
    if (!table) table = Table{relativeText(name), std::move(bytes), *line, {}};
  }
  if (tables.empty()) {
    problems.push_back("no script at the top of " + scripts.string() +
                       " has a [RESOURCES] section, so the files the server loads are not known");
    return std::nullopt;
  }
  if (tables.size() > 1) {
    problems.push_back("more than one script at the top of " + scripts.string() +
                       " has a [RESOURCES] section: " + joined(tables, ", "));
    return std::nullopt;
  }
  table->entries = entriesOf(table->bytes, table->resourcesLine);
  return table;
}

std::optional<std::vector<LoadedFile>> loadOrder(disk::Disk& disk, const fs::path& scripts,
                                                 const std::vector<fs::path>& top,
                                                 const std::vector<ListEntry>& entries,
                                                 std::vector<std::string>& problems) {
  std::vector<LoadedFile> loaded;
  std::set<std::string> names;
  auto load = [&](const std::string& relative, int entry) {
    const fs::path path = scripts / fs::path(relative);
    if (!names.insert(lowered(path.filename().string())).second) return;
    loaded.push_back({relative, path, entry});
  };
  for (const fs::path& name : top) load(relativeText(name), -1);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& path = entries[i].path;
    const int entry = static_cast<int>(i);
    if (!path.empty() && path.back() == '/') {
      // A listed folder that is not there loads nothing, as on the server.
      std::vector<fs::path> inFolder;
      const std::error_code error = scriptsIn(disk, scripts / fs::path(path), inFolder);
      if (error && !isNoFolder(error)) {
        problems.push_back("cannot list " + path +
                           ", which the table script lists: " + error.message());
        return std::nullopt;
      }
      for (const fs::path& name : inFolder) {
        load(path + relativeText(name), entry);
      }
      continue;
    }
    std::string reason;
    if (isFile(disk, scripts / fs::path(path), reason)) {
      load(path, entry);
    } else if (reason.empty() && isFile(disk, scripts / fs::path(path + ".scp"), reason)) {
      load(path + ".scp", entry);
    }
    if (!reason.empty()) {
      problems.push_back("cannot read " + path + ", which the table script lists: " + reason);
      return std::nullopt;
    }
  }
  return loaded;
}

}  // namespace tinkery::serverscripts
