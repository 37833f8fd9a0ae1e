#include "serverscripts/scan.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <thread>

#include "serverscripts/files.h"

namespace tinkery::serverscripts {

namespace {

// The most threads that read and scan the loaded files.
constexpr std::size_t kScanThreads = 4;

// Scans one file after another. A name is folded into one reused buffer,
// so the scan allocates nothing but the hits.
class Scanner {
 public:
  explicit Scanner(const Query& query) : query_(query) { key_.reserve(256); }

  void scan(std::string_view text, std::size_t file, std::vector<Hit>& hits) {
    hits_ = &hits;
    file_ = file;
    mode_ = Mode::normal;
    walkScript(text, [this](const ScriptLine& line) {
      const std::string_view s = line.text;
      if (s.empty() || line.inComment) return true;
      const char opening = s.front();
      // Most lines are keys that cannot matter: tell them by their first byte.
      if (opening != '[' && mode_ == Mode::normal && opening != 'D' && opening != 'd' &&
          opening != ' ' && opening != '\t' &&
          !(query_.wantsLinks &&
            (opening == 'S' || opening == 's' || opening == 'M' || opening == 'm'))) {
        return true;
      }
      if (line.opensSection) {
        section(line);
      } else {
        content(line);
      }
      return true;
    });
  }

 private:
  enum class Mode { normal, defnames, regionType };

  void section(const ScriptLine& line) {
    const SectionLine& section = line.section;
    mode_ = Mode::normal;
    section_ = section.name;
    if (equalsIgnoringCase(section.kind, "DEFNAME")) {
      mode_ = Mode::defnames;
    } else if (equalsIgnoringCase(section.kind, "REGIONTYPE")) {
      mode_ = Mode::regionType;
      look(section.name, kRegionType, line.number, {});
      if (query_.wantsTerrains) terrain(line);
    } else if (equalsIgnoringCase(section.kind, "SKILLMENU")) {
      look(section.name, kMenu, line.number, {});
    }
    look(section.name, kDefined, line.number, {});
  }

  // The word after the name of a region type's section line: where the
  // server lets its resources be found ("t_rock", "t_tree").
  void terrain(const ScriptLine& line) {
    const std::string_view name = line.section.name;
    if (name.empty()) return;
    std::string_view rest =
        line.text.substr(static_cast<std::size_t>(name.data() + name.size() - line.text.data()));
    rest = rest.substr(0, rest.find(']'));
    while (!rest.empty() && isLineSpace(rest.front())) rest.remove_prefix(1);
    const std::string_view word = firstWord(rest);
    if (word.empty()) return;
    hits_->push_back(
        {kTerrain, lowered(name), file_, line.number, std::string(name), std::string(word)});
  }

  void content(const ScriptLine& line) {
    const std::string_view s = line.text;
    std::size_t first = 0;
    while (first < s.size() && isLineSpace(s[first])) ++first;
    if (first == s.size() || s.substr(first, 2) == "//") return;
    if (mode_ == Mode::defnames) {
      look(firstWord(s.substr(first)), kDefined, line.number, {});
      return;
    }
    const char key = s[first];
    if (key == 'D' || key == 'd') {
      // DESCRIPTION=, DAM= and the like are turned away by their next letters.
      if (s.size() - first < 8 || foldCase(s[first + 1]) != 'e' || foldCase(s[first + 2]) != 'f') {
        return;
      }
      if (auto value = keyValue(s, "DEFNAME")) look(firstWord(*value), kDefined, line.number, {});
    } else if ((key == 'R' || key == 'r') && mode_ == Mode::regionType) {
      if (auto value = keyValue(s, "RESOURCES")) {
        for (std::string_view rest = *value; !rest.empty();) {
          look(takeListWord(rest), kResource, line.number, section_);
        }
      }
    } else if (query_.wantsLinks && (key == 'S' || key == 's' || key == 'M' || key == 'm')) {
      auto value = keyValue(s, "SKILLMENU");
      if (!value) value = keyValue(s, "MAKEITEM");
      if (value) look(firstWord(*value), kLinked, line.number, section_);
    }
  }

  void look(std::string_view word, unsigned flag, std::size_t lineNumber,
            std::string_view section) {
    if (word.empty() || !query_.shapes.test(Query::shapeOf(word))) return;
    key_.assign(word);
    for (char& c : key_) c = foldCase(c);
    const auto found = query_.flags.find(key_);
    if (found == query_.flags.end() || (found->second & flag) == 0) return;
    hits_->push_back({flag, key_, file_, lineNumber, std::string(section), {}});
  }

  const Query& query_;
  std::vector<Hit>* hits_ = nullptr;
  std::size_t file_ = 0;
  Mode mode_ = Mode::normal;
  std::string_view section_;  // the name of the section the line stands in
  std::string key_;
};

}  // namespace

std::optional<std::vector<Hit>> scanFiles(disk::Disk& disk, const Query& query,
                                          const std::vector<LoadedFile>& files,
                                          std::vector<std::string>& problems) {
  // Files are read and scanned by a few threads, each with its own buffer
  // and hits; the hits are then put back in load order.
  std::vector<std::vector<Hit>> hits(files.size());
  std::vector<std::string> failures(files.size());  // each a whole problem
  std::atomic<std::size_t> next{0};
  const std::size_t threads = std::min<std::size_t>(
      {kScanThreads, std::max(1u, std::thread::hardware_concurrency()), files.size() / 64 + 1});
  // What a thread could not finish, such as an allocation that failed: it
  // stops, the others stop once the files run out, and this thread throws it.
  std::vector<std::exception_ptr> thrown(threads);
  auto work = [&](std::size_t thread) {
    try {
      std::string bytes;  // reused for every file the thread reads
      Scanner scanner(query);
      for (std::size_t i = next++; i < files.size(); i = next++) {
        if (readScriptFile(disk, files[i].path, files[i].relative, bytes, failures[i])) {
          scanner.scan(bytes, i, hits[i]);
        }
      }
    } catch (...) {
      thrown[thread] = std::current_exception();
      next = files.size();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work, t);
    work(0);
  }  // the helpers are joined here
  for (const std::exception_ptr& exception : thrown) {
    if (exception) std::rethrow_exception(exception);
  }
  std::vector<Hit> all;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!failures[i].empty()) {
      problems.push_back(failures[i]);
      return std::nullopt;
    }
    std::move(hits[i].begin(), hits[i].end(), std::back_inserter(all));
  }
  return all;
}

}  // namespace tinkery::serverscripts
