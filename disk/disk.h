// disk: every file-system call that tinkery-add makes, behind one interface.
//
// realDisk() is the platform's own (POSIX, or Win32 with wide and long
// paths); the tests add MemoryDisk (testing/memory_disk.h), a tree in
// memory, and FaultyDisk (testing/faulty_disk.h), which makes any Disk fail
// or crash at the Nth call of a kind. A failure is a Problem: the system's
// error (on POSIX its errno as a generic code; on Windows its own error in
// its own words, see windowsError), which compares with std::errc on every
// platform, and the words of the message. Only FaultyDisk's crash throws.
// No call waits on another program: not on a FIFO, a device or a lock.
#ifndef TINKERY_DISK_DISK_H_
#define TINKERY_DISK_DISK_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace tinkery::disk {

namespace fs = std::filesystem;

// What stands at a path. `other`: a FIFO, a device, a socket.
enum class Kind { missing, file, folder, link, other };

// Which file a path leads to: two paths with equal identities are one file.
// POSIX: st_dev and st_ino; Windows: the volume serial number and file index.
struct Identity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  friend bool operator==(const Identity&, const Identity&) = default;
};

struct Status {
  Kind kind = Kind::missing;
  Identity identity;        // zero for a missing path
  std::uint64_t size = 0;   // in bytes, of a file; zero for the rest
  std::uint64_t owner = 0;  // the owning account (POSIX st_uid); zero where none is kept
  std::uint64_t group = 0;  // its group (POSIX st_gid); zero where none is kept
  std::uint32_t mode = 0;   // its permission bits (POSIX st_mode & 07777); zero where none
};

struct Entry {
  fs::path name;  // the name alone, without the folder
  Kind kind;      // of the entry itself: a link is a link
};
// Puts `entries` in the order list() gives them: the byte order of the
// names in UTF-8, which is the order of their code points on every platform.
void sortByName(std::vector<Entry>& entries);

// The largest file read() takes whole; a larger one is refused, not loaded.
inline constexpr std::uint64_t kReadLimit = std::uint64_t{1} << 30;

// The bytes that a file read piece by piece is read in at a time, into one
// room that the reader scans while it is in the cache.
inline constexpr std::size_t kReadPiece = std::size_t{1} << 18;

// The errors of our own; the rest are the system's. changedWhileRead: a
// file read piece by piece ended at another size than it had when it was
// opened, so the pieces are not one whole file.
enum class Error { notRegularFile = 1, isLink, changedWhileRead };
const std::error_category& category();
std::error_code make_error_code(Error error);

#ifdef _WIN32
// The Win32 error `code` (as GetLastError gives it) in the system's own
// words (FormatMessageW's, in the user's language), equal to the std::errc
// that it is where one fits (ERROR_PATH_NOT_FOUND to
// no_such_file_or_directory; ERROR_BROKEN_PIPE, ERROR_NO_DATA and
// ERROR_PIPE_NOT_CONNECTED to broken_pipe). Both tools tell errors so.
std::error_code windowsError(unsigned long code);
#endif

// `error` as the system's own calls give it, for a reason the tool finds
// itself: on POSIX the generic code; on Windows the Win32 error that is it
// (ERROR_PATH_NOT_FOUND, ERROR_DIRECTORY, ERROR_FILE_EXISTS), or the
// generic code where none is.
std::error_code systemErrorOf(std::errc error);

// A file that createNew() made, open for writing. Destroying it closes it.
class File {
 public:
  virtual ~File() = default;
  // Writes all of `bytes` after what was written.
  virtual std::error_code write(std::string_view bytes) = 0;
  // Brings what was written to the disk (fsync, FlushFileBuffers).
  virtual std::error_code sync() = 0;
  // Closes the file; a close can report a write that failed late.
  virtual std::error_code close() = 0;
  // Gives the open file the owner, group and permission bits of `like`, on
  // the descriptor, never by name (POSIX fchown and fchmod; nothing
  // elsewhere); an owner that may not be given is fine when it is the
  // file's already. Before close().
  virtual std::error_code keepOwnerAndMode(const Status& like) = 0;
  // Which file this is, as the open file told it when it was made.
  virtual Identity identity() const = 0;
};

// What failed: the system's reason and the words of the message ("cannot
// read items/a.scp: Permission denied", as cannot() builds them). A Disk
// call's own problem holds the reason alone, and its caller words it.
// Nothing failed when it holds neither. The one way a failure is told in
// disk/, commit/ and the three rooms of the server, alone or in a Result.
struct Problem {
  std::error_code error;
  std::string words;
  explicit operator bool() const { return error || !words.empty(); }
};

// A value, or the problem that kept it from being made.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Problem problem) : problem_(std::move(problem)) {}
  Result(std::error_code error) : problem_{error, {}} {}
  explicit operator bool() const { return value_.has_value(); }
  std::error_code error() const { return problem_.error; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const Problem& problem() const { return problem_; }

 private:
  std::optional<T> value_;
  Problem problem_;
};

// A path below a tree's root, as a message names it: UTF-8 names with '/'
// between them, none empty, "." or "..", none with a NUL (nor, on Windows,
// a '\\' or ':', or a device name). Made only by of(), so a value is valid
// by construction. The empty path is the root itself.
class RelPath {
 public:
  RelPath() = default;
  // The path `text` names, or why it is none (invalid_argument).
  static Result<RelPath> of(std::string_view text);
  const std::string& text() const { return text_; }
  bool isRoot() const { return text_.empty(); }
  // The folder it stands in (the root's is the root).
  RelPath parent() const;
  // Its last name; the root's is empty.
  std::string_view name() const;
  // Its first name, and whether it has more than one.
  std::string_view first() const { return std::string_view(text_).substr(0, text_.find('/')); }
  bool nested() const { return text_.find('/') != std::string::npos; }
  // The same path with `suffix` after its last name. REQUIRES: `suffix`
  // begins with '.' and holds no '/', NUL, '\\' or ':'.
  RelPath withSuffix(std::string_view suffix) const { return RelPath(text_ + std::string(suffix)); }
  friend auto operator<=>(const RelPath&, const RelPath&) = default;

 private:
  explicit RelPath(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// The room that one reader reads file after file into. It only grows (64
// KiB first, then by half again at least) and is never filled with zeros,
// so a read costs the file's bytes alone.
class ReadBuffer {
 public:
  std::string_view bytes() const { return {room_.get(), size_}; }
  std::size_t size() const { return size_; }
  char* data() { return room_.get(); }
  // Makes bytes() `size` long, keeping the bytes it had.
  void resize(std::size_t size);
  void clear() { size_ = 0; }

 private:
  std::unique_ptr<char[]> room_;
  std::size_t roomSize_ = 0;
  std::size_t size_ = 0;
};

// What a reader of a file piece by piece does with the room's bytes (those
// it left the time before, then those just read): how many, from the
// front, it is done with; the rest stay for the next call. At the end
// (`atEnd`) it takes them all.
using PieceTaker = std::function<std::size_t(std::string_view bytes, bool atEnd)>;
// Reads at most `room` bytes of an open file into `into` and sets `got`, 0
// at the end.
using PieceReader = std::function<std::error_code(char* into, std::size_t room, std::size_t& got)>;

// Reads a file of `size` bytes (as its status told) into `buffer` a piece of
// kReadPiece bytes at a time, each handed to `take`, `atEnd` once `size`
// bytes are read or the file ends; a room that `take` leaves whole is
// doubled. A file over kReadLimit is file_too_large before its first
// byte; one that ends at another size gives Error::changedWhileRead after
// its last piece. `buffer` is left empty.
std::error_code readPiecewise(std::uint64_t size, ReadBuffer& buffer, const PieceReader& readSome,
                              const PieceTaker& take);

// How a lock is held: one run that writes, or any number that only read.
enum class LockMode { exclusive, shared };

// A lock on a file, held until it is destroyed or the process dies.
// Destroying it leaves the file; the next lock() of it then reports it as
// left behind.
class Lock {
 public:
  virtual ~Lock() = default;
  // Removes the lock file and then lets the lock go: the end of a clean run.
  // A shared lock removes the file only when no other lock is held on it,
  // and else just lets go.
  virtual std::error_code remove() = 0;
};

// A lock that lock() took, and whether its file was there already (a run
// was stopped, or a reader holds it).
struct Locked {
  std::unique_ptr<Lock> lock;
  bool wasLeft = false;
};

// A file that openToRead() opened: `readSome` serves its bytes and `seen`
// is its status, both of the same open file.
struct Opened {
  PieceReader readSome;
  Status seen;
};

// Whether a file holds given bytes, and its status, read on the open file
// whose bytes were compared.
struct Compared {
  bool same = false;
  Status seen;
};

// Every call names a path below a root: `root` is a folder path the caller
// made once (the scripts folder, a set folder, or where an administrator's
// link leads), reached as it stands, and `path` a RelPath below it. A call
// that fails gives the system's error alone (an error_code, or the problem
// of its Result), and the caller words the message. The real disks may be
// called from several threads at once (readers()).
class Disk {
 public:
  virtual ~Disk() = default;

  // The reads follow links: on the way from the root and at the path
  // itself, each only when it belongs to the account at work or to root
  // (foreignLinkError for any other).

  // The entries of `folder`, without "." and "..", in byte order of their
  // names ("B.scp" before "a.scp"). A folder that cannot be listed is an
  // error, never empty.
  virtual Result<std::vector<Entry>> list(const fs::path& root, const RelPath& folder) = 0;

  // What stands at `path`, reached as a read reaches it with `followLinks`;
  // without it, as the calls that change a tree reach it: a link on the way
  // gives Error::isLink, and one at `path` itself is told as a link. A
  // missing path (or one below a file) is no error: its kind is missing.
  virtual Result<Status> status(const fs::path& root, const RelPath& path, bool followLinks) = 0;

  // Opens the regular file at `path` for reading; a folder is
  // is_a_directory, a FIFO or device Error::notRegularFile. The one read of
  // every disk; those below are made of it.
  virtual Result<Opened> openToRead(const fs::path& root, const RelPath& path) = 0;

  // The whole file, read to its end whatever its status said (a file over
  // kReadLimit is file_too_large).
  Result<std::string> read(const fs::path& root, const RelPath& path);
  // The file piece by piece, as readPiecewise() reads it.
  std::error_code readPieces(const fs::path& root, const RelPath& path, ReadBuffer& buffer,
                             const PieceTaker& take);
  // Whether the file holds exactly `bytes`, compared piece by piece and
  // never held whole.
  Result<Compared> holds(const fs::path& root, const RelPath& path, std::string_view bytes);

  // The full path of what `path` leads to, every link on the way resolved.
  // A missing path is an error.
  virtual Result<fs::path> resolve(const fs::path& root, const RelPath& path) = 0;

  // The calls below change a tree: each reaches `path` from `root` without
  // following a link on the way (a link there gives Error::isLink, and
  // nothing is done). A link at the path itself is never followed either.

  // Creates a new, empty file for writing; anything there (a link too) is
  // file_exists. Close it before renaming it (Windows moves no open file).
  virtual Result<std::unique_ptr<File>> createNew(const fs::path& root, const RelPath& path) = 0;

  // Puts `from` at `to` in one step, replacing what `to` names (a link
  // there is replaced, not followed).
  virtual std::error_code rename(const fs::path& root, const RelPath& from, const RelPath& to) = 0;

  // Removes a file or a link (not where it leads).
  virtual std::error_code remove(const fs::path& root, const RelPath& file) = 0;

  // Makes `to` below `root` a hard link of the regular file `from` below
  // `fromRoot`. A link at `from` is Error::isLink (one put there in between
  // is linked as itself, which the new name's identity shows); what stands
  // at `to` file_exists. Where the file system makes no hard link it gives
  // that reason, and the caller copies.
  virtual std::error_code link(const fs::path& fromRoot, const RelPath& from, const fs::path& root,
                               const RelPath& to) = 0;

  virtual std::error_code makeFolder(const fs::path& root, const RelPath& folder) = 0;
  // Removes an empty folder; one with entries is refused.
  virtual std::error_code removeFolder(const fs::path& root, const RelPath& folder) = 0;

  // Makes the folder's entries last through a power loss (fsync, or
  // FlushFileBuffers where the file system flushes folders).
  virtual std::error_code syncFolder(const fs::path& root, const RelPath& folder) = 0;

  // Whether a rename may replace `file` (which may be missing). Windows:
  // refused when another program holds it open without sharing its removal;
  // POSIX: refused when its folder is not writable.
  virtual std::error_code canReplace(const fs::path& root, const RelPath& file) = 0;

  // Takes a lock on `file` without waiting, creating the file if it is
  // missing. An exclusive lock is refused while any other is held on the
  // file, a shared one while an exclusive one is (device_or_resource_busy,
  // in any process); a link at `file` is Error::isLink. A refused call
  // leaves no file of its own; a shared lock on a missing file that cannot
  // be made gives the reason of the create.
  virtual Result<Locked> lock(const fs::path& root, const RelPath& file, LockMode mode) = 0;

  // As root on `folder` (`shown` in messages) that another account owns:
  // takes that account's user, group and supplementary groups (or the
  // folder's group alone, for an owner the account database lacks) for
  // good, so that nothing the folder holds can make a call do what that
  // account could not. A folder of root's that another account can write
  // is refused: root does not change it. Call it before anything in
  // `folder` is opened. The POSIX disk alone takes an account; elsewhere,
  // and for any other account, nothing is done.
  virtual Problem workAsOwnerOf(const fs::path& folder, std::string_view shown);

  // The account the calls work as (POSIX: the effective user): a file of
  // another's cannot be replaced keeping its owner. Zero replaces anyone's.
  virtual std::uint64_t account() const { return 0; }

  // How many threads may call this disk at once: the real disks serve a
  // few, the memory and faulty ones one.
  virtual unsigned readers() const { return 1; }

  // Whether a hard link that the tool made can always be removed again. Not
  // on Windows, where no name of a file that another program holds open
  // can be removed: the tool's second names are copies there.
  virtual bool linksAlwaysRemovable() const { return true; }

  // Opens (or closes) a read scope, as ReadScope does: while one is open
  // the POSIX disk keeps open the folders that reads walk through below a
  // full root, and starts the next read below one from its descriptor, so
  // that a deep tree is not walked from its top for every file. A kept
  // folder may have been renamed meanwhile: the scope is for the planner's
  // reads alone, and every other call walks its path afresh.
  virtual void keepFoldersOpen(bool) {}

  // The absolute form of `path`, from the current folder, as this disk's
  // calls read it; a path kept to be reached from another folder, or
  // compared by its names, is made so. POSIX and the memory disk:
  // fs::absolute (".." stays). Windows: GetFullPathNameW's full path (every
  // Win32 form; "." and "..", and the dots and spaces that end the last
  // name, dropped) with the "\\?\" prefix ("\\?\UNC\" for a share);
  // "\\.\C:\x" becomes "\\?\C:\x", and a "\\?\" path is taken as it
  // stands but its "." and ".." names and that '/' reads as '\'.
  virtual fs::path fullPath(const fs::path& path) const = 0;
};

// Why the Windows disk refused a path with a name that Windows takes for a
// device (aux, con, prn, nul, com1-9, lpt1-9, conin$, conout$, with any
// extension, in any case) but in its "\\.\" or "\\?\" prefix: "{name}
// is a device name on Windows", equal to std::errc::invalid_argument.
std::error_code deviceNameError(const fs::path& name);
// Whether `name` is one of those names.
bool isDeviceName(const fs::path& name);

// Why the POSIX disk did not follow a link of `owner`, neither root nor
// `account`, the one at work (the kernel's protected_symlinks rule): "it is
// a symbolic link of alice's, and only links of nobody's own or root's are
// followed", equal to std::errc::too_many_symbolic_link_levels.
std::error_code foreignLinkError(std::uint64_t owner, std::uint64_t account);

// A read scope of `disk` (Disk::keepFoldersOpen) for as long as it lives.
class ReadScope {
 public:
  explicit ReadScope(Disk& disk) : disk_(disk) { disk_.keepFoldersOpen(true); }
  ~ReadScope() { disk_.keepFoldersOpen(false); }
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;

 private:
  Disk& disk_;
};

// The platform's own file system.
Disk& realDisk();

// The name of the account `owner` (as Status::owner tells it), or its
// number where the account database has none.
std::string accountName(std::uint64_t owner);

// `path` as UTF-8, its separators as they stand.
std::string utf8Of(const fs::path& path);
// "cannot <verb> <what>: <reason>": the one shape of the message of a call
// that failed ("cannot read items/a.scp: Permission denied").
std::string cannot(std::string_view verb, std::string_view what, std::string_view reason);
std::string cannot(std::string_view verb, std::string_view what, std::error_code error);
// The problem of that message.
Problem problemOf(std::string_view verb, std::string_view what, std::error_code error);

// How a message names a full path: as utf8Of; on Windows with '\\'
// between all its names and without a device prefix ("\\?\C:\x",
// "\\.\C:\x" and "//?/C:/x" as "C:\x", "\\?\UNC\h\s" as "\\h\s").
std::string shownOf(const fs::path& path);
// The path that the UTF-8 text `text` names.
fs::path pathOfUtf8(std::string_view text);
// `relative` (UTF-8, '/' between names) under `folder`, as folder /
// relative joins them; an absolute `relative` stands alone.
fs::path joinedPath(const fs::path& folder, std::string_view relative);
// `path` below `root`; the root itself for the empty path.
fs::path joinedPath(const fs::path& root, const RelPath& path);

// A path as the calls take it: a root and a path below it.
struct Rooted {
  fs::path root;
  RelPath path;
  fs::path full() const { return joinedPath(root, path); }
  Rooted with(std::string_view suffix) const { return {root, path.withSuffix(suffix)}; }
  friend bool operator==(const Rooted&, const Rooted&) = default;
};
// `relative` (UTF-8, '/' between names) below `root`: the RelPath it is,
// its separators at the end aside; where it is none (it climbs with "..",
// is absolute, has empty names or is no UTF-8), its joinedPath() as the
// root and the empty path.
Rooted rootedOf(const fs::path& root, std::string_view relative);

}  // namespace tinkery::disk

template <>
struct std::is_error_code_enum<tinkery::disk::Error> : std::true_type {};

#endif  // TINKERY_DISK_DISK_H_
