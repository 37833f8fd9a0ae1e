#include "app/folder_sets.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

namespace tinkery::app {
namespace {

// Where the word stands in a first section line: the line written for a word that is
// a line feed alone, which no answer and no line read from a file holds.
constexpr std::string_view kWordMark = "\n";

// Set files open with a header line and a space line; a file whose first
// section line is not within this many bytes is none of them.
constexpr std::size_t kOpeningLimit = 4096;

// The first line of the file that begins with "[", without its line end;
// nothing when there is none, or the file cannot be read.
std::optional<std::string> firstSectionLine(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  std::string line;
  std::size_t read = 0;
  while (read < kOpeningLimit && std::getline(file, line)) {
    read += line.size() + 1;
    if (line.ends_with('\r')) line.pop_back();
    if (line.starts_with('[')) return line;
  }
  return std::nullopt;
}

// What a file opening with `line` says of its set: nothing (it is not
// `file`), its kind alone (a first section the same for every word), or its
// kind and word.
struct Recognised {
  bool matches = false;
  bool namesWord = false;
  std::string word;
};

Recognised recognise(const script::SetFileLayout& file, std::string_view line) {
  const std::string marked = file.firstSectionLine(kWordMark);
  const std::size_t at = marked.find(kWordMark);
  if (at == std::string::npos) return {line == marked, false, {}};
  const std::string_view before = std::string_view(marked).substr(0, at);
  const std::string_view after = std::string_view(marked).substr(at + kWordMark.size());
  if (line.size() <= before.size() + after.size() || !line.starts_with(before) ||
      !line.ends_with(after)) {
    return {};
  }
  return {true, true,
          std::string(line.substr(before.size(), line.size() - before.size() - after.size()))};
}

// A file of a set that the folder holds, reached by one of the names a set's
// file has: through a link, the file the link leads to.
struct HeldFile {
  std::string shownName;       // "item_armors.scp", or where a link leads
  std::filesystem::path path;  // the name it was reached by
  const SetKind* kind;
  bool namesWord;
  std::string word;
};

// The set file `fileName` that a file opening with `line` is, if any: its
// kind, and its word when it tells one.
std::optional<HeldFile> asSetFile(std::string_view fileName, std::string_view line) {
  for (const SetKind& kind : kSetKinds) {
    for (const script::SetFileLayout& file : kind.files) {
      if (file.fileName != fileName) continue;
      Recognised recognised = recognise(file, line);
      if (recognised.matches) {
        return HeldFile{{}, {}, &kind, recognised.namesWord, std::move(recognised.word)};
      }
    }
  }
  return std::nullopt;
}

// Whether two paths lead to one file (a link and its file, or two hard
// links); false when either is not there.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

// A path for a message, as UTF-8 with '/' between its names.
std::string shownPath(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return {reinterpret_cast<const char*>(text.data()), text.size()};
}

// Where the symbolic link `path` of `folder` leads, for a message: from the
// folder when the file stands in it, else whole; nothing when it leads
// nowhere.
std::optional<std::filesystem::path> linkTarget(const script::ScriptFolder& folder,
                                                const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) return std::nullopt;
  const std::filesystem::path target = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  const std::filesystem::path home = std::filesystem::canonical(folder.pathOf("."), error);
  if (error) return target;
  const std::filesystem::path inFolder = target.lexically_relative(home);
  if (inFolder.empty() || *inFolder.begin() == "..") return target;
  return inFolder;
}

// The set file that `name` of `folder` is: a link is known by its own name
// or by that of the file it leads to, and told as that file.
std::optional<HeldFile> heldFile(const script::ScriptFolder& folder, std::string_view name) {
  const std::filesystem::path path = folder.pathOf(name);
  const std::optional<std::string> line = firstSectionLine(path);
  if (!line) return std::nullopt;
  const std::optional<std::filesystem::path> target = linkTarget(folder, path);
  std::optional<HeldFile> file = asSetFile(name, *line);
  if (!file && target) file = asSetFile(shownPath(target->filename()), *line);
  if (file) {
    file->shownName = target ? shownPath(*target) : std::string(name);
    file->path = path;
  }
  return file;
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

std::string setName(const SetKind& kind, const HeldFile* named) {
  std::string text(named != nullptr ? "the " : "a ");
  text.append(kind.name).append(" set");
  if (named != nullptr) text.append(" ").append(shownWord(named->word));
  return text;
}

// Every name a set's file may have: `kind`'s in its order, then the
// others' in theirs.
std::vector<std::string_view> setFileNames(const SetKind& kind) {
  std::vector<std::string_view> names;
  const auto addNames = [&names](const SetKind& k) {
    for (const script::SetFileLayout& file : k.files) {
      if (std::find(names.begin(), names.end(), file.fileName) == names.end()) {
        names.push_back(file.fileName);
      }
    }
  };
  addNames(kind);
  for (const SetKind& k : kSetKinds) addNames(k);
  return names;
}

// The set files that `folder` holds under `names`: each file once, however
// many of the names lead to it.
std::vector<HeldFile> heldFiles(const script::ScriptFolder& folder,
                                const std::vector<std::string_view>& names) {
  std::vector<HeldFile> held;
  for (const std::string_view name : names) {
    std::optional<HeldFile> file = heldFile(folder, name);
    if (!file) continue;
    const auto same = [&](const HeldFile& other) { return sameFile(other.path, file->path); };
    if (std::none_of(held.begin(), held.end(), same)) held.push_back(std::move(*file));
  }
  return held;
}

// The words that the files of `held` of the kind `kindName` name, each by
// its first file.
std::vector<const HeldFile*> wordsNamed(const std::vector<HeldFile>& held,
                                        std::string_view kindName) {
  std::vector<const HeldFile*> words;
  for (const HeldFile& file : held) {
    if (!file.namesWord || file.kind->name != kindName) continue;
    const auto sameWord = [&](const HeldFile* w) { return w->word == file.word; };
    if (std::none_of(words.begin(), words.end(), sameWord)) words.push_back(&file);
  }
  return words;
}

// The set that a held file belongs to.
struct Owner {
  bool ownSet = false;              // this run's set, or may be: the warning leaves the file out
  const HeldFile* named = nullptr;  // the file that names the set; none for a kind alone
};

// The set of `file`, one of the files `held`, beside this run's `kind` set
// `materialName`.
Owner ownerOf(const HeldFile& file, const std::vector<HeldFile>& held, const SetKind& kind,
              std::string_view materialName) {
  const bool sameKind = file.kind->name == kind.name;
  if (file.namesWord) return {sameKind && file.word == materialName, &file};
  // The one set of its kind that the folder's other files name, or of
  // several, none for certain; with none, a set of this run's kind may be
  // its own, and so may one of several.
  const std::vector<const HeldFile*> words = wordsNamed(held, file.kind->name);
  const bool ownWord = sameKind && std::any_of(words.begin(), words.end(), [&](const HeldFile* w) {
                         return w->word == materialName;
                       });
  if (ownWord || (sameKind && words.empty())) return {true, nullptr};
  return {false, words.size() == 1 ? words.front() : nullptr};
}

// Whether one of the names this run writes in `folder` leads to `file`.
bool isWritten(const script::ScriptFolder& folder, const std::vector<std::string_view>& written,
               const HeldFile& file) {
  return std::any_of(written.begin(), written.end(), [&](std::string_view name) {
    return sameFile(folder.pathOf(name), file.path);
  });
}

// The other sets that a folder held, and what this run did to their files.
struct OtherSets {
  // Each set by the file that names it, or by its first file when only its
  // kind is known; those named come first.
  std::vector<const HeldFile*> sets;
  std::vector<std::string> left;      // the files this run leaves, as shown
  std::vector<std::string> replaced;  // and those it wrote over
};

// The sets other than this run's `kind` set `materialName` that the files
// `held` belong to, found in `folder`, where the run writes `written`.
OtherSets otherSets(const script::ScriptFolder& folder, const std::vector<HeldFile>& held,
                    const SetKind& kind, std::string_view materialName,
                    const std::vector<std::string_view>& written) {
  OtherSets others;
  for (const HeldFile& file : held) {
    const Owner owner = ownerOf(file, held, kind, materialName);
    if (owner.ownSet) continue;
    const auto sameSet = [&](const HeldFile* set) {
      return set->kind->name == file.kind->name &&
             (set->namesWord ? owner.named != nullptr && set->word == owner.named->word
                             : owner.named == nullptr);
    };
    if (std::none_of(others.sets.begin(), others.sets.end(), sameSet)) {
      others.sets.push_back(owner.named != nullptr ? owner.named : &file);
    }
    (isWritten(folder, written, file) ? others.replaced : others.left).push_back(file.shownName);
  }
  std::stable_partition(others.sets.begin(), others.sets.end(),
                        [](const HeldFile* set) { return set->namesWord; });
  return others;
}

// The warning that tells `others`, which hold at least one set, beside
// this run's `kind` set `materialName`.
std::string warningText(const OtherSets& others, const SetKind& kind,
                        std::string_view materialName) {
  std::vector<std::string> setNames;
  setNames.reserve(others.sets.size());
  for (const HeldFile* set : others.sets)
    setNames.push_back(setName(*set->kind, set->namesWord ? set : nullptr));
  std::string text = "this folder held " + listed(setNames) + ": ";
  if (!others.left.empty()) {
    text.append(listed(others.left))
        .append(others.sets.size() == 1 ? " of it" : " of them")
        .append(others.left.size() == 1 ? " stays" : " stay")
        .append(" beside the ")
        .append(kind.name)
        .append(" set ")
        .append(shownWord(materialName));
    if (!others.replaced.empty()) text.append(", and ");
  }
  if (!others.replaced.empty()) {
    text.append(listed(others.replaced))
        .append(others.replaced.size() == 1 ? " was" : " were")
        .append(" written over");
  }
  return text.append("; make each set in a folder of its own");
}

}  // namespace

std::string otherSetsWarning(const script::ScriptFolder& folder, const SetKind& kind,
                             std::string_view materialName,
                             const std::vector<std::string_view>& written) {
  const std::vector<HeldFile> held = heldFiles(folder, setFileNames(kind));
  const OtherSets others = otherSets(folder, held, kind, materialName, written);
  if (others.sets.empty()) return "";
  return warningText(others, kind, materialName);
}

}  // namespace tinkery::app
