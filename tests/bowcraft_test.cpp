// The wood set: damage ranges and the chain of references.
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "bowcraft/bowcraft.h"
#include "tests/expected_console.h"
#include "tests/reference_chain.h"
#include "tests/support.h"

namespace tinkery::bowcraft {
namespace {

using testing::readBytes;
using testing::ScratchDir;
using testing::Section;
using testing::sections;

// Checks the scripts that the bowcraft code writes, read back from disk as sections. The first
// test calls writeBowDefinitions directly and compares the damage ranges for several maxima; the
// second runs the whole program on typical answers and follows the item names through the weapon,
// ore and skill menu scripts. Both work in a ScratchDir.
TEST(BowDefinitions, DamageInFileOrderBowHeavyCrossbowCrossbow) {
  struct Case {
    std::int32_t maxDamage;
    std::string_view bow, heavy, crossbow;
  };
  // Each bound is the maximum less a fixed amount: 34 and 22 for the bow, 37 and 9 for the heavy
  // crossbow, 35 and 0 for the crossbow, so 65 gives the bow 31,43. The last row is the lowest
  // 32-bit value, where a bound such as -2147483682 needs a wider type.
  const Case cases[] = {
      {65, "31,43", "28,56", "30,65"},
      {43, "9,21", "6,34", "8,43"},
      {20, "-14,-2", "-17,11", "-15,20"},
      {0, "-34,-22", "-37,-9", "-35,0"},
      {-2147483647 - 1, "-2147483682,-2147483670", "-2147483685,-2147483657",
       "-2147483683,-2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxDamage);
    ScratchDir dir;
    std::ostringstream err;
    dialogue::Diagnostics diagnostics(err);
    script::ScriptFolder folder(dir.path(), diagnostics);
    dialogue::BowcraftParameters p;
    p.materialName = "Lightning";
    p.maxDamage = c.maxDamage;
    writeBowDefinitions(p, folder).close();
    const auto blocks = sections(readBytes(dir / "item_weapons.scp"));
    // Fewer than three sections would make the indexing below read past the end.
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].identifier, "i_Lightning_bow");
    EXPECT_EQ(blocks[0].value("DAM"), c.bow);
    EXPECT_EQ(blocks[1].identifier, "i_Lightning_crossbow_heavy");
    EXPECT_EQ(blocks[1].value("DAM"), c.heavy);
    EXPECT_EQ(blocks[2].identifier, "i_Lightning_crossbow");
    EXPECT_EQ(blocks[2].value("DAM"), c.crossbow);
  }
}

TEST(WoodSet, EveryReferenceNamesSomethingTheSetDefines) {
  ScratchDir dir;
  const testing::RunResult run = testing::runBinary(dir.path(), testing::kTypicalBowcraftAnswers);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto bows = sections(readBytes(dir / "item_weapons.scp"));
  const auto logs = sections(readBytes(dir / "item_ores.scp"));
  const auto menus = sections(readBytes(dir / "item_skillmenu.scp"));

  // A fatal failure inside the helper returns only from the helper; the macro ends this test as
  // well.
  ASSERT_NO_FATAL_FAILURE(
      testing::expectRawMaterialAndItsRegion(logs, "i_log_Lightning", "mr_Lightning"));

  const std::set<std::string> items = testing::madeItems({&bows}, "Lightning", "i_log_Lightning");
  EXPECT_EQ(bows.size(), 3u);
  for (const Section& s : bows) {
    SCOPED_TRACE(s.identifier);
    EXPECT_EQ(testing::fromFirstSpace(s.value("SKILLMAKE")), " BOWCRAFT");
  }

  EXPECT_EQ(testing::offeredItems(menus, items),
            (std::vector<std::string>{"i_Lightning_bow", "i_Lightning_crossbow",
                                      "i_Lightning_crossbow_heavy"}));
}

}  // namespace
}  // namespace tinkery::bowcraft
