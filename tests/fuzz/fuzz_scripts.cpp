// Fuzzes tinkery-add's plan: the input bytes become a small scripts tree in
// memory (its parts, split at each NUL byte, are the files of a fixed list
// of names, the table script first; an empty part is no file), and a metal
// and a wood set that the
// built-in tinkery wrote are planned onto it. Besides crashes it checks:
// - a refusal changes nothing, and a plan refuses or changes;
// - every file of the server that it changes keeps every old byte, in order,
//   but the weight of a set's resource listed already;
// - the dry run's diff, applied to the old bytes, gives the new ones;
// - put in place through the commit layer, the plan leaves exactly its
//   files' new bytes and nothing of the tool's own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "adder/adder.h"
#include "app/app.h"
#include "commit/commit.h"
#include "dialogue/dialogue.h"
#include "serverchange/serverchange.h"
#include "testing/memory_console.h"
#include "testing/memory_disk.h"
#include "tests/expected_console.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = std::filesystem;
using tinkery::disk::MemoryDisk;
using tinkery::fuzzing::require;

namespace {

constexpr const char* kNames[] = {
    "scripts.scp",
    "items/a.scp",
    "items/B.scp",
    "crafting/sm_blacksmith.scp",
    "crafting/bows.scp",
    "regions/rt.scp",
    "top.scp",
    "tinkery/tinkery_menus.scp",
    "tinkery/tinkery_metal_fire.scp",
};

const fs::path kScripts = "/s";

// The files of the two sets, written once by tinkery itself.
const std::map<std::string, std::map<std::string, std::string>>& setFiles() {
  static const auto files = [] {
    std::map<std::string, std::map<std::string, std::string>> sets;
    const std::pair<const char*, std::string_view> answers[] = {
        {"fire", tinkery::testing::kTypicalSmithingAnswers},
        {"lightning", tinkery::testing::kTypicalBowcraftAnswers},
    };
    for (const auto& [name, typed] : answers) {
      const fs::path folder = tinkery::fuzzing::scratchFolder() / name;
      fs::create_directories(folder);
      tinkery::dialogue::MemoryInput in{std::string(typed)};
      tinkery::dialogue::MemoryOutput out;
      std::ostringstream err;
      require(tinkery::app::runTinkery(in, out, err, folder) == 0, "the sets are written");
      for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        sets[name][entry.path().filename().string()] = tinkery::fuzzing::readBytes(entry.path());
      }
    }
    return sets;
  }();
  return files;
}

void plantTree(MemoryDisk& memory, std::string_view input) {
  tinkery::fuzzing::plantParts(memory, kScripts, kNames, input);
  for (const auto& [set, files] : setFiles()) {
    for (const auto& [name, bytes] : files) memory.addFile(fs::path("/sets") / set / name, bytes);
  }
}

// `text` without the weight that stands before a set's resource on a line
// ("RESOURCES=1.0 mr_Fire"), which --found-in may change in place.
std::string withoutSetWeights(std::string_view text) {
  std::string kept(text);
  std::string lower(text);
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  for (const std::string_view resource : {" mr_fire", " mr_lightning"}) {
    for (std::size_t at = lower.rfind(resource); at != std::string::npos;
         at = at == 0 ? std::string::npos : lower.rfind(resource, at - 1)) {
      std::size_t begin = at;
      while (begin > 0 &&
             ((kept[begin - 1] >= '0' && kept[begin - 1] <= '9') || kept[begin - 1] == '.')) {
        --begin;
      }
      kept.erase(begin, at - begin);
      lower.erase(begin, at - begin);
      at = begin;
    }
  }
  return kept;
}

bool keepsEveryByte(std::string_view before, std::string_view after) {
  std::size_t at = 0;
  for (const char c : after) {
    if (at < before.size() && before[at] == c) ++at;
  }
  return at == before.size();
}

// The lines of `text`, each with its line end.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n') + 1, text.size());
    lines.push_back(text.substr(0, end == 0 ? text.size() : end));
    text.remove_prefix(lines.back().size());
  }
  return lines;
}

// Applies the hunks of one file's part of a unified diff to `before`.
std::string applyHunks(std::string_view before, const std::vector<std::string_view>& diff,
                       std::size_t& at) {
  const std::vector<std::string_view> old = linesOf(before);
  std::string result;
  std::size_t copied = 0;
  while (at < diff.size() && diff[at].starts_with("@@ -")) {
    unsigned long start = 0;
    unsigned long length = 0;
    require(std::sscanf(std::string(diff[at]).c_str(), "@@ -%lu,%lu", &start, &length) == 2,
            "a hunk header reads");
    const std::size_t from = length == 0 ? start : start - 1;
    require(from >= copied && from <= old.size(), "hunks in order");
    for (; copied < from; ++copied) result += old[copied];
    for (++at; at < diff.size() && !diff[at].starts_with("@@") && !diff[at].starts_with("---");
         ++at) {
      const char mark = diff[at][0];
      std::string_view line = diff[at].substr(1);
      if (at + 1 < diff.size() && diff[at + 1] == "\\ No newline at end of file\n") {
        line.remove_suffix(1);
        ++at;
      }
      if (mark == '+') {
        result += line;
        continue;
      }
      require(copied < old.size() && old[copied] == line, "a hunk's old lines are there");
      if (mark == ' ') result += line;
      ++copied;
    }
  }
  for (; copied < old.size(); ++copied) result += old[copied];
  return result;
}

// The new bytes of each file, from the diff applied to the old ones.
std::map<std::string, std::string> applyDiff(
    const std::string& text, const std::vector<tinkery::serverscripts::FileChange>& changes) {
  std::map<std::string, std::string> befores;
  for (const auto& change : changes) befores[change.relative] = change.before;
  std::map<std::string, std::string> afters;
  const std::vector<std::string_view> diff = linesOf(text);
  std::size_t at = 0;
  while (at < diff.size()) {
    require(
        diff[at].starts_with("--- ") && at + 1 < diff.size() && diff[at + 1].starts_with("+++ b/"),
        "a file's part begins with its names");
    std::string name(diff[at + 1].substr(6));
    while (!name.empty() && (name.back() == '\n' || name.back() == '\t')) name.pop_back();
    const bool created = diff[at] == "--- /dev/null\n";
    at += 2;
    afters[name] = applyHunks(created ? std::string() : befores[name], diff, at);
  }
  return afters;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  MemoryDisk memory;
  plantTree(memory, input);
  const auto before = memory.snapshot();

  tinkery::serverscripts::Request request;
  request.disk = &memory;
  request.scripts = kScripts;
  request.foundIn.push_back({"r_default_rock", "2.0", tinkery::serverscripts::SetKind::metal});
  request.foundIn.push_back({"r_default_tree", "1.0", tinkery::serverscripts::SetKind::wood});
  std::vector<std::string> problems;
  for (const char* set : {"/sets/fire", "/sets/lightning"}) {
    auto read = tinkery::serverscripts::readSetFolder(memory, set, set, problems);
    require(read.has_value() && problems.empty(), "the sets read");
    request.sets.push_back(std::move(*read));
  }
  tinkery::serverscripts::Plan plan = tinkery::serverscripts::planAddition(request);
  require(memory.snapshot() == before, "planning changes nothing");
  if (!plan.problems.empty()) {
    require(plan.changes.empty(), "a refusal changes nothing");
    return 0;
  }
  for (const auto& change : plan.changes) {
    if (change.created || change.relative.starts_with("tinkery/")) continue;
    require(keepsEveryByte(withoutSetWeights(change.before), withoutSetWeights(change.after)),
            "every old byte stays, in order, but a set's weight");
  }
  std::vector<tinkery::serverscripts::FileChange> plain = plan.changes;
  for (auto& change : plain) change.keepOriginal = false;
  const auto afters = applyDiff(tinkery::adder::unifiedDiff(plain), plain);
  for (const auto& change : plain) {
    if (change.before == change.after) continue;
    const auto found = afters.find(change.relative);
    require(found != afters.end() && found->second == change.after, "the diff gives the new bytes");
  }

  // Put in place, every file holds its new bytes, and nothing else moved.
  auto opened = tinkery::commit::Session::open(memory, kScripts);
  require(static_cast<bool>(opened.result), "the lock is taken");
  tinkery::commit::Session& session = *opened.result;
  const auto replacements = tinkery::adder::replacementsOf(plan.changes, problems);
  require(problems.empty(), "every planned path is one below the scripts folder");
  const tinkery::commit::Outcome outcome = session.apply(replacements);
  require(!session.close(), "the lock file goes");
  if (outcome.state != tinkery::commit::Outcome::State::done) {
    require(
        outcome.state == tinkery::commit::Outcome::State::unchanged && memory.snapshot() == before,
        "a refused write changes nothing");
    return 0;
  }
  auto expected = before;
  for (const auto& replacement : replacements) {
    expected[(kScripts / replacement.path.text()).relative_path().generic_string()] =
        *replacement.after;
  }
  // Folders aside: the tool's own is made when it is missing.
  auto after = memory.snapshot();
  std::erase_if(after, [](const auto& node) { return node.second == "<dir>"; });
  std::erase_if(expected, [](const auto& node) { return node.second == "<dir>"; });
  require(after == expected, "exactly the plan's bytes are in place");
  return 0;
}
