#include <algorithm>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "serverscripts/serverscripts.h"

namespace tinkery::serverscripts {

namespace {

// What the one pass over the loaded files looks for, by lower-case name.
enum Flag : unsigned {
  kDefined = 1,     // any section name, DEFNAME= value or [DEFNAME] word
  kMenu = 2,        // the name of a [SKILLMENU] section
  kRegionType = 4,  // the name of a [REGIONTYPE] section
  kResource = 8,    // a word of a region type's RESOURCES= line
  kLinked = 16,     // a SKILLMENU= or MAKEITEM= value
};

struct Hit {
  unsigned flag;
  std::string key;
  std::size_t file;
  std::size_t line;
  std::string regionType;  // for kResource: the region type that lists it
};

struct Query {
  std::unordered_map<std::string, unsigned> flags;
  bool wantsLinks = false;
  // Which (length, last letter) pairs the names have: most words of a
  // scripts tree are turned away by this before they are folded and hashed.
  std::bitset<std::size_t{64} * 256> shapes;

  static std::size_t shapeOf(std::string_view name) {
    const auto last = static_cast<unsigned char>(name.back());
    const unsigned folded = last >= 'A' && last <= 'Z' ? last - 'A' + 'a' : last;
    return std::min<std::size_t>(name.size(), 63) * 256 + folded;
  }

  void add(std::string_view name, unsigned flag) {
    if (name.empty()) return;
    flags[lowered(name)] |= flag;
    shapes.set(shapeOf(name));
    if (flag == kLinked) wantsLinks = true;
  }
};

bool isLineSpace(char c) { return c == ' ' || c == '\t'; }

// The most threads that read and scan the loaded files.
constexpr std::size_t kScanThreads = 4;

// Reads files whole into one buffer that only grows: no stat, no stdio
// buffer, no zero fill, a few large reads per file.
class FileReader {
 public:
  // The bytes of `file`, valid until the next call; nothing and the reason on failure.
  std::optional<std::string_view> read(const fs::path& file, std::string& reason) {
    std::size_t filled = 0;
#ifdef _WIN32
    std::FILE* in = _wfopen(file.c_str(), L"rb");
    if (in == nullptr) {
      reason = std::generic_category().message(errno);
      return std::nullopt;
    }
    std::setvbuf(in, nullptr, _IONBF, 0);
    for (;;) {
      if (buffer_.size() - filled < kBlock) buffer_.resize(filled + 4 * kBlock);
      const std::size_t got = std::fread(buffer_.data() + filled, 1, buffer_.size() - filled, in);
      filled += got;
      if (got == 0) break;
    }
    const bool failed = std::ferror(in) != 0;
    const int readError = errno;
    std::fclose(in);
#else
    // A regular file reads short only at its end: one read(2) for most.
    const int in = ::open(file.c_str(), O_RDONLY);
    if (in < 0) {
      reason = std::generic_category().message(errno);
      return std::nullopt;
    }
    bool failed = false;
    int readError = 0;
    for (;;) {
      if (buffer_.size() - filled < kBlock) buffer_.resize(filled + 4 * kBlock);
      const std::size_t room = buffer_.size() - filled;
      const ssize_t got = ::read(in, buffer_.data() + filled, room);
      if (got < 0) {
        if (errno == EINTR) continue;
        failed = true;
        readError = errno;
        break;
      }
      filled += static_cast<std::size_t>(got);
      if (static_cast<std::size_t>(got) < room) break;
    }
    ::close(in);
#endif
    if (failed) {
      reason = std::generic_category().message(readError);
      return std::nullopt;
    }
    return std::string_view(buffer_.data(), filled);
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 16;
  std::vector<char> buffer_;
};

}  // namespace

bool readWholeFile(const fs::path& file, std::string& bytes, std::string& reason) {
  FileReader reader;
  const std::optional<std::string_view> read = reader.read(file, reason);
  if (!read) return false;
  bytes.assign(*read);
  return true;
}

namespace {

std::string_view firstWord(std::string_view text) {
  std::size_t length = 0;
  while (length < text.size() && !isLineSpace(text[length]) && text[length] != '\r' &&
         text[length] != ',') {
    ++length;
  }
  return text.substr(0, length);
}

// Takes the next word of a list such as a RESOURCES= value ("2.0 mr_Fire,
// 1.0 mr_Frost") from the front of `rest`, with the spaces and commas
// before it; empty when only separators were left. It never takes more than
// `rest` holds, a trailing comma included.
std::string_view takeListWord(std::string_view& rest) {
  while (!rest.empty() && (isLineSpace(rest.front()) || rest.front() == ',')) {
    rest.remove_prefix(1);
  }
  const std::string_view word = firstWord(rest);
  rest.remove_prefix(std::min(rest.size(), std::max<std::size_t>(word.size(), 1)));
  return word;
}

// Scans script files line by line for the names of a Query. Only section
// lines and lines whose key can matter are looked at; a name is folded into
// one reused buffer, so the loop allocates nothing but the hits.
class Scanner {
 public:
  explicit Scanner(const Query& query) : query_(query) { key_.reserve(256); }

  // Adds the hits of `text`, the file numbered `file`, to `hits`.
  void scan(std::string_view text, std::size_t file, std::vector<Hit>& hits) {
    hits_ = &hits;
    enum class Mode { normal, comment, defnames, regionType };
    Mode mode = Mode::normal;
    std::string_view region;
    // Line numbers are counted only for a hit, from the last one counted.
    text_ = text;
    counted_ = 0;
    countedLines_ = 1;
    const char* const data = text.data();
    const std::size_t size = text.size();
    for (std::size_t at = 0; at < size;) {
      const void* feed = std::memchr(data + at, '\n', size - at);
      const std::size_t end =
          feed == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(feed) - data);
      const std::size_t begin = at;
      at = end + 1;

      if (end == begin) continue;
      const std::string_view s(data + begin, end - begin);
      const char opening = s.front();
      // Most lines are keys that cannot matter: tell them by their first byte.
      if (opening != '[' && mode == Mode::normal && opening != 'D' && opening != 'd' &&
          opening != ' ' && opening != '\t' &&
          !(query_.wantsLinks &&
            (opening == 'S' || opening == 's' || opening == 'M' || opening == 'm'))) {
        continue;
      }
      if (s.front() == '[') {
        const SectionLine section = parseSectionLine(s);
        if (equalsIgnoringCase(section.kind, "EOF")) return;
        mode = Mode::normal;
        if (equalsIgnoringCase(section.kind, "COMMENT")) {
          mode = Mode::comment;
          continue;
        }
        if (equalsIgnoringCase(section.kind, "DEFNAME")) {
          mode = Mode::defnames;
        } else if (equalsIgnoringCase(section.kind, "REGIONTYPE")) {
          mode = Mode::regionType;
          region = section.name;
          look(section.name, kRegionType, file, begin, {});
        } else if (equalsIgnoringCase(section.kind, "SKILLMENU")) {
          look(section.name, kMenu, file, begin, {});
        }
        look(section.name, kDefined, file, begin, {});
        continue;
      }
      if (mode == Mode::comment) continue;
      std::size_t first = 0;
      while (first < s.size() && isLineSpace(s[first])) ++first;
      if (first == s.size() || s.substr(first, 2) == "//") continue;
      if (mode == Mode::defnames) {
        look(firstWord(s.substr(first)), kDefined, file, begin, {});
        continue;
      }
      const char key = s[first];
      if (key == 'D' || key == 'd') {
        // DESCRIPTION=, DAM= and the like are turned away by their next letters.
        if (s.size() - first < 8 || foldCase(s[first + 1]) != 'e' ||
            foldCase(s[first + 2]) != 'f') {
          continue;
        }
        if (auto value = keyValue(s, "DEFNAME")) {
          look(firstWord(*value), kDefined, file, begin, {});
        }
      } else if ((key == 'R' || key == 'r') && mode == Mode::regionType) {
        if (auto value = keyValue(s, "RESOURCES")) {
          for (std::string_view rest = *value; !rest.empty();) {
            look(takeListWord(rest), kResource, file, begin, region);
          }
        }
      } else if (query_.wantsLinks && (key == 'S' || key == 's' || key == 'M' || key == 'm')) {
        auto value = keyValue(s, "SKILLMENU");
        if (!value) value = keyValue(s, "MAKEITEM");
        if (value) look(firstWord(*value), kLinked, file, begin, {});
      }
    }
  }

 private:
  void look(std::string_view word, unsigned flag, std::size_t file, std::size_t offset,
            std::string_view regionType) {
    if (word.empty() || !query_.shapes.test(Query::shapeOf(word))) return;
    key_.assign(word);
    for (char& c : key_) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const auto found = query_.flags.find(key_);
    if (found == query_.flags.end() || (found->second & flag) == 0) return;
    countedLines_ += static_cast<std::size_t>(
        std::count(text_.begin() + static_cast<std::ptrdiff_t>(counted_),
                   text_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
    counted_ = offset;
    hits_->push_back({flag, key_, file, countedLines_, std::string(regionType)});
  }

  const Query& query_;
  std::vector<Hit>* hits_ = nullptr;
  std::string key_;
  std::string_view text_;
  std::size_t counted_ = 0;       // the offset up to which lines are counted
  std::size_t countedLines_ = 1;  // the line number at that offset
};

// Every identifier a file defines: in lower case, and as written.
std::map<std::string, std::string> identifiersOf(std::string_view text) {
  std::map<std::string, std::string> found;
  bool inComment = false;
  for (std::size_t at = 0; at < text.size();) {
    const Line line = lineAt(text, at);
    const std::string_view s = text.substr(at, line.textEnd - at);
    at = line.end;
    if (!s.empty() && s.front() == '[') {
      const SectionLine section = parseSectionLine(s);
      if (equalsIgnoringCase(section.kind, "EOF")) break;
      inComment = equalsIgnoringCase(section.kind, "COMMENT");
      if (!inComment && !section.name.empty()) {
        found.emplace(lowered(section.name), section.name);
      }
    } else if (!inComment) {
      if (auto value = keyValue(s, "DEFNAME")) {
        found.emplace(lowered(firstWord(*value)), firstWord(*value));
      }
    }
  }
  return found;
}

// A line of the [RESOURCES] list: a file, or a folder when it ends in '/'.
struct ListEntry {
  std::string path;
  std::size_t lineNumber;
};

struct LoadedFile {
  std::string relative;
  fs::path path;
  int entry;  // the list line that loads it; -1 for a file at the top
};

std::string relativeText(const fs::path& path) { return path.generic_string(); }

bool isScriptName(const fs::path& name) {
  return equalsIgnoringCase(name.extension().string(), ".scp");
}

bool isFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The *.scp files directly in `folder`, in name order.
std::vector<fs::path> scriptsIn(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::path>> found;  // lower-case name, name
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    fs::path name = it->path().filename();
    std::error_code typeError;
    // The entry's type comes with the listing; only a link costs a stat.
    if (isScriptName(name) && it->is_regular_file(typeError)) {
      found.emplace_back(lowered(name.string()), std::move(name));
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.string() < b.second.string();
  });
  std::vector<fs::path> names;
  names.reserve(found.size());
  for (auto& [key, name] : found) names.push_back(std::move(name));
  return names;
}

std::string normalizedEntry(std::string_view text) {
  std::string path(text);
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.rfind("./", 0) == 0) path.erase(0, 2);
  return path;
}

// The ordered files the server loads: those at the top, then the list's, a
// name that is loaded already being skipped.
std::vector<LoadedFile> loadOrder(const fs::path& scripts, const std::vector<fs::path>& top,
                                  const std::vector<ListEntry>& entries) {
  std::vector<LoadedFile> loaded;
  std::set<std::string> names;
  auto load = [&](const std::string& relative, int entry) {
    const fs::path path = scripts / fs::path(relative);
    if (!names.insert(lowered(path.filename().string())).second) return;
    loaded.push_back({relative, path, entry});
  };
  for (const fs::path& name : top) load(relativeText(name), -1);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& path = entries[i].path;
    const int entry = static_cast<int>(i);
    if (!path.empty() && path.back() == '/') {
      for (const fs::path& name : scriptsIn(scripts / fs::path(path))) {
        load(path + relativeText(name), entry);
      }
    } else if (isFile(scripts / fs::path(path))) {
      load(path, entry);
    } else if (isFile(scripts / fs::path(path + ".scp"))) {
      load(path + ".scp", entry);
    }
  }
  return loaded;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// A file the plan changes, as it stands on disk and as it is to become.
struct Touched {
  std::string before;
  std::string after;
  bool existed = false;
  bool own = false;  // one of the tool's files
  int order = 0;
};

class Planner {
 public:
  Planner(const Request& request, Plan& plan)
      : request_(request), plan_(plan), scripts_(request.scripts) {}

  void run() {
    if (const std::string reason = notAFolder(scripts_); !reason.empty()) {
      refuse("cannot read scripts folder " + scripts_.string() + ": " + reason);
      return;
    }
    if (!checkSetsDiffer() || !findTable() || !readOwnFiles()) return;
    buildQuery();
    if (!scanLoadedFiles()) return;
    checkClashes();
    checkDroppedParts();
    checkRegionTypes();
    placeOwnFolder();
    if (!plan_.problems.empty()) return;
    for (std::size_t i = 0; i < request_.sets.size(); ++i) addSet(i);
    if (insertListLine_) addListLine();
    checkWrittenNames();
    if (!plan_.problems.empty()) return;
    finish();
  }

 private:
  void refuse(std::string problem) { plan_.problems.push_back(std::move(problem)); }

  std::string ownRelative(std::string_view name) const {
    return std::string(kOwnFolder) + "/" + std::string(name);
  }

  bool checkSetsDiffer() {
    const auto& sets = request_.sets;
    for (std::size_t i = 0; i < sets.size(); ++i) {
      for (std::size_t j = i + 1; j < sets.size(); ++j) {
        if (sets[i].ownFileName() == sets[j].ownFileName()) {
          refuse(sets[i].folder + " and " + sets[j].folder + " are both the " +
                 std::string(kindName(sets[i].kind)) + " set " + sets[i].word +
                 " (without case): give each set once");
        }
      }
    }
    return plan_.problems.empty();
  }

  bool findTable() {
    top_ = scriptsIn(scripts_);
    std::vector<std::string> tables;
    for (const fs::path& name : top_) {
      std::string bytes;
      std::string reason;
      if (!readWholeFile(scripts_ / name, bytes, reason)) {
        refuse("cannot read " + relativeText(name) + ": " + reason);
        return false;
      }
      for (std::size_t at = 0; at < bytes.size();) {
        const Line line = lineAt(bytes, at);
        const std::string_view s = std::string_view(bytes).substr(at, line.textEnd - at);
        if (!s.empty() && s.front() == '[' &&
            equalsIgnoringCase(parseSectionLine(s).kind, "RESOURCES")) {
          tables.push_back(relativeText(name));
          if (tables.size() == 1) {
            table_ = relativeText(name);
            tableBytes_ = bytes;
            resourcesLine_ = line;
          }
          break;
        }
        at = line.end;
      }
    }
    if (tables.empty()) {
      refuse("no script at the top of " + scripts_.string() +
             " has a [RESOURCES] section, so the files the server loads are not known");
      return false;
    }
    if (tables.size() > 1) {
      refuse("more than one script at the top of " + scripts_.string() +
             " has a [RESOURCES] section: " + joined(tables, ", "));
      return false;
    }
    const std::string_view bytes = tableBytes_;
    std::size_t lineNumber =
        1 + static_cast<std::size_t>(std::count(
                bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(resourcesLine_.begin),
                '\n'));
    for (std::size_t at = resourcesLine_.end; at < bytes.size();) {
      ++lineNumber;
      const Line line = lineAt(bytes, at);
      std::string_view s = bytes.substr(at, line.textEnd - at);
      at = line.end;
      if (!s.empty() && s.front() == '[') break;
      const std::size_t comment = s.find("//");
      if (comment != std::string_view::npos) s = s.substr(0, comment);
      while (!s.empty() && (isLineSpace(s.front()) || s.front() == '\r')) s.remove_prefix(1);
      while (!s.empty() && (isLineSpace(s.back()) || s.back() == '\r')) s.remove_suffix(1);
      if (!s.empty()) entries_.push_back({normalizedEntry(s), lineNumber});
    }
    return true;
  }

  bool readOwnFiles() {
    std::error_code error;
    const fs::path folder = scripts_ / std::string(kOwnFolder);
    if (fs::exists(folder, error) && !fs::is_directory(folder, error)) {
      refuse(std::string(kOwnFolder) + " in " + scripts_.string() +
             " is not a folder, and the tool writes its files into that folder");
      return false;
    }
    std::vector<std::string> names{std::string(kMenusFileName)};
    for (const Set& set : request_.sets) names.push_back(set.ownFileName());
    for (const std::string& name : names) {
      const fs::path path = folder / name;
      if (!fs::exists(fs::symlink_status(path, error))) continue;
      std::string bytes;
      std::string reason;
      if (!readWholeFile(path, bytes, reason)) {
        refuse("cannot read " + ownRelative(name) + ": " + reason);
        continue;
      }
      if (bytes.rfind(kOwnHeaderStart, 0) != 0) {
        refuse(ownRelative(name) + " was not written by tinkery-add, and the tool would " +
               "write a file of that name: move it away first");
        continue;
      }
      ownOnDisk_[name] = std::move(bytes);
    }
    return plan_.problems.empty();
  }

  void buildQuery() {
    for (std::size_t i = 0; i < request_.sets.size(); ++i) {
      const Set& set = request_.sets[i];
      std::set<std::string> now;
      for (const Definition& definition : set.definitions) {
        query_.add(definition.identifier, kDefined);
        now.insert(lowered(definition.identifier));
      }
      for (const SharedMenu& menu : set.sharedMenus) query_.add(menu.menu, kMenu);
      query_.add(set.regionResource(), kResource);
      const auto old = ownOnDisk_.find(set.ownFileName());
      if (old == ownOnDisk_.end()) continue;
      for (const auto& [key, identifier] : identifiersOf(old->second)) {
        if (now.count(key) == 0) {
          query_.add(key, kLinked);
          dropped_.emplace_back(i, identifier);
        }
      }
    }
    for (const FoundIn& foundIn : request_.foundIn) query_.add(foundIn.regionType, kRegionType);
  }

  bool scanLoadedFiles() {
    std::vector<LoadedFile> files = loadOrder(scripts_, top_, entries_);
    // The tool's folder is loaded once it is listed, as it will be.
    const std::string own = std::string(kOwnFolder) + "/";
    for (const fs::path& name : scriptsIn(scripts_ / std::string(kOwnFolder))) {
      const std::string relative = own + relativeText(name);
      if (std::none_of(files.begin(), files.end(),
                       [&relative](const LoadedFile& f) { return f.relative == relative; })) {
        files.push_back({relative, scripts_ / fs::path(relative), -1});
      }
    }
    files_ = std::move(files);
    // Files are read and scanned by a few threads, each with its own buffer
    // and hits; the hits are then put back in load order.
    std::vector<std::vector<Hit>> hits(files_.size());
    std::vector<std::string> failures(files_.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      FileReader reader;
      Scanner scanner(query_);
      for (std::size_t i = next++; i < files_.size(); i = next++) {
        const std::optional<std::string_view> bytes = reader.read(files_[i].path, failures[i]);
        if (bytes) scanner.scan(*bytes, i, hits[i]);
      }
    };
    const std::size_t threads = std::min<std::size_t>(
        {kScanThreads, std::max(1u, std::thread::hardware_concurrency()), files_.size() / 64 + 1});
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (!failures[i].empty()) {
        refuse("cannot read " + files_[i].relative + ": " + failures[i]);
        return false;
      }
      std::move(hits[i].begin(), hits[i].end(), std::back_inserter(hits_));
    }
    return true;
  }

  std::string placeOf(const Hit& hit) const {
    return files_[hit.file].relative + ":" + std::to_string(hit.line);
  }

  // An old file of one of the sets given, which the run replaces whole.
  bool isReplaced(std::size_t file) const {
    const std::string& relative = files_[file].relative;
    return std::any_of(request_.sets.begin(), request_.sets.end(), [&](const Set& set) {
      return relative == ownRelative(set.ownFileName()) && ownOnDisk_.count(set.ownFileName());
    });
  }

  void checkClashes() {
    std::map<std::string, std::string> bySets;  // identifier -> its first place
    for (const Set& set : request_.sets) {
      for (const Definition& definition : set.definitions) {
        const std::string key = lowered(definition.identifier);
        std::vector<std::string> places;
        for (const Hit& hit : hits_) {
          if (hit.flag == kDefined && hit.key == key && !isReplaced(hit.file)) {
            places.push_back(placeOf(hit));
          }
        }
        if (!places.empty()) {
          refuse(definition.identifier + " is already defined in " + joined(places, ", "));
        }
        const auto [first, isNew] = bySets.emplace(key, definition.place);
        if (!isNew) {
          refuse(definition.identifier + " is defined by two sets: " + first->second + " and " +
                 definition.place);
        }
      }
    }
  }

  void checkDroppedParts() {
    for (const auto& [setIndex, identifier] : dropped_) {
      const Set& set = request_.sets[setIndex];
      const std::string key = lowered(identifier);
      std::vector<std::string> places;
      for (const Hit& hit : hits_) {
        if (hit.flag == kLinked && hit.key == key && !isReplaced(hit.file)) {
          places.push_back(placeOf(hit));
        }
      }
      if (places.empty()) continue;
      refuse("the " + set.title() + " from " + set.folder + " no longer defines " + identifier +
             ", and the entries at " + joined(places, ", ") +
             " link to it: add the set with that part, or take those entries out first");
    }
  }

  void checkRegionTypes() {
    for (const FoundIn& foundIn : request_.foundIn) {
      const std::string key = lowered(foundIn.regionType);
      // The tool's own files hold no region types that it would edit.
      const bool known = std::any_of(hits_.begin(), hits_.end(), [this, &key](const Hit& hit) {
        return hit.flag == kRegionType && hit.key == key && !isOwnFile(hit.file);
      });
      if (!known) {
        refuse("no region type " + foundIn.regionType +
               " is defined in the files the server loads");
      }
    }
  }

  // Whether a line of the list loads the tool's folder before every file
  // with a region type that names a set's resource; if not, one is added first.
  void placeOwnFolder() {
    const std::string own = std::string(kOwnFolder) + "/";
    std::optional<std::size_t> existing;
    for (std::size_t i = 0; i < entries_.size() && !existing; ++i) {
      if (entries_[i].path == own) existing = i;
    }
    // The files whose region types name a set's resource, now or after the run.
    std::vector<std::pair<std::size_t, std::string>> regionFiles;  // file, "r_x names mr_y"
    std::set<std::string> resources;
    for (const Set& set : request_.sets) resources.insert(lowered(set.regionResource()));
    for (const Hit& hit : hits_) {
      if (hit.flag == kResource && resources.count(hit.key) && !isOwnFile(hit.file)) {
        regionFiles.emplace_back(hit.file, "the region type " + hit.regionType + " at " +
                                               placeOf(hit) + " names " + hit.key);
      }
      if (hit.flag == kRegionType && !isOwnFile(hit.file)) {
        for (const FoundIn& foundIn : request_.foundIn) {
          if (equalsIgnoringCase(foundIn.regionType, hit.key)) {
            regionFiles.emplace_back(hit.file, "the region type " + foundIn.regionType + " at " +
                                                   placeOf(hit) + " is to list the sets");
          }
        }
      }
    }
    bool earlyEnough = existing.has_value();
    for (const auto& [file, what] : regionFiles) {
      if (existing && files_[file].entry <= static_cast<int>(*existing)) earlyEnough = false;
    }
    insertListLine_ = !earlyEnough;
    ownEntry_ = earlyEnough ? static_cast<int>(*existing) : 0;
    for (const auto& [file, what] : regionFiles) {
      if (files_[file].entry < 0) {
        std::string problem = what;
        problem += ", but the server loads " + files_[file].relative;
        problem += " before any file of the list, so before " + own;
        refuse(std::move(problem));
      }
    }
  }

  bool isOwnFile(std::size_t file) const {
    return files_[file].relative.rfind(std::string(kOwnFolder) + "/", 0) == 0;
  }

  // Load ranks: the list line that loads a file, then its place in the load
  // order. The tool's files rank at the line that loads its folder.
  std::pair<int, std::size_t> rankOf(std::size_t file) const {
    if (isOwnFile(file)) return {ownEntry_, 0};
    int entry = files_[file].entry;
    if (insertListLine_ && entry >= 0) ++entry;
    return {entry, file};
  }

  Touched& touch(const std::string& relative) {
    auto found = touched_.find(relative);
    if (found != touched_.end()) return found->second;
    Touched file;
    file.order = static_cast<int>(touched_.size());
    file.own = relative.rfind(std::string(kOwnFolder) + "/", 0) == 0;
    const fs::path path = scripts_ / fs::path(relative);
    std::error_code error;
    if (fs::exists(path, error)) {
      std::string reason;
      if (!readWholeFile(path, file.before, reason)) {
        refuse("cannot read " + relative + ": " + reason);
      }
      file.existed = true;
      file.own = file.own && file.before.rfind(kOwnHeaderStart, 0) == 0;
    }
    file.after = file.before;
    return touched_.emplace(relative, std::move(file)).first->second;
  }

  // Inserts `lines` (each without its line end) after the last line of
  // `block` that is not blank, in the file's own line ends.
  static void insertAtEnd(std::string& text, Block block, const std::vector<std::string>& lines) {
    const std::string_view lineEnd = lineEndOf(text);
    std::size_t at = endOfLastContent(text, block);
    std::string inserted;
    if (at > 0 && text[at - 1] != '\n') inserted += lineEnd;  // a last line without its end
    for (const std::string& line : lines) {
      inserted += line;
      inserted += lineEnd;
    }
    text.insert(at, inserted);
  }

  // The file whose definition of the shared menu counts: the last loaded.
  std::optional<std::string> menuFile(const std::string& key) const {
    std::optional<std::pair<int, std::size_t>> best;
    std::optional<std::string> file;
    for (const Hit& hit : hits_) {
      if (hit.flag != kMenu || hit.key != key || isReplaced(hit.file)) continue;
      const auto rank = rankOf(hit.file);
      if (!best || rank >= *best) {
        best = rank;
        file = files_[hit.file].relative;
      }
    }
    if (menusDefine_.count(key) && (!best || std::pair<int, std::size_t>{ownEntry_, 0} >= *best)) {
      file = ownRelative(kMenusFileName);
    }
    return file;
  }

  void addSet(std::size_t index) {
    const Set& set = request_.sets[index];
    const std::string ownPath = ownRelative(set.ownFileName());
    Touched& own = touch(ownPath);
    own.after = set.ownContent;
    const char* state = !own.existed              ? ", new"
                        : own.before == own.after ? ", as it is"
                                                  : ", replaced";
    plan_.summary.push_back(set.title() + (set.weapons ? " (with weapons)" : "") + " from " +
                            set.folder + ": " + ownPath + state);
    for (const SharedMenu& menu : set.sharedMenus) joinMenu(menu);
    for (const FoundIn& foundIn : request_.foundIn) addToRegionType(set, foundIn);
    const std::string resource = lowered(set.regionResource());
    const bool listed =
        !request_.foundIn.empty() || std::any_of(hits_.begin(), hits_.end(), [&](const Hit& hit) {
          return hit.flag == kResource && hit.key == resource && !isReplaced(hit.file);
        });
    if (!listed) unlisted_.push_back(set.regionResource());
  }

  void joinMenu(const SharedMenu& menu) {
    const std::string key = lowered(menu.menu);
    const std::optional<std::string> file = menuFile(key);
    if (!file) {
      Touched& menus = touch(ownRelative(kMenusFileName));
      if (menus.after.empty()) {
        menus.after = std::string(kOwnHeaderStart) + " Written by tinkery-add " +
                      std::string(kVersion) +
                      ": the shared menus the server did not define; sets add their entries "
                      "here\r\n";
      }
      menus.after += menu.bytes;
      menusDefine_.insert(key);
      plan_.summary.push_back("  " + menu.menu + ": new, in " + ownRelative(kMenusFileName));
      return;
    }
    Touched& target = touch(*file);
    const std::optional<Block> block = findBlock(target.after, "SKILLMENU", menu.menu);
    if (!block) return;  // the scan found it there: it cannot be missing
    std::set<std::string> targets;
    const std::string_view text = target.after;
    for (std::size_t at = block->begin; at < block->end;) {
      const Line line = lineAt(text, at);
      const std::string_view s = text.substr(at, line.textEnd - at);
      if (auto value = keyValue(s, "SKILLMENU")) targets.insert(lowered(firstWord(*value)));
      if (auto value = keyValue(s, "MAKEITEM")) targets.insert(lowered(firstWord(*value)));
      at = line.end;
    }
    std::vector<std::string> lines;
    std::size_t added = 0;
    for (const MenuEntry& entry : menu.entries) {
      if (!entry.target.empty() && !targets.insert(entry.target).second) continue;
      lines.emplace_back();  // the empty line before each entry
      lines.insert(lines.end(), entry.lines.begin(), entry.lines.end());
      ++added;
    }
    if (added == 0) {
      plan_.summary.push_back("  " + menu.menu + ": its entries stand already in " + *file);
      return;
    }
    insertAtEnd(target.after, *block, lines);
    plan_.summary.push_back("  " + menu.menu + ": " + std::to_string(added) +
                            (added == 1 ? " entry" : " entries") + " added to its block in " +
                            *file);
  }

  void addToRegionType(const Set& set, const FoundIn& foundIn) {
    const std::string key = lowered(foundIn.regionType);
    std::optional<std::pair<int, std::size_t>> best;
    std::string file;
    for (const Hit& hit : hits_) {
      if (hit.flag != kRegionType || hit.key != key || isOwnFile(hit.file)) continue;
      if (!best || rankOf(hit.file) >= *best) {
        best = rankOf(hit.file);
        file = files_[hit.file].relative;
      }
    }
    Touched& target = touch(file);
    const std::optional<Block> block = findBlock(target.after, "REGIONTYPE", foundIn.regionType);
    if (!block) return;
    const std::string_view text = target.after;
    for (std::size_t at = block->begin; at < block->end;) {
      const Line line = lineAt(text, at);
      if (auto value = keyValue(text.substr(at, line.textEnd - at), "RESOURCES")) {
        for (std::string_view rest = *value; !rest.empty();) {
          if (equalsIgnoringCase(takeListWord(rest), set.regionResource())) {
            plan_.summary.push_back("  " + set.regionResource() + ": listed already by " +
                                    foundIn.regionType + " in " + file);
            return;
          }
        }
      }
      at = line.end;
    }
    insertAtEnd(target.after, *block, {"RESOURCES=" + foundIn.weight + " " + set.regionResource()});
    plan_.summary.push_back("  " + set.regionResource() + ": found in " + foundIn.regionType +
                            " with weight " + foundIn.weight + ", in " + file);
  }

  void addListLine() {
    Touched& table = touch(table_);
    std::string& text = table.after;
    const std::string_view lineEnd = lineEndOf(text);
    std::string inserted;
    if (resourcesLine_.end == resourcesLine_.textEnd) inserted += lineEnd;
    inserted += std::string(kOwnFolder) + "/";
    inserted += lineEnd;
    text.insert(resourcesLine_.end, inserted);
    plan_.summary.push_back(table_ + ": " + std::string(kOwnFolder) +
                            "/ added as the first line of [RESOURCES]");
  }

  // A file the server loads by name alone: every file written must have a
  // name that no other *.scp in the tree has.
  void checkWrittenNames() {
    std::map<std::string, std::string> written;  // lower-case name -> relative path
    for (const auto& [relative, file] : touched_) {
      if (!file.own && file.existed) continue;
      written[lowered(fs::path(relative).filename().string())] = relative;
    }
    std::error_code error;
    for (fs::recursive_directory_iterator
             it(scripts_, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
      const fs::path& path = it->path();
      if (!isScriptName(path.filename())) continue;
      const auto found = written.find(lowered(path.filename().string()));
      if (found == written.end()) continue;
      const std::string relative = relativeText(path.lexically_relative(scripts_));
      if (relative == found->second) continue;
      refuse("the server would skip " + found->second + ", since " + relative +
             " has its name: move that file away or rename it");
    }
  }

  void finish() {
    std::vector<std::pair<const std::string*, const Touched*>> files;
    for (const auto& [relative, file] : touched_) files.emplace_back(&relative, &file);
    // The sets' files first, the shared menus, the stock files, and the
    // list last: a run cut short never lists a folder that is not there.
    auto rank = [this](const std::string& relative, const Touched& file) {
      if (relative == table_) return 3;
      if (file.own && relative == ownRelative(kMenusFileName)) return 1;
      return file.own || relative.rfind(std::string(kOwnFolder) + "/", 0) == 0 ? 0 : 2;
    };
    std::stable_sort(files.begin(), files.end(), [&rank](const auto& a, const auto& b) {
      const int ra = rank(*a.first, *a.second);
      const int rb = rank(*b.first, *b.second);
      return ra != rb ? ra < rb : a.second->order < b.second->order;
    });
    std::vector<std::string> kept;
    for (const auto& [relative, file] : files) {
      if (file->existed && file->before == file->after) continue;
      FileChange change;
      change.relative = *relative;
      change.created = !file->existed;
      change.before = file->before;
      change.after = file->after;
      std::error_code error;
      const fs::path original = scripts_ / fs::path(*relative + ".orig");
      change.keepOriginal =
          file->existed && !file->own && !fs::exists(fs::symlink_status(original, error));
      if (change.keepOriginal) kept.push_back(*relative + ".orig");
      plan_.changes.push_back(std::move(change));
    }
    if (!kept.empty()) plan_.summary.push_back("kept as they were: " + joined(kept, ", "));
    for (const std::string& resource : unlisted_) {
      plan_.summary.push_back(resource +
                              " is in no region type yet, so the world yields none of it: add "
                              "--found-in REGIONTYPE=WEIGHT, such as --found-in "
                              "r_default_rock=2.0, to list it in that region type");
    }
  }

  const Request& request_;
  Plan& plan_;
  fs::path scripts_;
  std::vector<fs::path> top_;
  std::string table_;
  std::string tableBytes_;
  Line resourcesLine_{0, 0, 0};
  std::vector<ListEntry> entries_;
  std::map<std::string, std::string> ownOnDisk_;              // the tool's files there now, by name
  std::vector<std::pair<std::size_t, std::string>> dropped_;  // set, identifier
  Query query_;
  std::vector<LoadedFile> files_;
  std::vector<Hit> hits_;
  bool insertListLine_ = false;
  int ownEntry_ = 0;
  std::map<std::string, Touched> touched_;
  std::set<std::string> menusDefine_;  // shared menus new in the tool's menu file
  std::vector<std::string> unlisted_;
};

}  // namespace

Plan planAddition(const Request& request) {
  Plan plan;
  Planner(request, plan).run();
  return plan;
}

}  // namespace tinkery::serverscripts
