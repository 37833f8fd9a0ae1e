// tinkery-add's words at the binary: what a later run says of the .orig
// copies that stand already.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/expected_console.h"
#include "tests/support.h"

namespace tinkery::testing {
namespace {

const fs::path kAddBinary = TINKERY_ADD_BINARY;

RunResult add(const fs::path& directory, const std::vector<std::string>& arguments) {
  return runProgram(directory, kAddBinary, arguments);
}

// The .orig entries of `tree`, as snapshotTree gives them.
std::map<std::string, std::string> copiesIn(const fs::path& tree) {
  std::map<std::string, std::string> copies = snapshotTree(tree);
  std::erase_if(copies, [](const auto& entry) { return !entry.first.ends_with(".orig"); });
  return copies;
}

void appendTo(const fs::path& file, std::string_view bytes) {
  writeBytes(file, readBytes(file) + std::string(bytes));
}

// Fire's first run keeps crafting/sm_blacksmith.scp, regions/regiontypes.scp
// and scripts.scp as .orig; Frost, added later, joins the first two again.
// The copies that first run kept are the tool's own, whatever runs came
// between: a later run warns of nothing. A copy that is not its file
// without the tool's lines is warned of, and stays as it is.
TEST(AddCopies, ALaterRunWarnsOnlyOfACopyThatIsNotItsFileWithoutTheToolsLines) {
  struct Case {
    std::string_view name;
    std::function<void(const fs::path& dir, const fs::path& tree)> between;
    bool dryRun;
    std::string warning;  // standard error, after "tinkery-add: warning: "
  };
  const std::vector<std::string> rock = {"--found-in", "r_default_rock=2.0"};
  const auto nothing = [](const fs::path&, const fs::path&) {};
  const Case cases[] = {
      {"the tool's copies", nothing, false, ""},
      {"the tool's copies, in a dry run", nothing, true, ""},
      {"the tool's copies, after a removal and a new add of Fire",
       [&rock](const fs::path& dir, const fs::path&) {
         ASSERT_EQ(add(dir, {"--remove", "tree", "Fire"}).exitStatus, 0);
         std::vector<std::string> again = rock;
         again.insert(again.end(), {"tree", "fire"});
         ASSERT_EQ(add(dir, again).exitStatus, 0);
       },
       false, ""},
      {"a copy changed by hand",
       [](const fs::path&, const fs::path& tree) {
         appendTo(tree / "regions/regiontypes.scp.orig", "// mine\r\n");
       },
       false,
       "no copy kept: regions/regiontypes.scp.orig stands there already and is not that file "
       "without the tool's lines (not the tool's copy, or the file was changed by hand since), "
       "and the tool writes no file over it\n"},
      {"a copy changed by hand, in a dry run",
       [](const fs::path&, const fs::path& tree) {
         appendTo(tree / "regions/regiontypes.scp.orig", "// mine\r\n");
       },
       true,
       "no copy would be kept: regions/regiontypes.scp.orig stands there already and is not "
       "that file without the tool's lines (not the tool's copy, or the file was changed by hand "
       "since), and the tool writes no file over it\n"},
      {"a file changed by hand since, and a folder for a copy",
       [](const fs::path&, const fs::path& tree) {
         appendTo(tree / "crafting/sm_blacksmith.scp", "// a note of the shard's\n");
         fs::remove(tree / "regions/regiontypes.scp.orig");
         fs::create_directory(tree / "regions/regiontypes.scp.orig");
       },
       false,
       "no copy kept: crafting/sm_blacksmith.scp.orig, regions/regiontypes.scp.orig stand there "
       "already and are not those files without the tool's lines (not the tool's copies, or the "
       "files were changed by hand since), and the tool writes no file over them\n"},
  };
  ScratchDir sets;
  makeSet(sets.path(), "fire", kTypicalSmithingAnswers);
  makeSet(sets.path(), "frost", kFrostWithoutWeaponsAnswers);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    for (const char* set : {"fire", "frost"}) {
      fs::copy(sets / set, dir / set, fs::copy_options::recursive);
    }
    const fs::path tree = copyFixture(dir.path());
    std::vector<std::string> first = rock;
    first.insert(first.end(), {"tree", "fire"});
    ASSERT_EQ(add(dir.path(), first).exitStatus, 0);
    c.between(dir.path(), tree);
    const auto copies = copiesIn(tree);
    ASSERT_EQ(copies.size(), 3u);
    std::vector<std::string> second = rock;
    if (c.dryRun) second.insert(second.begin(), "--dry-run");
    second.insert(second.end(), {"tree", "frost"});
    const RunResult run = add(dir.path(), second);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, c.warning.empty() ? "" : "tinkery-add: warning: " + c.warning);
    EXPECT_EQ(copiesIn(tree), copies);
  }
}

}  // namespace
}  // namespace tinkery::testing
