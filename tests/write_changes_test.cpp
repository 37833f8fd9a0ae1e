// tinkery-add's writing, in process: what writeChanges gives back when a
// step fails, and what it leaves on disk.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adder/adder.h"
#include "tests/support.h"

namespace tinkery::testing {
namespace {

using adder::WriteResult;

TEST(WriteChanges, AFaultNamesItsStepItsFileAndTheFilesChangedBeforeIt) {
  struct Case {
    const char* name;
    std::string second;  // where the second file goes
    std::function<void(const fs::path&)> prepare;
    WriteResult::Failed failed;
    std::string file;
    std::string temporary;
    std::vector<std::string> changed;
    std::vector<std::string> unchanged;
  };
  const Case cases[] = {
      {"a folder that cannot be made",
       "missing/deeper/b.scp",
       [](const fs::path&) {},
       WriteResult::Failed::createFolder,
       "missing/deeper/b.scp",
       "",
       {},
       {}},
      // The folder made for the second file goes again.
      {"new bytes that cannot be written",
       "new/b.scp",
       [](const fs::path& scripts) {
         fs::create_directories(scripts / "c.scp.tinkery-add-new/inside");
       },
       WriteResult::Failed::writeFile,
       "c.scp",
       "c.scp.tinkery-add-new",
       {},
       {}},
      // Every temporary file is written; the second rename meets a folder.
      {"a rename onto a folder that is not empty",
       "b.scp",
       [](const fs::path& scripts) { fs::create_directories(scripts / "b.scp/inside"); },
       WriteResult::Failed::replaceFile,
       "b.scp",
       "",
       {"a.scp.orig", "a.scp"},
       {"b.scp", "c.scp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scripts;
    writeBytes(scripts / "a.scp", "old a\r\n");
    c.prepare(scripts.path());
    auto expected = snapshotTree(scripts.path());
    std::vector<serverscripts::FileChange> changes(3);
    changes[0] = {"a.scp", false, true, "old a\r\n", "new a\r\n"};
    changes[1] = {c.second, true, false, "", "b\r\n"};
    changes[2] = {"c.scp", true, false, "", "c\r\n"};

    const WriteResult result = adder::writeChanges(scripts.path(), changes);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.failed, c.failed);
    EXPECT_EQ(result.file, c.file);
    EXPECT_EQ(result.temporary, c.temporary);
    EXPECT_NE(result.reason, "");
    EXPECT_EQ(result.changed, c.changed);
    EXPECT_EQ(result.unchanged, c.unchanged);
    // What was renamed stays; every temporary file and new folder is gone.
    if (!c.changed.empty()) {
      expected["a.scp"] = "new a\r\n";
      expected["a.scp.orig"] = "old a\r\n";
    }
    const auto actual = snapshotTree(scripts.path());
    EXPECT_EQ(actual, expected);
  }
}

}  // namespace
}  // namespace tinkery::testing
