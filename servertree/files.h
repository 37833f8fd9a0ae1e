// Reading the files of a scripts folder and of a set, whole, as bytes; what
// a folder holds; and paths as text.
//
// Every read and listing goes through a disk::Disk: the platform's own, or
// a tree in memory in the tests. readWholeFile reads one file; it neither
// writes nor changes a line end. A folder is listed in the byte order of
// its names, as the server loads it, and one that cannot be listed is a
// failure, never an empty folder. Names are UTF-8 text on every platform;
// a name found by listing is kept as the fs::path it was found as. On
// Windows the disk reads and lists through the "\\?\" form of a path, so
// that long paths work.
#ifndef TINKERY_SERVERTREE_FILES_H_
#define TINKERY_SERVERTREE_FILES_H_

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk.h"

namespace tinkery::serverscripts {

namespace fs = std::filesystem;

// Each file and folder below is named by the root it belongs to (the
// scripts folder, or a set folder) and its path below it, so that the disk
// walks to it from that root and checks every link on the way; `shown`
// names it in messages, as the caller tells it.

// Reads the whole of `file` (named `shown` in messages) into `bytes`; a
// folder, a FIFO or a device is no file to read: "cannot read {shown}:
// {reason}".
disk::Problem readWholeFile(disk::Disk& disk, const disk::Rooted& file, std::string_view shown,
                            std::string& bytes);

// Reads the whole of the script file `file` (named `shown` in messages)
// into `bytes`. The refusal: "cannot read {shown}: {reason}", or, for bytes
// that cannot be read as script lines (whyNotScriptLines), "{shown} cannot
// be read as script lines: {why}".
disk::Problem readScriptFile(disk::Disk& disk, const disk::Rooted& file, std::string_view shown,
                             std::string& bytes);
// readScriptFile() of the file `relative` (UTF-8, '/' between names) of
// the folder `scripts`, named `relative` in messages, into a reader's room
// (never filled with zeros) piece by piece (disk::Disk::readPieces), each
// piece handed to `take`; `start` is called before the first piece of each
// read of the file: once, or again when the file changed while it was
// read, which is then read again whole and handed in one piece. What
// `take` was given is of no use when this gives a refusal.
disk::Problem readScriptFileBelow(disk::Disk& disk, const fs::path& scripts,
                                  const std::string& relative, disk::ReadBuffer& buffer,
                                  const std::function<void()>& start, const disk::PieceTaker& take);

// What a path leads to, its symbolic links followed; or why it cannot be
// told: "cannot {verb} {shown}: {reason}".
enum class PathKind { none, file, folder, other };
disk::Result<PathKind> kindOf(disk::Disk& disk, const disk::Rooted& path, std::string_view shown,
                              std::string_view verb = "read");

// Why `path` is no folder to read: "cannot {verb} {shown}: No such file or
// directory" or "...: Not a directory" (or why that cannot be told);
// nothing when it is one.
disk::Problem notAFolder(disk::Disk& disk, const disk::Rooted& path, std::string_view verb,
                         std::string_view shown);

// A *.scp name, without case.
bool isScriptName(const fs::path& name);

// The names of the *.scp files directly in `folder` (links to files
// included), in the byte order of their UTF-8 names. A folder that is not
// there holds none; one that cannot be listed, or holds a link that cannot
// be followed, gives "cannot {verb} {shown}: {reason}".
disk::Result<std::vector<fs::path>> scriptsIn(disk::Disk& disk, const disk::Rooted& folder,
                                              std::string_view verb, std::string_view shown);
// The listings a run has made, each folder's entries by its path from the
// scripts folder as UTF-8 text with its '/' ("items/weapons/"), so that a
// walk of the whole tree does not list them again.
using Listings = std::map<std::string, std::vector<disk::Entry>, std::less<>>;

// scriptsIn() of the folder `relative` (UTF-8, '/' between names) of the
// folder `scripts`, told as "cannot list {relative}: {reason}"; `every`
// receives the UTF-8 name of every entry listed, and `listings`, when
// given, the listing under `relative`.
disk::Result<std::vector<fs::path>> scriptsBelow(disk::Disk& disk, const fs::path& scripts,
                                                 std::string_view relative,
                                                 std::vector<std::string>& every,
                                                 Listings* listings = nullptr);

// Every *.scp file under `folder`, as UTF-8 text from it with '/' between
// names, without following links to folders; a folder below that cannot be
// listed is passed over, and one that `listed` holds is not listed again.
// Each folder, and each link looked at, is reached from `folder` by its
// path below it, so that a deep tree costs no more a folder than a shallow
// one in a read scope.
std::vector<std::string> scriptsUnder(disk::Disk& disk, const fs::path& folder,
                                      const Listings& listed = {});

// ---- paths as text ---------------------------------------------------------

// `path` as UTF-8, its separators as they stand.
using disk::utf8Of;
// A full path as messages name it; on Windows with '\\' between all its
// names and no device prefix.
using disk::shownOf;
// `path` as UTF-8 with '/' between names, as messages and plans write it.
std::string relativeText(const fs::path& path);
// The path that the UTF-8 text `text` names.
using disk::pathOfUtf8;
// What separates the names of a path: '/', and on Windows '\\' too.
#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "/\\";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif
// The last name of the relative path `relative` (UTF-8), as its path's
// filename() gives it, found without splitting the whole path.
std::string_view lastNameOf(std::string_view relative);
// `relative` (UTF-8, '/' between names) under `folder`.
using disk::joinedPath;
// A folder as the command line gives it (UTF-8). On Windows a "\\?\"
// prefix is taken off (the tool adds it where it needs it), and so are the
// dots and spaces that end the last name, as Win32 reads the folder.
fs::path argumentPath(std::string_view text);
// A folder given on the command line (UTF-8) as messages name it, without
// the separators that end it (but a root's). Elsewhere it is the text as
// given; on Windows, the path that argumentPath reads as shownOf shows it.
std::string shownFolder(std::string_view given);
// The file `name` (UTF-8, '/' between names) of a folder shown as
// `folder`, as messages name it: "fire/item_ores.scp"; on Windows with
// '\\' ("Z:\sets\fire\item_ores.scp").
std::string shownBelow(std::string_view folder, std::string_view name);

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERTREE_FILES_H_
