#include <algorithm>
#include <charconv>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "commit/work.h"

namespace tinkery::commit {

namespace {

// The journal is a few lines of text, one step a line. Each path is its
// UTF-8 bytes behind their count, "12:items/a.scp", so that any name,
// spaces and line ends included, reads back as it was written; paths are
// relative to the scripts folder, so a folder moved or copied after a stop
// is finished where it stands. "here" or "link" tells whether the file is
// reached through a link; the last word is what the file must hold: "any",
// "missing" or "<size>.<hash>". The last line, "end", shows that nothing
// was cut.
//   tinkery-add journal 2
//   put-new here 11:items/a.scp 120.9f86d081884c7d65
//   remove here 25:tinkery/tinkery_menus.scp 8702.0123456789abcdef
//   rmdir here 7:tinkery any
//   end
constexpr std::string_view kFirstLine = "tinkery-add journal 2\n";
constexpr std::string_view kLastLine = "end\n";

struct Word {
  Action::Kind kind;
  std::string_view word;
};
constexpr Word kWords[] = {
    {Action::Kind::putNew, "put-new"},   {Action::Kind::putOld, "put-old"},
    {Action::Kind::dropNew, "drop-new"}, {Action::Kind::dropOld, "drop-old"},
    {Action::Kind::remove, "remove"},    {Action::Kind::removeFolder, "rmdir"},
};

constexpr std::string_view wordOf(Action::Kind kind) {
  for (const Word& word : kWords) {
    if (word.kind == kind) return word.word;
  }
  return "";
}

std::string expectedText(const Expected& expected) {
  switch (expected.what) {
    case Expected::What::any:
      return "any";
    case Expected::What::missing:
      return "missing";
    case Expected::What::bytes:
      break;
  }
  char hash[17] = {};
  const auto end = std::to_chars(hash, hash + 16, expected.hash, 16).ptr;
  std::string hex(hash, end);
  hex.insert(0, 16 - hex.size(), '0');
  return std::to_string(expected.size) + "." + hex;
}

std::optional<Expected> parseExpected(std::string_view text) {
  if (text == "any") return Expected{};
  if (text == "missing") return Expected{Expected::What::missing, 0, 0};
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.size() - dot - 1 != 16) return std::nullopt;
  Expected expected{Expected::What::bytes, 0, 0};
  const char* end = text.data() + dot;
  if (std::from_chars(text.data(), end, expected.size).ptr != end || dot == 0) {
    return std::nullopt;
  }
  end = text.data() + text.size();
  if (std::from_chars(text.data() + dot + 1, end, expected.hash, 16).ptr != end) {
    return std::nullopt;
  }
  return expected;
}

// Reads the word that ends at the next space or line end from `at`.
std::string_view takeWord(std::string_view text, std::size_t& at) {
  const std::size_t end = std::min(text.find(' ', at), text.find('\n', at));
  if (end == std::string_view::npos) {
    at = text.size();
    return {};
  }
  const std::string_view word = text.substr(at, end - at);
  at = end;
  return word;
}

bool takeSpace(std::string_view text, std::size_t& at) {
  if (at >= text.size() || text[at] != ' ') return false;
  ++at;
  return true;
}

// Reads "<count>:<bytes>" at `at`; moves `at` past it.
std::optional<fs::path> takePath(std::string_view text, std::size_t& at) {
  std::size_t count = 0;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), count);
  if (error != std::errc() || end == text.data() + text.size() || *end != ':') {
    return std::nullopt;
  }
  at = static_cast<std::size_t>(end - text.data()) + 1;
  if (count > text.size() - at) return std::nullopt;
  const std::string_view bytes = text.substr(at, count);
  at += count;
  // Bytes that are no UTF-8 make no path on Windows (the conversion
  // throws): a journal of this tool never holds them there.
  try {
    return disk::pathOfUtf8(bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool endsWith(const fs::path& path, std::string_view suffix) {
  return disk::utf8Of(path.filename()).ends_with(suffix);
}

// Why `action` is not a step this tool writes; nothing when it is one.
std::optional<std::string> notOwnStep(const Action& action) {
  if (!staysInside(action.path)) {
    return "names a path outside the scripts folder (" + disk::utf8Of(action.path) + ")";
  }
  const std::string shown = " (" + disk::utf8Of(action.path) + ")";
  for (std::string_view suffix : {kNewSuffix, kOldSuffix}) {
    if (endsWith(action.path, suffix)) return "names a temporary as a file of its own" + shown;
  }
  const bool own = inOwnFolder(action.path, action.kind == Action::Kind::removeFolder);
  if (action.throughLink && own) return "reaches the tool's own folder through a link" + shown;
  switch (action.kind) {
    case Action::Kind::remove:
      // In its own folder the tool writes only its files "tinkery_*.scp",
      // and it removes only a file whose bytes the run planned.
      if ((!own && !endsWith(action.path, kOriginalSuffix)) || (own && !ownFileName(action.path))) {
        return "removes a file that is not the tool's own" + shown;
      }
      if (action.expected.what != Expected::What::bytes) {
        return "removes a file without knowing its bytes" + shown;
      }
      break;
    case Action::Kind::removeFolder:
      if (action.path != fs::path(kOwnFolder) || action.throughLink) {
        return "removes a folder other than the tool's own" + shown;
      }
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace

// Whether `path` stays in the scripts folder: relative, and every name a
// name (no "..", ".", or empty one).
bool staysInside(const fs::path& path) {
  if (path.empty() || path.has_root_name() || path.has_root_directory()) return false;
  for (const fs::path& part : path) {
    const std::string name = disk::utf8Of(part);
    if (name.empty() || name == "." || name == "..") return false;
  }
  return true;
}

bool ownFileName(const fs::path& path) {
  auto part = path.begin();
  if (part == path.end() || disk::utf8Of(*part) != kOwnFolder || ++part == path.end()) {
    return false;
  }
  const std::string name = disk::utf8Of(*part);
  return ++part == path.end() && name.starts_with("tinkery_") && name.ends_with(".scp");
}

bool inOwnFolder(const fs::path& path, bool orTheFolder) {
  auto part = path.begin();
  if (part == path.end() || disk::utf8Of(*part) != kOwnFolder) return false;
  return orTheFolder || ++part != path.end();
}

Expected Expected::of(std::optional<std::string_view> bytes) {
  if (!bytes) return {What::missing, 0, 0};
  return {What::bytes, bytes->size(), hashOf(*bytes)};
}

std::uint64_t hashOf(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3u;
  }
  return hash;
}

std::string journalBytes(const std::vector<Action>& actions) {
  std::string text(kFirstLine);
  for (const Action& action : actions) {
    const std::string path = disk::utf8Of(action.path);
    text += wordOf(action.kind);
    text += action.throughLink ? " link " : " here ";
    text += std::to_string(path.size());
    text += ':';
    text += path;
    text += ' ';
    text += expectedText(action.expected);
    text += '\n';
  }
  text += kLastLine;
  return text;
}

std::optional<std::vector<Action>> parseJournal(std::string_view bytes) {
  if (!bytes.starts_with(kFirstLine)) return std::nullopt;
  std::vector<Action> actions;
  std::size_t at = kFirstLine.size();
  while (at < bytes.size()) {
    if (bytes.substr(at) == kLastLine) return actions;
    const std::string_view word = takeWord(bytes, at);
    const auto known = std::find_if(std::begin(kWords), std::end(kWords),
                                    [&](const Word& each) { return each.word == word; });
    if (known == std::end(kWords) || !takeSpace(bytes, at)) return std::nullopt;
    Action action{known->kind, {}, false, {}};
    const std::string_view via = takeWord(bytes, at);
    if ((via != "here" && via != "link") || !takeSpace(bytes, at)) return std::nullopt;
    action.throughLink = via == "link";
    std::optional<fs::path> path = takePath(bytes, at);
    if (!path || !takeSpace(bytes, at)) return std::nullopt;
    action.path = std::move(*path);
    const std::optional<Expected> expected = parseExpected(takeWord(bytes, at));
    if (!expected || at >= bytes.size() || bytes[at] != '\n') return std::nullopt;
    action.expected = *expected;
    ++at;
    actions.push_back(std::move(action));
  }
  return std::nullopt;  // no last line: cut
}

disk::Problem notOwnJournal(const std::vector<Action>& actions) {
  for (std::size_t step = 0; step < actions.size(); ++step) {
    if (const std::optional<std::string> reason = notOwnStep(actions[step])) {
      return {std::make_error_code(std::errc::operation_not_permitted),
              "its step " + std::to_string(step + 1) + " " + *reason};
    }
  }
  return {};
}

std::error_code writeNewFile(disk::Disk& disk, const fs::path& path, std::string_view bytes,
                             const disk::Status* like, bool& made) {
  std::unique_ptr<disk::File> file;
  std::error_code error = disk.createNew(path, file);
  if (error) return error;
  made = true;
  if (like != nullptr) error = file->keepOwnerAndMode(*like);
  if (!error && !(error = file->write(bytes)) && !(error = file->sync())) error = file->close();
  return error;
}

bool noHardLinkHere(std::error_code error) {
  return error == std::errc::operation_not_supported || error == std::errc::not_supported ||
         error == std::errc::function_not_supported ||
         error == std::errc::operation_not_permitted || error == std::errc::cross_device_link ||
         error == std::errc::too_many_links || error == std::errc::permission_denied;
}

std::error_code secondName(disk::Disk& disk, const fs::path& from, const fs::path& to,
                           std::string_view bytes, const disk::Status* like, bool& made,
                           bool& linked) {
  const std::error_code error = disk.link(from, to);
  linked = !error;
  made = linked;
  if (linked || !noHardLinkHere(error)) return error;
  return writeNewFile(disk, to, bytes, like, made);
}

fs::path journalPath(const fs::path& scripts, std::string_view suffix) {
  fs::path journal = scripts / kJournalName;
  journal += suffix;
  return journal;
}

disk::Problem removeStaleJournalTemporary(disk::Disk& disk, const fs::path& scripts,
                                          std::string_view suffix) {
  const fs::path next = journalPath(scripts, suffix);
  disk::Status status;
  if (const std::error_code error = disk.status(next, false, status)) {
    return problemAt("look at", next, error);
  }
  if (status.kind == disk::Kind::missing) return {};
  if (status.kind != disk::Kind::file) {
    disk::Problem problem = problemAt("remove", next, make_error_code(disk::Error::notRegularFile));
    problem.words +=
        "; it is not the tool's own: remove it by hand once you know where it came from";
    return problem;
  }
  if (const std::error_code error = disk.remove(next)) return problemAt("remove", next, error);
  return {};
}

Journaled writeJournal(disk::Disk& disk, const fs::path& scripts,
                       const std::vector<Action>& actions) {
  const fs::path journal = journalPath(scripts);
  const fs::path next = journalPath(scripts, kNewSuffix);
  // A journal's own temporary can only be left by a stopped run of ours,
  // under the lock that this run holds.
  if (disk::Problem stale = removeStaleJournalTemporary(disk, scripts, kNewSuffix)) {
    return {Written::no, std::move(stale)};
  }
  bool made = false;  // not needed: the temporary is removed on any failure
  std::error_code error = writeNewFile(disk, next, journalBytes(actions), nullptr, made);
  if (!error) error = disk.rename(next, journal);
  if (error) {
    disk.remove(next);
    return {Written::no, problemAt("write the journal", journal, error)};
  }
  // In place: from here on it is what a stopped run leaves, synced or not.
  if ((error = disk.syncFolder(scripts))) {
    return {Written::unsynced, problemAt("write the journal", journal, error)};
  }
  return {Written::done, {}};
}

disk::Problem removeJournal(disk::Disk& disk, const fs::path& scripts, bool sync) {
  const fs::path journal = journalPath(scripts);
  if (const std::error_code error = disk.remove(journal)) {
    return problemAt("remove", journal, error);
  }
  if (!sync) return {};
  if (const std::error_code error = disk.syncFolder(scripts)) {
    return problemAt("sync the folder", scripts, error);
  }
  return {};
}

std::string cannot(std::string_view verb, const fs::path& path, std::error_code error) {
  return disk::cannot(verb, disk::shownOf(path), error);
}

disk::Problem problemAt(std::string_view verb, const fs::path& path, std::error_code error) {
  return {error, cannot(verb, path, error)};
}

std::string notOurs(const fs::path& journal, const std::string& reason) {
  return disk::shownOf(journal) + " is not one this tool wrote: " + reason +
         "; nothing was changed; remove it by hand once you know where it came from";
}

std::vector<fs::path> foldersOf(const std::vector<fs::path>& paths) {
  std::vector<fs::path> folders;
  folders.reserve(paths.size());
  for (const fs::path& path : paths) folders.push_back(path.parent_path());
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

}  // namespace tinkery::commit
