// The dry run's diff and its counts of lines, in process: the hunks, their
// line numbers and context wherever a change stands in a file, and the
// counts the preview gives. The texts are compared as visible bytes.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "adder/adder.h"
#include "serverchange/serverchange.h"
#include "tests/support.h"

namespace tinkery::adder {
namespace {

// The lines "1\n" to "N\n", with line `changed` as `as` ("" drops it).
std::string numbered(int count, int changed = 0, std::string_view as = "") {
  std::string text;
  // Counting starts at 1, so the default `changed` of 0 matches no line and the text keeps every
  // number.
  for (int n = 1; n <= count; ++n) {
    if (n != changed) {
      text += std::to_string(n) + "\n";
    } else if (!as.empty()) {
      // With an empty `as` nothing is appended: numbered(30, 25) has 29 lines, and "26" directly
      // follows "24".
      text += std::string(as) + "\n";
    }
  }
  return text;
}

TEST(UnifiedDiff, EachChangeWithItsContextAndItsLineNumbers) {
  struct Case {
    std::string_view what;
    std::string before;
    std::string after;
    // Goes into the change and also picks the expected old-side header, so a new file needs both
    // this and an empty `before`.
    bool created;
    std::string hunks;  // after the two header lines
    std::size_t added;
    std::size_t removed;
  };
  const std::string twenty = numbered(20, 3, "three");
  const Case cases[] = {
      {"in the middle", numbered(10), numbered(10, 5, "five"), false,
       "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n", 1, 1},
      {"far from the start", numbered(30), numbered(30, 25), false,
       "@@ -22,7 +22,6 @@\n 22\n 23\n 24\n-25\n 26\n 27\n 28\n", 0, 1},
      {"near the start", "a\nb\nc\nd\ne\nf\n", "a\nnew\nb\nc\nd\ne\nf\n", false,
       "@@ -1,4 +1,5 @@\n a\n+new\n b\n c\n d\n", 1, 0},
      {"two changes far apart", numbered(20),
       twenty.substr(0, twenty.find("17\n")) + "seventeen\n18\n19\n20\n", false,
       "@@ -1,6 +1,6 @@\n 1\n 2\n-3\n+three\n 4\n 5\n 6\n"
       "@@ -14,7 +14,7 @@\n 14\n 15\n 16\n-17\n+seventeen\n 18\n 19\n 20\n",
       2, 2},
      {"after a last line without its end", "a\nb\nc\nd\ne", "a\nb\nc\nd\ne\nf\n", false,
       "@@ -2,4 +2,5 @@\n b\n c\n d\n-e\n\\ No newline at end of file\n+e\n+f\n", 2, 1},
      {"a last line that loses its end", "a\nb\n", "a\nb", false,
       "@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ No newline at end of file\n", 1, 1},
      {"the same lines again: the last ones are not the first ones", "x\nx\n", "x\nx\nx\n", false,
       "@@ -1,2 +1,3 @@\n x\n x\n+x\n", 1, 0},
      {"CR LF lines", "a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\n", false,
       "@@ -1,3 +1,3 @@\n a\r\n-b\r\n+B\r\n c\r\n", 1, 1},
      {"a first line that gains a CR", "a\nb\n", "a\r\nb\n", false,
       "@@ -1,2 +1,2 @@\n-a\n+a\r\n b\n", 1, 1},
      {"a line that ends as the one before it did", "a\nb\nc\nd\ne\n", "a\nXb\nc\nd\ne\n", false,
       "@@ -1,5 +1,5 @@\n a\n-b\n+Xb\n c\n d\n e\n", 1, 1},
      {"the same bytes", numbered(5), numbered(5), false, "", 0, 0},
      {"a new file", "", "a\nb\n", true, "@@ -0,0 +1,2 @@\n+a\n+b\n", 2, 0},
  };
  for (const Case& c : cases) {
    serverscripts::FileChange change;
    change.relative = "f.scp";
    change.created = c.created;
    change.before = c.before;
    change.after = c.after;
    // Expected even when the bytes are the same: that case has empty hunks, so its diff is these
    // two lines alone.
    const std::string header =
        std::string(c.created ? "--- /dev/null\n" : "--- a/f.scp\n") + "+++ b/f.scp\n";
    EXPECT_EQ(testing::visible(unifiedDiff({change})), testing::visible(header + c.hunks))
        << c.what;
    const LineCounts counts = countLines(change);
    EXPECT_EQ(counts.added, c.added) << c.what;
    EXPECT_EQ(counts.removed, c.removed) << c.what;
  }
}

}  // namespace
}  // namespace tinkery::adder
