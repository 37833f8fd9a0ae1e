// names: the names tinkery-add gives its own files and folder, for every part
// of it that makes, finds or trusts them: the folder beside the table script
// that holds the sets, the names of the files in it, the .orig copy of a file
// the tool changed, and the run's lock, journal and temporaries.
#ifndef TINKERY_NAMES_NAMES_H_
#define TINKERY_NAMES_NAMES_H_

#include <string_view>

namespace tinkery {

// The folder, beside the table script, that holds every file the tool writes.
inline constexpr std::string_view kOwnFolder = "tinkery";
// The folder with its '/': the [RESOURCES] list line that loads it, and the
// folder as messages name it.
inline constexpr std::string_view kOwnListLine = "tinkery/";
static_assert(kOwnListLine.substr(0, kOwnFolder.size()) == kOwnFolder &&
              kOwnListLine.size() == kOwnFolder.size() + 1 && kOwnListLine.back() == '/');
// Every file the tool writes in its folder is "tinkery_<name>.scp".
inline constexpr std::string_view kOwnFilePrefix = "tinkery_";
inline constexpr std::string_view kOwnFileSuffix = ".scp";
// X.orig: a file as it was before the tool first changed it.
inline constexpr std::string_view kOriginalSuffix = ".orig";

// The run's lock and journal, in the scripts folder; a file's temporaries
// beside it while a run works.
inline constexpr std::string_view kLockName = "tinkery-add.lock";
inline constexpr std::string_view kJournalName = "tinkery-add.journal";
inline constexpr std::string_view kNewSuffix = ".tinkery-add-new";  // a file's new bytes
inline constexpr std::string_view kOldSuffix = ".tinkery-add-old";  // its old ones, to put back

// Whether `name`, a name at the top of the scripts folder, is the tool's
// folder as the platform finds it: kOwnFolder, and on Windows, whose names
// are without case, the same name in any case ("TINKERY", "Tinkery").
constexpr bool isOwnFolderName(std::string_view name) {
#ifdef _WIN32
  if (name.size() != kOwnFolder.size()) return false;
  for (std::size_t at = 0; at < name.size(); ++at) {
    const char c = name[at];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kOwnFolder[at]) {
      return false;
    }
  }
  return true;
#else
  return name == kOwnFolder;
#endif
}

// Whether `relative`, a path from the scripts folder with '/' between its
// names, lies in the tool's folder.
constexpr bool inOwnFolder(std::string_view relative) {
  const std::size_t slash = relative.find('/');
  return slash != std::string_view::npos && isOwnFolderName(relative.substr(0, slash));
}

// Whether `relative` is a file the tool writes in its folder, as the tool
// names it ("tinkery/tinkery_menus.scp", "tinkery/tinkery_metal_fire.scp").
constexpr bool isOwnFile(std::string_view relative) {
  const std::size_t slash = relative.find('/');
  if (slash == std::string_view::npos || !isOwnFolderName(relative.substr(0, slash))) return false;
  const std::string_view name = relative.substr(slash + 1);
  return name.find('/') == std::string_view::npos && name.starts_with(kOwnFilePrefix) &&
         name.ends_with(kOwnFileSuffix);
}

static_assert(inOwnFolder("tinkery/x") && !inOwnFolder("tinkery") && !inOwnFolder("tinkeryx/y") &&
              isOwnFile("tinkery/tinkery_menus.scp") && !isOwnFile("tinkery/a/tinkery_x.scp") &&
              !isOwnFile("items/tinkery_x.scp") && !isOwnFile("tinkery/menus.scp"));

}  // namespace tinkery

#endif  // TINKERY_NAMES_NAMES_H_
