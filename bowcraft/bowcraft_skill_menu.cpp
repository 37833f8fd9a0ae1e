/*
 * Writes two menus into the skill menu file: the shared bowcraft menu, whose entry links to the
 * second, and the colored bows menu, with one make entry per name in BowMenuOrder.
 */
#include "bowcraft/bowcraft.h"

namespace tinkery::bowcraft {

using dialogue::BowcraftParameters;
using script::ScriptFolder;
using script::ScriptWriter;

ScriptWriter writeBowcraftSkillMenu(const BowcraftParameters& p, ScriptFolder& folder) {
  using namespace smithing;
  ScriptWriter file(folder);
  file.open(kSkillMenuFile);
  file.writeHeaderLine(kBowMenuHeader);
  file.writeSpaceLine();
  writeMenuHeader(file, kBowcraftMenu);
  writeTitleLine(file, "Bowcrafting");
  file.writeSpaceLine();
  file.writeSpaceLine();
  writeLinkEntry(file, "i_bow", p.materialName + " Colored Bows/Crossbows", kColoredBowsMenu);
  file.writeSpaceLine();
  file.writeSpaceLine();
  file.writeSpaceLine();
  writeMenuHeader(file, kColoredBowsMenu);
  file.writeSpaceLine();
  writeTitleLine(file, "Colored Bows & Crossbows");
  file.writeSpaceLine();
  for (std::size_t i = 0; i < BowMenuOrder.size(); ++i) {
    // The id is built from the same material and suffix as in writeBowDefinitions, so the entry
    // names an item defined there.
    writeMakeEntry(file, craftedItemId(p.materialName, BowMenuOrder[i]));
    file.writeSpaceLine();
    if (i + 1 < BowMenuOrder.size()) file.writeSpaceLine();  // two between entries
  }
  return file;
}

}  // namespace tinkery::bowcraft
