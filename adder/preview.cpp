/*
 * Words the per-file part of a dry run from the planned changes, using the same line counts as the
 * diff, and touches no file.
 */
#include <string>
#include <vector>

#include "adder/adder.h"

namespace tinkery::adder {

namespace {

std::string linesText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " line" : " lines");
}

}  // namespace

// No changes give an empty text, without the heading. Created and removed files are told first,
// whatever their counts; for the others, 3 lines added and 1 removed reads "gains 3 lines, loses 1
// line".
std::string previewOf(const std::vector<serverscripts::FileChange>& changes) {
  std::string text;
  if (!changes.empty()) text += "files:\n";
  for (const serverscripts::FileChange& change : changes) {
    const LineCounts counts = countLines(change);
    text += "  " + change.relative + ": ";
    if (change.created) {
      text += "new, " + linesText(counts.added);
    } else if (change.removed) {
      text += "would be removed, " + linesText(counts.removed);
    } else if (counts.added == 0) {
      text += "loses " + linesText(counts.removed);
    } else {
      text += "gains " + linesText(counts.added);
      if (counts.removed > 0) text += ", loses " + linesText(counts.removed);
    }
    if (change.keepOriginal) {
      text.append("; would keep the original as ").append(change.relative).append(kOriginalSuffix);
    }
    text += "\n";
  }
  return text;
}

}  // namespace tinkery::adder
