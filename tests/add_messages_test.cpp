// tinkery-add's words at the binary: what a later run says of the .orig
// copies that stand already, and refusals that tell the administrator what
// to do, the scripts folder named plainly.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "disk/disk.h"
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
    copySets(sets.path(), dir.path(), {"fire", "frost"});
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

// A refusal tells what to do: an empty set file as empty, a file where a
// temporary goes as what a stopped run left (its journal was carried out
// before, so none names it), each path plain however the folder is given.
TEST(AddMessages, ARefusalSaysWhatToDo) {
  struct Case {
    std::string_view name;
    std::function<void(const fs::path& dir)> plant;
    std::string scripts;  // the scripts folder as given
    std::string err;      // "{dir}" for the folder of the run
  };
#ifndef _WIN32
  const std::string damaged =
      "tinkery-add: {dir}/tree/tinkery-add.journal, the journal of a run that was stopped, is "
      "damaged; look at the files it names, then remove it\n";
  const auto damageJournal = [](const fs::path& dir) {
    fs::create_directory(dir / "sets");
    writeBytes(dir / "tree/tinkery-add.journal", "not a journal\n");
  };
#endif
  const Case cases[] = {
      {"an empty set file", [](const fs::path& dir) { writeBytes(dir / "fire/item_ores.scp", ""); },
       "tree",
       "tinkery-add: " + shownPath("fire/item_ores.scp") +
           " is empty, where tinkery writes a whole file: run tinkery "
           "again to write the set anew\n"},
      {"a set file whose first line is another's",
       [](const fs::path& dir) { writeBytes(dir / "fire/item_ores.scp", "// mine\r\n"); }, "tree",
       "tinkery-add: " + shownPath("fire/item_ores.scp") +
           " is not a file that tinkery wrote: its first line is not a "
           "tinkery header line\n"},
      {"a file where a temporary goes",
       [](const fs::path& dir) {
         writeBytes(dir / "tree/crafting/sm_blacksmith.scp.tinkery-add-new", "half\n");
       },
       "tree",
       "tinkery-add: cannot write crafting/sm_blacksmith.scp (through "
       "sm_blacksmith.scp.tinkery-add-new): " +
           reasonOf(std::errc::file_exists) +
           "; no journal names "
           "crafting/sm_blacksmith.scp.tinkery-add-new, so it is left from a run that was stopped, "
           "or not the tool's: if it is not a file of yours, remove it and run tinkery-add again\n"},
#ifndef _WIN32
      {"a damaged journal, the folder given through ..", damageJournal, "sets/../tree", damaged},
      {"a damaged journal, the folder given with . and ..", damageJournal, "./sets/../tree/",
       damaged},
#endif
  };
  ScratchDir sets;
  makeSet(sets.path(), "fire", kTypicalSmithingAnswers);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    copySets(sets.path(), dir.path(), {"fire"});
    const fs::path tree = copyFixture(dir.path());
    c.plant(dir.path());
    const auto before = snapshotTree(tree);
    const RunResult run = add(dir.path(), {c.scripts, "fire"});
    EXPECT_EQ(run.exitStatus, 1);
    std::string err = c.err + "tinkery-add: nothing was changed\n";
    if (const auto at = err.find("{dir}"); at != std::string::npos) {
      err.replace(at, 5, disk::utf8Of(dir.path()));
    }
    EXPECT_EQ(run.err, err);
    expectSameEntries(before, snapshotTree(tree));
  }
}

#ifndef _WIN32
// A ".." after a link leads where the link leads: the run works on the
// folder the path given leads to, never on the one its names spell.
TEST(AddMessages, AScriptsFolderGivenThroughALinkAndDotsIsTheOneItLeadsTo) {
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  const fs::path spelled = copyFixture(dir.path());
  fs::create_directories(dir / "real/sub");
  const fs::path reached = copyFixture(dir / "real");
  fs::create_directory_symlink("real/sub", dir / "link");
  const auto untouched = snapshotTree(spelled);
  const RunResult run =
      add(dir.path(), {"--found-in", "r_default_rock=2.0", "link/../tree", "fire"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fs::exists(reached / "tinkery/tinkery_metal_fire.scp"));
  expectSameEntries(untouched, snapshotTree(spelled));
}

// A lock refused for permission names the scripts folder's owner and says
// to run as that account or as root; in a folder of the account's own, a
// lock file of another account's is what is in the way. Root works as the
// folder's owner, so the runs are made as nobody.
TEST(AddMessages, ALockRefusedForPermissionSaysWhoseTheFolderIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "the folders of other accounts need root";
  if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to be nobody";
  constexpr uid_t kNobody = 65534;
  constexpr uid_t kStranger = 4321;  // no account entry: named by its number
  struct Case {
    std::string_view name;
    uid_t folderOwner;
    bool rootsLockFile;  // a lock file of root's stands in the folder
    std::string what;    // after "Permission denied; "
  };
  const Case cases[] = {
      {"a folder of root's", 0, false,
       "tree belongs to root, and this run works as nobody: run tinkery-add as root"},
      {"a folder of another account's", kStranger, false,
       "tree belongs to 4321, and this run works as nobody: run tinkery-add as 4321, or as root, "
       "which works as 4321 there"},
      {"a folder of nobody's with a lock file of root's", kNobody, true,
       "the lock file belongs to root, not to nobody: once no tinkery-add works on tree, remove "
       "it as root"},
  };
  ScratchDir sets;
  makeSet(sets.path(), "fire", kTypicalSmithingAnswers);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    copySets(sets.path(), dir.path(), {"fire"});
    const fs::path tree = copyFixture(dir.path());
    fs::create_directory(dir / "sets");
    if (c.rootsLockFile) writeBytes(tree / "tinkery-add.lock", "");
    // Nobody may read everything, and write nothing but what its own folder holds.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      fs::permissions(entry.path(), entry.is_directory()
                                        ? fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec
                                        : fs::perms::owner_read | fs::perms::owner_write |
                                              fs::perms::group_read | fs::perms::others_read);
    }
    ASSERT_EQ(::chown(tree.c_str(), c.folderOwner, static_cast<gid_t>(-1)), 0);
    const auto before = snapshotTree(tree);
    const RunResult run = runProgram(dir.path(), "/usr/bin/setpriv",
                                     {"--reuid=65534", "--regid=65534", "--clear-groups",
                                      kAddBinary.string(), "sets/../tree", "fire"});
    ASSERT_EQ(::chown(tree.c_str(), 0, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "tinkery-add: cannot lock " + disk::utf8Of(tree) +
                           "/tinkery-add.lock: " + reasonOf(std::errc::permission_denied) + "; " +
                           c.what + "\ntinkery-add: nothing was changed\n");
    expectSameEntries(before, snapshotTree(tree));
  }
}
#endif

}  // namespace
}  // namespace tinkery::testing
