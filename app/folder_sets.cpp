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

// Where the word stands in an opening: the line written for a word that is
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

// What a file opening with `line` says of its set: nothing (it is no file
// of that opening), its kind alone (an opening the same for every word), or
// its kind and word.
struct Recognised {
  bool matches = false;
  bool namesWord = false;
  std::string word;
};

Recognised recognise(const script::FileOpening& opening, std::string_view line) {
  const std::string marked = opening.firstSection(kWordMark);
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

struct HeldFile {
  std::string_view fileName;
  const SetKind* kind;
  bool namesWord;
  std::string word;
};

std::optional<HeldFile> heldFile(std::string_view fileName, std::string_view line) {
  for (const SetKind& kind : kSetKinds) {
    for (const script::FileOpening& opening : kind.files) {
      if (opening.fileName != fileName) continue;
      Recognised recognised = recognise(opening, line);
      if (recognised.matches) {
        return HeldFile{fileName, &kind, recognised.namesWord, std::move(recognised.word)};
      }
    }
  }
  return std::nullopt;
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

}  // namespace

std::string otherSetsWarning(const script::ScriptFolder& folder, const SetKind& kind,
                             std::string_view materialName,
                             const std::vector<std::string_view>& written) {
  // Every name a set's file may have: this kind's in its order, then the
  // others' in theirs.
  std::vector<std::string_view> names;
  const auto addNames = [&names](const SetKind& k) {
    for (const script::FileOpening& opening : k.files) {
      if (std::find(names.begin(), names.end(), opening.fileName) == names.end()) {
        names.push_back(opening.fileName);
      }
    }
  };
  addNames(kind);
  for (const SetKind& k : kSetKinds) addNames(k);

  std::vector<HeldFile> held;
  for (const std::string_view name : names) {
    const std::optional<std::string> line = firstSectionLine(folder.pathOf(name));
    if (!line) continue;
    if (std::optional<HeldFile> file = heldFile(name, *line)) held.push_back(std::move(*file));
  }

  // The sets the files belong to, each named by its first file.
  std::vector<const HeldFile*> sets;
  std::vector<std::string> left;
  std::vector<std::string> replaced;
  for (const HeldFile& file : held) {
    const bool sameKind = file.kind->name == kind.name;
    const HeldFile* named = nullptr;
    if (file.namesWord) {
      if (sameKind && file.word == materialName) continue;
      named = &file;
    } else {
      // The one set of its kind that the folder's other files name; with
      // none, a set of this run's kind may be its own.
      std::size_t words = 0;
      for (const HeldFile& other : held) {
        if (other.namesWord && other.kind->name == file.kind->name &&
            (named == nullptr || other.word != named->word)) {
          ++words;
          if (named == nullptr) named = &other;
        }
      }
      if (words > 1 || (sameKind && (named == nullptr || named->word == materialName))) continue;
    }
    const auto sameSet = [&](const HeldFile* set) {
      return set->kind->name == file.kind->name &&
             (set->namesWord ? named != nullptr && set->word == named->word : named == nullptr);
    };
    if (std::none_of(sets.begin(), sets.end(), sameSet)) sets.push_back(named ? named : &file);
    const bool writes = std::find(written.begin(), written.end(), file.fileName) != written.end();
    (writes ? replaced : left).emplace_back(file.fileName);
  }
  if (sets.empty()) return "";

  std::vector<std::string> setNames;
  setNames.reserve(sets.size());
  for (const HeldFile* set : sets)
    setNames.push_back(setName(*set->kind, set->namesWord ? set : nullptr));
  std::string text = "this folder held " + listed(setNames) + ": ";
  if (!left.empty()) {
    text.append(listed(left))
        .append(sets.size() == 1 ? " of it" : " of them")
        .append(left.size() == 1 ? " stays" : " stay")
        .append(" beside the ")
        .append(kind.name)
        .append(" set ")
        .append(shownWord(materialName));
    if (!replaced.empty()) text.append(", and ");
  }
  if (!replaced.empty()) {
    text.append(listed(replaced))
        .append(replaced.size() == 1 ? " was" : " were")
        .append(" written over");
  }
  return text.append("; make each set in a folder of its own");
}

}  // namespace tinkery::app
