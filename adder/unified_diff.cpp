#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "adder/adder.h"

namespace tinkery::adder {

namespace {

using serverscripts::FileChange;

// A file's lines, each with its line end; a last line may have none.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    const std::size_t length = feed == std::string_view::npos ? text.size() : feed + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

// ---- the part of both files that differs, and its context ----

constexpr std::size_t kContext = 3;

// The lines of both files that the diff looks at: from kContext lines
// before the first line that differs to kContext lines after the last one.
// The lines before them are the same in both (linesBefore of them), and so
// are those after, so a file of millions of lines that gains a few is never
// split into lines whole.
struct Window {
  std::string_view a;
  std::string_view b;
  std::size_t linesBefore;
};

// The start of the line `count` lines before the one at `at` (0 at most).
std::size_t linesBack(std::string_view text, std::size_t at, std::size_t count) {
  for (; at > 0 && count > 0; --count) {
    // text[at - 1] ends the line before; the feed before it ends the one before that.
    const std::size_t feed = at < 2 ? std::string_view::npos : text.rfind('\n', at - 2);
    at = feed == std::string_view::npos ? 0 : feed + 1;
  }
  return at;
}

// The end of the line `count` lines on from the one at `at` (text.size() at most).
std::size_t linesOn(std::string_view text, std::size_t at, std::size_t count) {
  for (; at < text.size() && count > 0; --count) {
    const std::size_t feed = text.find('\n', at);
    at = feed == std::string_view::npos ? text.size() : feed + 1;
  }
  return at;
}

// How many bytes, up to `most`, the two texts have in common from their
// start (forward) or from their end; compared a page at a time first.
std::size_t commonBytes(std::string_view a, std::string_view b, std::size_t most, bool forward) {
  constexpr std::size_t kPage = 4096;
  auto at = [forward](std::string_view text, std::size_t done, std::size_t length) {
    return text.data() + (forward ? done : text.size() - done - length);
  };
  std::size_t done = 0;
  while (most - done >= kPage && std::memcmp(at(a, done, kPage), at(b, done, kPage), kPage) == 0) {
    done += kPage;
  }
  while (done < most && *at(a, done, 1) == *at(b, done, 1)) ++done;
  return done;
}

std::size_t linesIn(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

Window windowOf(std::string_view a, std::string_view b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  const std::size_t differs = commonBytes(a, b, shorter, true);
  if (differs == a.size() && differs == b.size()) return {{}, {}, linesIn(a)};
  // The common first lines: those that end, with their line feed, before
  // the first byte that differs.
  const std::size_t lastFeed = differs == 0 ? std::string_view::npos : a.rfind('\n', differs - 1);
  const std::size_t prefix = lastFeed == std::string_view::npos ? 0 : lastFeed + 1;
  // The common last lines, after the first ones: the common last bytes,
  // from the first place in them where a line starts in both files.
  const std::size_t common = commonBytes(a, b, shorter - prefix, false);
  auto startsBoth = [&](std::size_t at) {
    const std::size_t inB = at - a.size() + b.size();
    return (at == prefix || a[at - 1] == '\n') && (inB == prefix || b[inB - 1] == '\n');
  };
  std::size_t suffix = a.size() - common;
  while (suffix < a.size() && !startsBoth(suffix)) ++suffix;
  const std::size_t begin = linesBack(a, prefix, kContext);
  const std::size_t aEnd = linesOn(a, suffix, kContext);
  const std::size_t bEnd = aEnd - a.size() + b.size();
  return {a.substr(begin, aEnd - begin), b.substr(begin, bEnd - begin),
          linesIn(a.substr(0, begin))};
}

// ---- the edit script: which lines stay, go and come ----

enum class Op : char { same = ' ', removed = '-', added = '+' };

// The lines of both files between their common first and last lines.
struct Middle {
  std::span<const std::string_view> a;
  std::span<const std::string_view> b;

  long n() const { return static_cast<long>(a.size()); }
  long m() const { return static_cast<long>(b.size()); }
  bool same(long x, long y) const {
    return a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)];
  }
};

// Myers' forward pass, step d reaching every path of d differences:
// trace[d] holds the furthest x on each diagonal -d - 1..d + 1 as it stood
// before step d. Empty when more than `most` differences are needed.
std::vector<std::vector<long>> forwardTrace(const Middle& middle, long most) {
  const long n = middle.n();
  const long m = middle.m();
  std::vector<long> furthest(static_cast<std::size_t>(2 * most + 3), 0);
  auto v = [&furthest, most](long k) -> long& {
    return furthest[static_cast<std::size_t>(k + most + 1)];
  };
  std::vector<std::vector<long>> trace;
  for (long d = 0; d <= most; ++d) {
    trace.emplace_back(&v(-d - 1), &v(d + 1) + 1);
    for (long k = -d; k <= d; k += 2) {
      long x = (k == -d || (k != d && v(k - 1) < v(k + 1))) ? v(k + 1) : v(k - 1) + 1;
      long y = x - k;
      while (x < n && y < m && middle.same(x, y)) {
        ++x;
        ++y;
      }
      v(k) = x;
      if (x >= n && y >= m) return trace;
    }
  }
  return {};
}

// The edit script of the middle part (Myers). Each step keeps only the
// diagonals it can reach, so the way back costs (D + 1)^2 values for D
// differing lines; past kMostDifferences the whole middle is removed and
// added instead: a longer diff, but as exact.
void middleScript(const Middle& middle, std::vector<Op>& ops) {
  constexpr long kMostDifferences = 2000;
  long x = middle.n();
  long y = middle.m();
  const std::vector<std::vector<long>> trace =
      x == 0 || y == 0 ? std::vector<std::vector<long>>{}
                       : forwardTrace(middle, std::min(x + y, kMostDifferences));
  if (trace.empty()) {
    ops.insert(ops.end(), middle.a.size(), Op::removed);
    ops.insert(ops.end(), middle.b.size(), Op::added);
    return;
  }
  // The way back, from the end of both files to their start.
  std::vector<Op> backwards;
  for (long d = static_cast<long>(trace.size()) - 1; d >= 0; --d) {
    // trace[d][i] is diagonal i - d - 1.
    const std::vector<long>& before = trace[static_cast<std::size_t>(d)];
    auto at = [&before, d](long k) { return before[static_cast<std::size_t>(k + d + 1)]; };
    const long k = x - y;
    const long previousK = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
    const long previousX = at(previousK);
    const long previousY = previousX - previousK;
    while (x > previousX && y > previousY) {
      backwards.push_back(Op::same);
      --x;
      --y;
    }
    if (d > 0) backwards.push_back(x == previousX ? Op::added : Op::removed);
    x = previousX;
    y = previousY;
  }
  ops.insert(ops.end(), backwards.rbegin(), backwards.rend());
}

// The edit script that turns the lines `a` into `b`: the common first and
// last lines as they are, Myers in between.
std::vector<Op> editScript(const std::vector<std::string_view>& a,
                           const std::vector<std::string_view>& b) {
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    ++suffix;
  }
  std::vector<Op> ops(prefix, Op::same);
  const std::span<const std::string_view> aLines(a);
  const std::span<const std::string_view> bLines(b);
  middleScript({aLines.subspan(prefix, a.size() - suffix - prefix),
                bLines.subspan(prefix, b.size() - suffix - prefix)},
               ops);
  ops.insert(ops.end(), suffix, Op::same);
  return ops;
}

// ---- the hunks: which parts of the script the diff shows ----

// Ops [begin, end) of the edit script, shown as one hunk.
struct Hunk {
  std::size_t begin;
  std::size_t end;
};

// Each change with kContext lines around it; changes at most two contexts
// apart share a hunk.
std::vector<Hunk> hunksOf(const std::vector<Op>& ops) {
  std::vector<Hunk> hunks;
  std::size_t i = 0;
  while (i < ops.size()) {
    while (i < ops.size() && ops[i] == Op::same) ++i;
    if (i == ops.size()) break;
    const std::size_t begin = i >= kContext ? i - kContext : 0;
    std::size_t end = i;
    for (;;) {
      while (end < ops.size() && ops[end] != Op::same) ++end;
      std::size_t next = end;
      while (next < ops.size() && ops[next] == Op::same) ++next;
      if (next < ops.size() && next - end <= 2 * kContext) {
        end = next;
        continue;
      }
      end = std::min(ops.size(), end + kContext);
      break;
    }
    hunks.push_back({begin, end});
    i = end;
  }
  return hunks;
}

// ---- the text of the diff ----

void appendLine(std::string& diff, char mark, std::string_view line) {
  diff += mark;
  diff += line;
  if (line.empty() || line.back() != '\n') diff += "\n\\ No newline at end of file\n";
}

std::string range(std::size_t from, std::size_t length) {
  return std::to_string(length == 0 ? from : from + 1) + "," + std::to_string(length);
}

void fileDiff(std::string& diff, const FileChange& change) {
  const std::string& relative = change.relative;
  const Window window = windowOf(change.before, change.after);
  const std::vector<std::string_view> a = linesOf(window.a);
  const std::vector<std::string_view> b = linesOf(window.b);
  const std::vector<Op> ops = editScript(a, b);
  // A name with a space ends in a tab, as diff writes it, so that patch
  // reads the whole name.
  const std::string nameEnd = relative.find(' ') == std::string::npos ? "\n" : "\t\n";
  diff += change.created ? "--- /dev/null\n" : "--- a/" + relative + nameEnd;
  diff += change.removed ? "+++ /dev/null\n" : "+++ b/" + relative + nameEnd;
  // Where each op stands in the window of both files.
  std::vector<std::size_t> aAt(ops.size() + 1, 0);
  std::vector<std::size_t> bAt(ops.size() + 1, 0);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    aAt[i + 1] = aAt[i] + (ops[i] != Op::added ? 1 : 0);
    bAt[i + 1] = bAt[i] + (ops[i] != Op::removed ? 1 : 0);
  }
  const std::size_t before = window.linesBefore;
  for (const Hunk& hunk : hunksOf(ops)) {
    diff += "@@ -" + range(before + aAt[hunk.begin], aAt[hunk.end] - aAt[hunk.begin]) + " +" +
            range(before + bAt[hunk.begin], bAt[hunk.end] - bAt[hunk.begin]) + " @@\n";
    for (std::size_t j = hunk.begin; j < hunk.end; ++j) {
      if (ops[j] == Op::added) {
        appendLine(diff, '+', b[bAt[j]]);
      } else {
        appendLine(diff, static_cast<char>(ops[j]), a[aAt[j]]);
      }
    }
  }
}

}  // namespace

std::string unifiedDiff(const std::vector<FileChange>& changes) {
  std::string diff;
  for (const FileChange& change : changes) {
    fileDiff(diff, change);
  }
  return diff;
}

LineCounts countLines(const FileChange& change) {
  LineCounts counts;
  const Window window = windowOf(change.before, change.after);
  for (const Op op : editScript(linesOf(window.a), linesOf(window.b))) {
    if (op == Op::added) ++counts.added;
    if (op == Op::removed) ++counts.removed;
  }
  return counts;
}

}  // namespace tinkery::adder
