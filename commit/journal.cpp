// The journal: its bytes, the shape of the tool's own steps, and writing
// and removing it.
#include <algorithm>
#include <charconv>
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

constexpr std::string_view kWords[] = {"put-new",  "put-old", "drop-new",
                                       "drop-old", "remove",  "rmdir"};

std::string expectedText(const Expected& expected) {
  if (expected.what == Expected::What::any) return "any";
  if (expected.what == Expected::What::missing) return "missing";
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
  if (dot == 0 || dot == std::string_view::npos || text.size() - dot - 1 != 16) return {};
  Expected expected{Expected::What::bytes, 0, 0};
  const char* end = text.data() + dot;
  if (std::from_chars(text.data(), end, expected.size).ptr != end) return {};
  end = text.data() + text.size();
  if (std::from_chars(text.data() + dot + 1, end, expected.hash, 16).ptr != end) return {};
  return expected;
}

// The text from `at` to the next space (or line end, with `last`), and
// `at` past that space; nothing where it is missing.
std::optional<std::string_view> take(std::string_view text, std::size_t& at, bool last = false) {
  const std::size_t end = text.find(last ? '\n' : ' ', at);
  if (end == std::string_view::npos || (!last && text.find('\n', at) < end)) return {};
  const std::string_view word = text.substr(at, end - at);
  at = end + 1;
  return word;
}

// "<count>:<bytes> " at `at`; `at` past it.
std::optional<std::string> takePath(std::string_view text, std::size_t& at) {
  std::size_t count = 0;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), count);
  if (error != std::errc() || end == text.data() + text.size() || *end != ':') return {};
  at = static_cast<std::size_t>(end - text.data()) + 1;
  if (count >= text.size() - at || text[at + count] != ' ') return {};
  at += count + 1;
  return std::string(text.substr(at - count - 1, count));
}

// Why `action` is not a step this tool writes; nothing when it is one.
std::optional<std::string> notOwnStep(const Action& action) {
  const std::string shown = " (" + action.path + ")";
  const disk::Result<disk::RelPath> path = disk::RelPath::of(action.path);
  if (!path) return "names a path outside the scripts folder" + shown;
  for (std::string_view suffix : {kNewSuffix, kOldSuffix}) {
    if (action.path.ends_with(suffix)) return "names a temporary as a file of its own" + shown;
  }
  const bool own = path->nested()
                       ? inOwnFolder(action.path)
                       : action.kind == Action::Kind::removeFolder && isOwnFolderName(action.path);
  if (action.throughLink && own) return "reaches the tool's own folder through a link" + shown;
  if (action.kind == Action::Kind::remove) {
    // In its own folder the tool writes only its files "tinkery_*.scp",
    // and it removes only a file whose bytes the run planned.
    if (own ? !isOwnFile(action.path) : !action.path.ends_with(kOriginalSuffix)) {
      return "removes a file that is not the tool's own" + shown;
    }
    if (action.expected.what != Expected::What::bytes) {
      return "removes a file without knowing its bytes" + shown;
    }
  }
  if (action.kind == Action::Kind::removeFolder &&
      (!isOwnFolderName(action.path) || action.throughLink)) {
    return "removes a folder other than the tool's own" + shown;
  }
  return std::nullopt;
}

}  // namespace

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
    text.append(kWords[static_cast<int>(action.kind)])
        .append(action.throughLink ? " link " : " here ");
    text.append(std::to_string(action.path.size())).append(":").append(action.path).append(" ");
    text.append(expectedText(action.expected)).append("\n");
  }
  return text.append(kLastLine);
}

std::optional<std::vector<Action>> parseJournal(std::string_view bytes) {
  if (!bytes.starts_with(kFirstLine)) return std::nullopt;
  std::vector<Action> actions;
  for (std::size_t at = kFirstLine.size(); at < bytes.size();) {
    if (bytes.substr(at) == kLastLine) return actions;
    const std::optional<std::string_view> word = take(bytes, at);
    const auto known = std::find(std::begin(kWords), std::end(kWords), word.value_or(""));
    const std::optional<std::string_view> via = take(bytes, at);
    if (known == std::end(kWords) || (via != "here" && via != "link")) return std::nullopt;
    std::optional<std::string> path = takePath(bytes, at);
    const std::optional<std::string_view> expected = path ? take(bytes, at, true) : std::nullopt;
    const std::optional<Expected> what = expected ? parseExpected(*expected) : std::nullopt;
    if (!what) return std::nullopt;
    actions.push_back({static_cast<Action::Kind>(known - std::begin(kWords)), std::move(*path),
                       via == "link", *what});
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

disk::RelPath journalName(std::string_view suffix) {
  static const disk::RelPath journal = *disk::RelPath::of(kJournalName);
  return journal.withSuffix(suffix);
}

disk::Problem removeStaleJournalTemporary(disk::Disk& disk, const fs::path& scripts,
                                          std::string_view suffix) {
  const Place stale{scripts, journalName(suffix)};
  const disk::Result<disk::Status> status = disk.status(scripts, stale.path, false);
  if (!status) return problemAt("look at", stale, status.error());
  if (status->kind == disk::Kind::missing) return {};
  if (status->kind != disk::Kind::file) {
    disk::Problem problem = problemAt("remove", stale, disk::Error::notRegularFile);
    problem.words +=
        "; it is not the tool's own: remove it by hand once you know where it came from";
    return problem;
  }
  return problemAt("remove", stale, disk.remove(scripts, stale.path));
}

disk::Problem writeJournal(disk::Disk& disk, const fs::path& scripts,
                           const std::vector<Action>& actions) {
  const Place journal{scripts, journalName()};
  const Place next{scripts, journalName(kNewSuffix)};
  // A journal's own temporary can only be left by a stopped run of ours,
  // under the lock that this run holds.
  if (disk::Problem stale = removeStaleJournalTemporary(disk, scripts, kNewSuffix)) return stale;
  std::error_code error = writeNewFile(disk, next, journalBytes(actions)).error();
  if (!error) error = disk.rename(scripts, next.path, journal.path);
  if (error) disk.remove(scripts, next.path);
  if (error) return problemAt("write the journal", journal, error);
  return problemAt("sync the folder", {scripts, {}}, disk.syncFolder(scripts, {}));
}

std::string notOurs(const fs::path& scripts, const std::string& reason) {
  return disk::shownOf(Place{scripts, journalName()}.full()) +
         " is not one this tool wrote: " + reason +
         "; nothing was changed; remove it by hand once you know where it came from";
}

}  // namespace tinkery::commit
