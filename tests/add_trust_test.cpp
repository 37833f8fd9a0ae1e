// tinkery-add at the binary on a scripts folder that others can write: what
// it finds there (a journal, a link, a temporary, another account's files)
// never makes it act outside the folder or follow what it did not make.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "commit/commit.h"
#include "disk/disk.h"
#include "tests/expected_console.h"
#include "tests/support.h"

namespace tinkery::testing {
namespace {

const fs::path kAddBinary = TINKERY_ADD_BINARY;
constexpr std::string_view kNothingChanged = "tinkery-add: nothing was changed\n";

RunResult add(const fs::path& directory, const std::vector<std::string>& arguments) {
  return runProgram(directory, kAddBinary, arguments);
}

// A folder with the fixture tree as "tree", the set Fire as "fire", and a
// file of someone else's outside the tree, "outside.scp".
class Trust : public ::testing::Test {
 protected:
  void SetUp() override {
    makeSet(dir_.path(), "fire", kTypicalSmithingAnswers);
    tree_ = copyFixture(dir_.path());
    writeBytes(dir_ / "outside.scp", kOutside);
  }

  static constexpr std::string_view kOutside = "[ITEMDEF i_not_the_tools]\r\n";
  ScratchDir dir_;
  fs::path tree_;
};

// A planted journal that names a file outside the tree is refused with its
// reason, by an add and a removal alike, and left for the owner to look at.
TEST_F(Trust, AJournalNamingAFileOutsideTheTreeIsRefusedAndLeftInPlace) {
  const std::string outside = disk::utf8Of(dir_ / "outside.scp");
  writeBytes(dir_ / "outside.scp.tinkery-add-new", "the editor's\r\n");
  const commit::Expected expected = commit::Expected::of(std::string(kOutside));
  writeBytes(tree_ / "tinkery-add.journal",
             commit::journalBytes({{commit::Action::Kind::putNew,
                                    disk::utf8Of(dir_ / "outside.scp"), false, expected}}));
  const auto before = snapshotTree(dir_.path());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"tree", "fire"},
        std::vector<std::string>{"--remove", "tree", "Nothing"}}) {
    SCOPED_TRACE(arguments.front());
    const RunResult run = add(dir_.path(), arguments);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "tinkery-add: " + disk::utf8Of(fs::absolute(tree_) / "tinkery-add.journal") +
                           " is not one this tool wrote: its step 1 names a "
                           "path outside the scripts folder (" +
                           outside +
                           "); nothing was changed; remove it by hand once you know where it came "
                           "from\n" +
                           std::string(kNothingChanged));
    expectSameEntries(before, snapshotTree(dir_.path()));
  }
}

// A lock file with no journal beside it: the run before stopped before it
// changed anything, or could not remove its lock; the run says so and works.
TEST_F(Trust, ALockFileLeftWithoutAJournalIsToldAsNothingHalfDone) {
  writeBytes(tree_ / "tinkery-add.lock", "");
  const RunResult run = add(dir_.path(), {"--found-in", "r_default_rock=2.0", "tree", "fire"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err,
            "tinkery-add: a run before this one left its lock file but no journal: its work "
            "was done or never begun, so nothing was half done\n");
  EXPECT_FALSE(fs::exists(tree_ / "tinkery-add.lock"));
}

#ifndef _WIN32
// The tool's own folder as a link to a folder elsewhere: nothing is written
// there.
TEST_F(Trust, TheToolsOwnFolderAsALinkIsRefusedAndNothingLandsWhereItLeads) {
  fs::create_directory(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", tree_ / "tinkery");
  const auto before = snapshotTree(dir_.path());
  const RunResult run = add(dir_.path(), {"tree", "fire"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(run.err.ends_with(kNothingChanged)) << run.err;
  EXPECT_NE(run.err.find("tinkery"), std::string::npos) << run.err;
  expectSameEntries(before, snapshotTree(dir_.path()));
}

// A file-size limit below a file's size fails that write; the run undoes
// what it began and tells it, where the signal would have ended it silently.
TEST_F(Trust, AFileSizeLimitIsAFailedWriteThatIsToldAndUndone) {
  const auto before = snapshotTree(tree_);
  const RunResult run = runProgram(
      dir_.path(), "/bin/sh", {"-c", "ulimit -f 1 && exec \"$0\" tree fire", kAddBinary.string()});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find(std::make_error_code(std::errc::file_too_large).message()),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(run.err.ends_with(kNothingChanged)) << run.err;
  expectSameEntries(before, snapshotTree(tree_));
}

// While a run holds the lock, --list and a dry run read nothing of a tree
// that is changing, and say why.
TEST_F(Trust, ReadersWaitForNoRunAndReadNothingWhileOneHoldsTheLock) {
  const int held = ::open((tree_ / "tinkery-add.lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--list", "tree"},
        std::vector<std::string>{"--dry-run", "tree", "fire"}}) {
    SCOPED_TRACE(arguments.front());
    const RunResult run = add(dir_.path(), arguments);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("tinkery-add: another tinkery-add is working on tree\n"))
        << run.err;
  }
  ::close(held);
}

// As root on a tree another account owns: a replaced file and its .orig
// copy keep that account and the file's mode, set on the open file; a
// temporary of that account is never renamed over a file of root's.
TEST_F(Trust, AnotherAccountsFilesKeepTheirOwnerAndItsTemporaryIsNeverTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as administrators run it";
  const fs::path menus = tree_ / "crafting/sm_blacksmith.scp";
  ASSERT_EQ(::chown(menus.c_str(), 4321, 4321), 0);
  ASSERT_EQ(::chmod(menus.c_str(), 0600), 0);
  const RunResult run = add(dir_.path(), {"--found-in", "r_default_rock=2.0", "tree", "fire"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  for (const fs::path& file : {menus, fs::path(menus.string() + ".orig")}) {
    SCOPED_TRACE(file.string());
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 4321u);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
  }

  // The table script is root's; the account plants its own bytes beside it
  // and a journal that would rename them into place.
  const fs::path table = tree_ / "scripts.scp";
  const std::string stock = readBytes(table);
  writeBytes(tree_ / "scripts.scp.tinkery-add-new", "[EOF]\n");
  ASSERT_EQ(::chown((tree_ / "scripts.scp.tinkery-add-new").c_str(), 4321, 4321), 0);
  writeBytes(tree_ / "tinkery-add.journal",
             commit::journalBytes({{commit::Action::Kind::putNew, "scripts.scp", false,
                                    commit::Expected::of(stock)}}));
  const auto before = snapshotTree(tree_);
  const RunResult planted = add(dir_.path(), {"--remove", "tree", "Fire"});
  EXPECT_EQ(planted.exitStatus, 1);
  EXPECT_NE(planted.err.find("names a temporary that another account owns"), std::string::npos)
      << planted.err;
  expectSameEntries(before, snapshotTree(tree_));
}
#endif

}  // namespace
}  // namespace tinkery::testing
