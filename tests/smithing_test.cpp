// The metal set: damage ranges, and the chain of references that holds the
// written files together.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "smithing/smithing.h"
#include "tests/expected_console.h"
#include "tests/reference_chain.h"
#include "tests/support.h"

namespace tinkery::smithing {
namespace {

using testing::defined;
using testing::readBytes;
using testing::ScratchDir;
using testing::Section;
using testing::sections;

// Writes the weapon definitions straight from the parameters, without a dialogue, and maps each
// identifier to its DAM value. The other parameters keep their defaults because nothing else is
// read back.
std::map<std::string, std::string> damageLines(std::int32_t maxDamage) {
  ScratchDir dir;
  std::ostringstream err;
  dialogue::Diagnostics diagnostics(err);
  script::ScriptFolder folder(dir.path(), diagnostics);
  dialogue::SmithingParameters p;
  p.materialName = "Fire";
  p.maxDamage = maxDamage;
  writeWeaponDefinitions(p, folder);
  std::map<std::string, std::string> dam;
  // The file is read while folder still exists, so writeWeaponDefinitions has to have its content
  // on disk when it returns.
  for (const Section& s : sections(readBytes(dir / "item_weapons.scp"))) {
    dam[s.identifier] = s.value("DAM");
  }
  return dam;
}

TEST(WeaponDefinitions, DamageIsMaxDamageLessEachOffsetWithoutOverflow) {
  struct Case {
    std::int32_t maxDamage;
    std::string_view item;
    std::string_view dam;
  };
  // Each weapon has two fixed offsets: 40 and 15 for the war axe, so 60 gives 20,45, and 44 and 0
  // for the halberd, so 40 gives -4,40. Results below zero are kept as they are. At the lowest
  // 32-bit value the war axe needs -2147483688, which 32 bits cannot hold, so the subtraction has
  // to be done in a wider type. That value is written as -2147483647 - 1 because 2147483648 does
  // not fit an int.
  const Case cases[] = {
      {60, "i_Fire_axe_war", "20,45"},
      {60, "i_Fire_halberd", "16,60"},
      {60, "i_Fire_spear_short", "19,31"},
      {60, "i_Fire_axe_double", "17,47"},
      {48, "i_Fire_halberd", "4,48"},
      {48, "i_Fire_katana", "4,20"},
      {40, "i_Fire_axe_war", "0,25"},
      {40, "i_Fire_halberd", "-4,40"},
      {40, "i_Fire_katana", "-4,12"},
      {0, "i_Fire_axe_war", "-40,-15"},
      {0, "i_Fire_maul", "-39,-27"},
      {-7, "i_Fire_kryss", "-49,-37"},
      {2147483647, "i_Fire_axe_war", "2147483607,2147483632"},
      {2147483647, "i_Fire_halberd", "2147483603,2147483647"},
      {-2147483647 - 1, "i_Fire_axe_war", "-2147483688,-2147483663"},
      {-2147483647 - 1, "i_Fire_halberd", "-2147483692,-2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.maxDamage) + " " + std::string(c.item));
    const auto dam = damageLines(c.maxDamage);
    // Ends the test with a message when the weapon is not there; at() in the next step would throw
    // instead.
    ASSERT_TRUE(dam.count(std::string(c.item))) << "not defined";
    EXPECT_EQ(dam.at(std::string(c.item)), c.dam);
  }
}

TEST(MetalSet, EveryReferenceNamesSomethingTheSetDefines) {
  ScratchDir dir;
  const testing::RunResult run = testing::runBinary(dir.path(), testing::kTypicalSmithingAnswers);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto armors = sections(readBytes(dir / "item_armors.scp"));
  const auto weapons = sections(readBytes(dir / "item_weapons.scp"));
  const auto ores = sections(readBytes(dir / "item_ores.scp"));
  const auto ingots = sections(readBytes(dir / "item_ingots.scp"));
  const auto menus = sections(readBytes(dir / "item_skillmenu.scp"));

  ASSERT_EQ(defined(ingots, "ITEMDEF"), std::set<std::string>{"i_ingot_Fire"});
  ASSERT_EQ(defined(ores, "ITEMDEF"), std::set<std::string>{"i_ore_Fire"});
  // Ends this test if the count is not two; the helper's own assertion would only leave the
  // helper, and ores[0] below would then be read unchecked.
  ASSERT_NO_FATAL_FAILURE(testing::expectRawMaterialAndItsRegion(ores, "i_ore_Fire", "mr_Fire"));
  EXPECT_EQ(ores[0].value("TDATA1"), "i_ingot_Fire");

  const std::set<std::string> items =
      testing::madeItems({&armors, &weapons}, "Fire", "i_ingot_Fire");
  EXPECT_EQ(armors.size(), 21u);
  EXPECT_EQ(weapons.size(), 19u);

  // Starts from all 40 items, 21 armors and 19 weapons, and takes away each one a menu offers. The
  // cutlass has to be the single one left, so both a menu entry for it and the loss of any other
  // entry fail the test.
  std::set<std::string> unoffered = items;
  for (const std::string& item : testing::offeredItems(menus, items)) unoffered.erase(item);
  EXPECT_EQ(unoffered, std::set<std::string>{"i_Fire_cutlass"});
}

TEST(MetalSet, AnswersAreSplicedByteForByteWithTheirCase) {
  ScratchDir dir;
  // These answers are odd on purpose: a number parsed and printed again would change 0x21, 1e3 or
  // 98.40, and abc is no number at all. They have to reach the files unchanged. The closing 0 is
  // the choice about weapons, so no damage follows.
  const testing::RunResult run =
      testing::runBinary(dir.path(), "1 fIRE 9x 8y 7z abc 60.5 -4 0x21 1e3 98.40 0\n");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto armors = sections(readBytes(dir / "item_armors.scp"));
  // The checks below index by position, so they also fix the order of the file. Positions 11 and
  // 13 are shields, which show that a piece takes its values from its group and not from its name.
  ASSERT_EQ(armors.size(), 21u);
  EXPECT_EQ(armors[0].identifier, "i_fIRE_platemail_helm");
  EXPECT_EQ(armors[0].value("ARMOR"), "abc");
  EXPECT_EQ(armors[0].value("COLOR"), "0x21");
  EXPECT_EQ(armors[0].value("HITPOINTS"), "1e3");
  EXPECT_EQ(armors[11].identifier, "i_fIRE_shield_kite_metal");  // a Chain piece
  EXPECT_EQ(armors[11].value("ARMOR"), "60.5");
  EXPECT_EQ(armors[11].value("SKILLMAKE"), "BLACKSMITHING 8y");
  EXPECT_EQ(armors[13].identifier, "i_fIRE_shield_buckler");  // a Ring piece
  EXPECT_EQ(armors[13].value("ARMOR"), "-4");
  const auto ores = sections(readBytes(dir / "item_ores.scp"));
  ASSERT_EQ(ores.size(), 2u);
  EXPECT_EQ(ores[0].value("SKILLMAKE"), "MINING 98.40");
  EXPECT_EQ(ores[1].identifier, "mr_fIRE");
  EXPECT_EQ(ores[1].value("SKILL"), "98.40,100.0");
}

// The server reads a region resource's skill and amount each as one range;
// any other key is refused at load and leaves the resource without it.
TEST(RegionResource, HoldsTheSkillAndAmountRangesTheServerReads) {
  struct Case {
    std::string_view answers;
    std::string_view identifier;
    std::string_view reap;
    std::string_view skill;
  };
  // The second and third cases give the skill as 098.40, so a leading or trailing zero lost on the
  // way would show, for metal and for wood alike.
  const Case cases[] = {
      {"1 Fire 91.2 81.2 71.2 80 60 40 33 120 98.4 0\n", "mr_Fire", "i_ore_Fire", "98.4"},
      {"1 Fire 91.2 81.2 71.2 80 60 40 33 120 098.40 0\n", "mr_Fire", "i_ore_Fire", "098.40"},
      {"2 Lightning 91.2 81.2 71.2 1161 120 098.40 65\n", "mr_Lightning", "i_log_Lightning",
       "098.40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    ScratchDir dir;
    ASSERT_EQ(testing::runInProcess(dir.path(), c.answers).exitStatus, 0);
    const auto ores = sections(readBytes(dir / "item_ores.scp"));
    ASSERT_EQ(ores.size(), 2u);
    EXPECT_EQ(ores[1].kind, "REGIONRESOURCE");
    EXPECT_EQ(ores[1].identifier, c.identifier);
    const std::vector<std::string> block = {"SKILL=" + std::string(c.skill) + ",100.0",
                                            "AMOUNT=3,10", "REAP=" + std::string(c.reap),
                                            "REGEN=60*60*10"};
    // The whole block is compared, so an added key, a dropped one or a changed order fails, not
    // just a wrong value.
    EXPECT_EQ(ores[1].lines, block);
  }
}

}  // namespace
}  // namespace tinkery::smithing
