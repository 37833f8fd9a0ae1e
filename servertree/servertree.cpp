#include "servertree/servertree.h"

#include <algorithm>

#include "names/names.h"
#include "servertree/files.h"
#include "servertree/script_text.h"

namespace tinkery::serverscripts {

std::map<std::string, std::string> identifiersOf(std::string_view text) {
  std::map<std::string, std::string> found;
  walkScript(text, [&found](const ScriptLine& line) {
    if (line.inComment) return true;
    if (line.opensSection) {
      if (!line.section.name.empty()) found.emplace(lowered(line.section.name), line.section.name);
    } else if (auto value = keyValue(line.text, "DEFNAME")) {
      found.emplace(lowered(firstWord(*value)), firstWord(*value));
    }
    return true;
  });
  return found;
}

namespace {

// `files`, the files the server loads, named as the run names them, then
// those of `names`, the tool's folder as listed, that it does not load yet.
std::vector<LoadedFile> withOwnFiles(std::vector<LoadedFile> files,
                                     const std::vector<fs::path>& names) {
  // Where Windows finds the folder in another case ("TINKERY/"), the list
  // line and the listing spell it so; the run names it as its own.
  for (LoadedFile& file : files) file.relative = ownSpelled(std::move(file.relative));
  for (const fs::path& name : names) {
    const std::string relative = ownRelative(relativeText(name));
    if (std::none_of(files.begin(), files.end(),
                     [&relative](const LoadedFile& f) { return f.relative == relative; })) {
      // Not listed yet: its rank is that of the tool's folder.
      files.push_back({relative, kTableEntry});
    }
  }
  return files;
}

}  // namespace

std::optional<std::vector<LoadedFile>> filesToScan(disk::Disk& disk, const fs::path& scripts,
                                                   const Table& table,
                                                   const std::vector<fs::path>& top,
                                                   std::vector<std::string>& problems,
                                                   Listings* listings) {
  std::optional<std::vector<LoadedFile>> files =
      loadOrder(disk, scripts, table, top, problems, listings);
  if (!files) return std::nullopt;
  const disk::Result<std::vector<fs::path>> names =
      scriptsIn(disk, disk::rootedOf(scripts, kOwnFolder), "list", kOwnListLine);
  if (!names) {
    problems.push_back(names.problem().words);
    return std::nullopt;
  }
  return withOwnFiles(std::move(*files), *names);
}

std::optional<std::vector<LoadedFile>> filesToScan(disk::Disk& disk, const fs::path& scripts,
                                                   const Table& table,
                                                   const std::vector<fs::path>& top,
                                                   const std::vector<fs::path>& own,
                                                   std::vector<std::string>& problems) {
  std::optional<std::vector<LoadedFile>> files = loadOrder(disk, scripts, table, top, problems);
  if (!files) return std::nullopt;
  return withOwnFiles(std::move(*files), own);
}

std::string ownRelative(std::string_view name) {
  return std::string(kOwnListLine) + std::string(name);
}

std::string ownSpelled(std::string relative) {
  const std::size_t slash = relative.find('/');
  if (slash != std::string::npos && isOwnFolderName(std::string_view(relative).substr(0, slash))) {
    relative.replace(0, slash, kOwnFolder);
  }
  return relative;
}

bool loadsOwnFolder(const ListEntry& entry) {
  const std::string_view path = entry.path;
  return path.ends_with('/') && isOwnFolderName(path.substr(0, path.size() - 1));
}

}  // namespace tinkery::serverscripts
