#include "servertree/files.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "servertree/script_text.h"

namespace tinkery::serverscripts {

namespace {

// Whether an entry of the folder `folder` below `root` (its path with a '/'
// after it; empty for the root itself) leads to a file; a link costs a
// look, walked from the root as the listing was. A link that cannot be
// followed (another account's) is no file to pass over: `error` says why.
bool leadsToFile(disk::Disk& disk, const fs::path& root, std::string_view folder,
                 const disk::Entry& entry, std::error_code& error) {
  if (entry.kind != disk::Kind::link) return entry.kind == disk::Kind::file;
  const disk::Rooted at = disk::rootedOf(root, std::string(folder) + utf8Of(entry.name));
  const disk::Result<disk::Status> status = disk.status(at.root, at.path, true);
  error = status.error();
  return status && status->kind == disk::Kind::file;
}

// The path of `folder` below its root as leadsToFile() takes it.
std::string folderText(const disk::RelPath& folder) {
  return folder.isRoot() ? std::string() : folder.text() + '/';
}

}  // namespace

disk::Problem readWholeFile(disk::Disk& disk, const disk::Rooted& file, std::string_view shown,
                            std::string& bytes) {
  disk::Result<std::string> read = disk.read(file.root, file.path);
  if (!read) return disk::problemOf("read", shown, read.error());
  bytes = std::move(*read);
  return {};
}

namespace {

// The refusal of script bytes that `read` gave, or none, as `why` tells
// whyNotScriptLines() of them.
disk::Problem scriptLinesRefusal(std::error_code read, std::string_view shown,
                                 std::string_view why) {
  if (read) return disk::problemOf("read", shown, read);
  if (!why.empty()) {
    return {std::make_error_code(std::errc::illegal_byte_sequence),
            std::string(shown) + " cannot be read as script lines: " + std::string(why)};
  }
  return {};
}

// The refusal of script bytes that `read` gave, or none; the read is made
// before the bytes are taken.
disk::Problem scriptLinesRead(std::error_code read, std::string_view shown,
                              std::string_view bytes) {
  return scriptLinesRefusal(read, shown, read ? std::string_view() : whyNotScriptLines(bytes));
}

}  // namespace

disk::Problem readScriptFile(disk::Disk& disk, const disk::Rooted& file, std::string_view shown,
                             std::string& bytes) {
  disk::Result<std::string> read = disk.read(file.root, file.path);
  bytes = read ? std::move(*read) : std::string();
  return scriptLinesRead(read.error(), shown, bytes);
}

disk::Problem readScriptFileBelow(disk::Disk& disk, const fs::path& scripts,
                                  const std::string& relative, disk::ReadBuffer& buffer,
                                  const std::function<void()>& start,
                                  const disk::PieceTaker& take) {
  ScriptLinesCheck check;
  std::size_t left = 0;  // the bytes that `take` left at the front
  start();
  const disk::Rooted file = disk::rootedOf(scripts, relative);
  std::error_code read =
      disk.readPieces(file.root, file.path, buffer, [&](std::string_view bytes, bool atEnd) {
        check.add(bytes.substr(left));
        left = bytes.size() - take(bytes, atEnd);
        return bytes.size() - left;
      });
  if (read == disk::Error::changedWhileRead) {
    start();
    check = {};
    const disk::Result<std::string> bytes = disk.read(file.root, file.path);
    read = bytes.error();
    if (bytes) {
      check.add(*bytes);
      take(*bytes, true);
    }
  }
  return scriptLinesRefusal(read, relative, check.why());
}

disk::Result<PathKind> kindOf(disk::Disk& disk, const disk::Rooted& path, std::string_view shown,
                              std::string_view verb) {
  const disk::Result<disk::Status> status = disk.status(path.root, path.path, true);
  if (!status) return disk::problemOf(verb, shown, status.error());
  switch (status->kind) {
    case disk::Kind::missing:
      return PathKind::none;
    case disk::Kind::file:
      return PathKind::file;
    case disk::Kind::folder:
      return PathKind::folder;
    case disk::Kind::link:
    case disk::Kind::other:
      break;
  }
  return PathKind::other;
}

disk::Problem notAFolder(disk::Disk& disk, const disk::Rooted& path, std::string_view verb,
                         std::string_view shown) {
  const disk::Result<PathKind> kind = kindOf(disk, path, shown, verb);
  if (!kind) return kind.problem();
  if (*kind == PathKind::none) {
    return disk::problemOf(verb, shown, disk::systemErrorOf(std::errc::no_such_file_or_directory));
  }
  if (*kind != PathKind::folder) {
    return disk::problemOf(verb, shown, disk::systemErrorOf(std::errc::not_a_directory));
  }
  return {};
}

bool isScriptName(const fs::path& name) {
  return equalsIgnoringCase(utf8Of(name.extension()), ".scp");
}

namespace {

// The *.scp files among `listed`, the listing of `folder` below `root`
// (as leadsToFile() takes it; a missing folder holds none), sorted by
// their UTF-8 names.
disk::Result<std::vector<fs::path>> scriptsAmong(disk::Disk& disk,
                                                 disk::Result<std::vector<disk::Entry>>& listed,
                                                 const fs::path& root, std::string_view folder,
                                                 std::string_view verb, std::string_view shown,
                                                 std::vector<std::string>* every) {
  std::error_code error = listed.error();
  if (error && error != std::errc::no_such_file_or_directory) {
    return disk::problemOf(verb, shown, error);
  }
  std::vector<disk::Entry> none;
  std::vector<disk::Entry>& entries = listed ? *listed : none;
  if (every != nullptr) {
    every->clear();
    for (const disk::Entry& entry : entries) every->push_back(utf8Of(entry.name));
  }
  std::vector<std::pair<std::string, fs::path>> found;  // UTF-8 name, name
  for (disk::Entry& entry : entries) {
    if (!isScriptName(entry.name)) continue;
    if (leadsToFile(disk, root, folder, entry, error)) {
      found.emplace_back(utf8Of(entry.name), std::move(entry.name));
    } else if (error) {
      return disk::Problem{error,
                           disk::cannot(verb, shown, utf8Of(entry.name) + ": " + error.message())};
    }
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::path> names;
  names.reserve(found.size());
  for (auto& [key, name] : found) names.push_back(std::move(name));
  return names;
}

}  // namespace

disk::Result<std::vector<fs::path>> scriptsIn(disk::Disk& disk, const disk::Rooted& folder,
                                              std::string_view verb, std::string_view shown) {
  disk::Result<std::vector<disk::Entry>> entries = disk.list(folder.root, folder.path);
  return scriptsAmong(disk, entries, folder.root, folderText(folder.path), verb, shown, nullptr);
}

disk::Result<std::vector<fs::path>> scriptsBelow(disk::Disk& disk, const fs::path& scripts,
                                                 std::string_view relative,
                                                 std::vector<std::string>& every,
                                                 Listings* listings) {
  const disk::Rooted folder = disk::rootedOf(scripts, relative);
  disk::Result<std::vector<disk::Entry>> entries = disk.list(folder.root, folder.path);
  if (entries && listings != nullptr) listings->insert_or_assign(std::string(relative), *entries);
  return scriptsAmong(disk, entries, folder.root, folderText(folder.path), "list", relative,
                      &every);
}

std::vector<std::string> scriptsUnder(disk::Disk& disk, const fs::path& folder,
                                      const Listings& listed) {
  std::vector<std::string> found;
  std::vector<std::string> pending{""};  // folders below `folder`, each with its '/'
  std::vector<disk::Entry> listing;
  while (!pending.empty()) {
    const std::string below = std::move(pending.back());
    pending.pop_back();
    const auto known = listed.find(below);
    if (known == listed.end()) {
      const disk::Rooted at = disk::rootedOf(folder, below);
      // One that cannot be listed holds nothing.
      disk::Result<std::vector<disk::Entry>> got = disk.list(at.root, at.path);
      listing = got ? std::move(*got) : std::vector<disk::Entry>();
    }
    const std::vector<disk::Entry>& entries = known == listed.end() ? listing : known->second;
    for (const disk::Entry& entry : entries) {
      if (entry.kind == disk::Kind::folder) {
        pending.push_back(below + relativeText(entry.name) + '/');
      }
      std::error_code error;  // a link that cannot be followed leads to no file here
      if (isScriptName(entry.name) && leadsToFile(disk, folder, below, entry, error)) {
        found.push_back(below + relativeText(entry.name));
      }
    }
  }
  return found;
}

std::string relativeText(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

std::string_view lastNameOf(std::string_view relative) {
  const std::size_t separator = relative.find_last_of(kPathSeparators);
  return separator == std::string_view::npos ? relative : relative.substr(separator + 1);
}

fs::path argumentPath(std::string_view text) {
#ifdef _WIN32
  fs::path path;
  if (text.starts_with("\\\\?\\UNC\\")) {
    path = pathOfUtf8("\\\\" + std::string(text.substr(8)));
  } else if (text.starts_with("\\\\?\\")) {
    path = pathOfUtf8(text.substr(4));
  } else {
    path = pathOfUtf8(text);
  }
  // Win32 drops the dots and spaces that end the last name of a path, but
  // not those of a folder's name with a name joined below it: they go here.
  const std::wstring name = path.filename().native();
  if (name != L"." && name != L"..") {
    const std::size_t kept = name.find_last_not_of(L". ");
    if (kept != std::wstring::npos && kept + 1 < name.size()) {
      path.replace_filename(name.substr(0, kept + 1));
    }
  }
  return path;
#else
  return pathOfUtf8(text);
#endif
}

std::string shownFolder(std::string_view given) {
#ifdef _WIN32
  std::string shown = shownOf(argumentPath(given));
  const std::size_t kept = shown.find_last_not_of('\\');
  if (kept == std::string::npos) return shown.substr(0, 1);  // "\\": the drive's root
  // "C:\" is the root of a drive, "C:" the folder at work on it.
  return shown.substr(0, kept + (shown[kept] == ':' && kept + 1 < shown.size() ? 2 : 1));
#else
  std::string shown(given);
  while (shown.size() > 1 && (shown.back() == '/' || shown.back() == '\\')) shown.pop_back();
  return shown;
#endif
}

std::string shownBelow(std::string_view folder, std::string_view name) {
  std::string shown(folder);
#ifdef _WIN32
  if (!shown.ends_with('\\')) shown += '\\';
  const std::size_t from = shown.size();
  shown += name;
  std::replace(shown.begin() + static_cast<std::ptrdiff_t>(from), shown.end(), '/', '\\');
#else
  shown.append("/").append(name);
#endif
  return shown;
}

}  // namespace tinkery::serverscripts
