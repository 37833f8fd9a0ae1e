// tinkery-add at the binary where a set of the run stands on the server
// already, put on by hand or in another form, and where the folders are
// given the wrong way round: each told once, as what it is, and the tree
// left as it was.
#include <filesystem>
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

constexpr std::string_view kNothingChanged = "tinkery-add: nothing was changed\n";

// The fixture's [RESOURCES] list with its commented custom/ line read.
void listCustom(const fs::path& tree) {
  std::string table = readBytes(tree / "scripts.scp");
  const std::size_t at = table.find("//custom/");
  ASSERT_NE(at, std::string::npos);
  table.erase(at, 2);
  writeBytes(tree / "scripts.scp", table);
}

// The old way: tinkery's files copied loose to the top of the scripts
// folder, which the server loads after its list; and the hand recipe:
// each file renamed with the word before it, into a listed folder.
TEST(AddOnServer, ASetPutOnByHandIsListedWithItsFilesAndRefusedOnce) {
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  makeSet(dir.path(), "frost", kFrostAnswers);
  makeSet(dir.path(), "lightning", kTypicalBowcraftAnswers);
  const fs::path tree = copyFixture(dir.path());
  const std::vector<std::string> fireFiles = {"item_armors.scp", "item_ingots.scp", "item_ores.scp",
                                              "item_skillmenu.scp", "item_weapons.scp"};
  for (const std::string& name : fireFiles) fs::copy_file(dir / "fire" / name, tree / name);
  for (const char* name : {"item_ores.scp", "item_skillmenu.scp", "item_weapons.scp"}) {
    fs::copy_file(dir / "lightning" / name, tree / "custom" / ("lightning_" + std::string(name)));
  }
  listCustom(tree);
  const auto before = snapshotTree(dir.path());

  const std::string fireByHand =
      "a metal set Fire (with weapons) was put on the server by hand, in item_armors.scp, "
      "item_ingots.scp, item_ores.scp, item_skillmenu.scp, item_weapons.scp";
  const std::string lightningByHand =
      "a wood set Lightning was put on the server by hand, in custom/lightning_item_ores.scp, "
      "custom/lightning_item_skillmenu.scp, custom/lightning_item_weapons.scp";
  {
    SCOPED_TRACE("--list, in load order: custom/ before the files at the top");
    const RunResult run = add(dir.path(), {"--list", "tree"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(
        run.out,
        "wood Lightning: custom/lightning_item_ores.scp, custom/lightning_item_skillmenu.scp, "
        "custom/lightning_item_weapons.scp (put on by hand)\n"
        "metal Fire (with weapons): item_armors.scp, item_ingots.scp, item_ores.scp, "
        "item_skillmenu.scp, item_weapons.scp (put on by hand)\n");
    const std::string advice =
        "; to have tinkery-add put it on, take those files out of the folders the server loads, "
        "then add the set\n";
    EXPECT_EQ(run.err, "tinkery-add: warning: " + lightningByHand + advice +
                           "tinkery-add: warning: " + fireByHand + advice);
  }
  {
    SCOPED_TRACE("the same word: one message, no line for each identifier it defines");
    const RunResult run = add(dir.path(), {"tree", "fire"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "tinkery-add: " + fireByHand +
                           "; to put this one in its place, take those files out of the folders "
                           "the server loads first\n" +
                           std::string(kNothingChanged));
  }
  {
    SCOPED_TRACE("another word: the menus it would join stand in Fire's menu file");
    const RunResult run = add(dir.path(), {"--dry-run", "tree", "frost"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "tinkery-add: the menus sm_colored_armor, sm_blacksmith, sm_colored_weapons would be "
              "changed in item_skillmenu.scp, which belongs to a metal set Fire (with weapons) put "
              "on the server by hand (item_armors.scp, item_ingots.scp, item_ores.scp, "
              "item_skillmenu.scp, item_weapons.scp), and tinkery-add changes no file of such a "
              "set: take its files out of the folders the server loads first\n" +
                  std::string(kNothingChanged));
  }
  expectSameEntries(before, snapshotTree(dir.path()));
  {
    SCOPED_TRACE("Fire's files taken out, as told: Fire and Frost go on");
    for (const std::string& name : fireFiles) fs::remove(tree / name);
    const RunResult run = add(dir.path(), {"tree", "fire", "frost"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
  }
}

// The server's scan meets a definition at its section line and at a
// DEFNAME= line of the same name in that section: one definition, one place.
TEST(AddOnServer, ASectionAndItsOwnDefnameLineAreOneDefinition) {
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  const fs::path tree = copyFixture(dir.path());
  writeBytes(tree / "crafting/ingots.scp",
             "[ITEMDEF i_ingot_Fire]\nDEFNAME=I_INGOT_FIRE\nNAME=Fire Ingot\n\n"
             "[ITEMDEF 0x1bf1]\nDEFNAME=i_ingot_fire\n[EOF]\n");
  const RunResult run = add(dir.path(), {"--dry-run", "tree", "fire"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err,
            "tinkery-add: i_ingot_Fire is already defined in crafting/ingots.scp:1, "
            "crafting/ingots.scp:6\n" +
                std::string(kNothingChanged));
}

TEST(AddOnServer, FoldersGivenTheWrongWayRoundAreToldSo) {
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  makeSet(dir.path(), "frost", kFrostAnswers);
  const fs::path tree = copyFixture(dir.path());
  // A scripts folder that holds a set at its top too, which reads as a set.
  fs::copy(tree, dir / "loose", fs::copy_options::recursive);
  for (const auto& entry : fs::directory_iterator(dir / "fire")) {
    fs::copy_file(entry.path(), dir / "loose" / entry.path().filename());
  }
  const auto before = snapshotTree(dir.path());
  struct Case {
    std::vector<std::string> arguments;
    std::string message;  // without "tinkery-add: "
  };
  const Case cases[] = {
      {{"fire", "tree"},
       "the scripts folder comes first: fire holds a set and tree the [RESOURCES] table, so give "
       "tree first, then fire"},
      {{"--dry-run", "fire/", "tree", "frost"},
       "the scripts folder comes first: fire holds a set and tree the [RESOURCES] table, so give "
       "tree first, then fire, frost"},
      {{"fire", "loose"},
       "the scripts folder comes first: fire holds a set and loose the [RESOURCES] table, so give "
       "loose first, then fire"},
      // Not swapped: the refusals of before. The first holds no set, or the
      // table too.
      {{"tree", "tree/items"},
       shownPath("tree/items") +
           " is not a set folder: it holds none of the files that tinkery writes"},
      {{"tree/items", "tree"},
       "tree is not a set folder: it holds none of the files that tinkery writes"},
      {{"loose", "tree"},
       "tree is not a set folder: it holds none of the files that tinkery writes"},
      {{"fire", "frost"},
       "no script at the top of fire has a [RESOURCES] section, so the files the server loads are "
       "not known"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
    const RunResult run = add(dir.path(), c.arguments);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tinkery-add: " + c.message + "\n" + std::string(kNothingChanged));
    expectSameEntries(before, snapshotTree(dir.path()));
  }
}

// Fire without its weapons after Fire with them: the set on the server is
// told once, however many of the parts it drops are linked to (its weapon
// menu from the tool's menu file, a war axe from a menu of the shard's),
// and the removal to put the new one in its place, with the scripts folder
// as a shell reads it.
TEST(AddOnServer, ASetOfAWordOnTheServerInAnotherFormIsToldAsThatSet) {
  ScratchDir dir;
  makeSet(dir.path(), "fire", kTypicalSmithingAnswers);
  makeSet(dir.path(), "nows", kSmithingWithoutWeaponsAnswers);
  const fs::path tree = dir / "my tree";
  fs::rename(copyFixture(dir.path()), tree);
  ASSERT_EQ(add(dir.path(), {"my tree", "fire"}).exitStatus, 0);
  writeBytes(tree / "crafting/mine.scp",
             "[SKILLMENU sm_mine]\nMine\n\nON=i_axe_war Fire War Axe\nMAKEITEM=i_Fire_axe_war\n");
  const auto before = snapshotTree(dir.path());
#ifdef _WIN32
  const std::string quoted = "\"my tree\"";
#else
  const std::string quoted = "'my tree'";
#endif
  const RunResult run = add(dir.path(), {"my tree", "nows"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err,
            "tinkery-add: a metal set Fire (with weapons) is on the server; to put this one in its "
            "place, take it off first: tinkery-add --remove " +
                quoted + " Fire\n" + std::string(kNothingChanged));
  expectSameEntries(before, snapshotTree(dir.path()));
  // As told: off first (the shard's menu, which names a part, taken out
  // before), then on.
  fs::remove(tree / "crafting/mine.scp");
  EXPECT_EQ(add(dir.path(), {"--remove", "my tree", "Fire"}).exitStatus, 0);
  const RunResult again = add(dir.path(), {"my tree", "nows"});
  EXPECT_EQ(again.exitStatus, 0) << again.err;
}

}  // namespace
}  // namespace tinkery::testing
