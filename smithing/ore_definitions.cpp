/*
 * Writes the raw materials of a metal set, the ore with its region resource in one file and the
 * ingot in another. The ids tie them together: the region resource reaps the ore, and the ore's
 * TDATA1 names the ingot. One harvest skill answer feeds the ore, the region resource and the
 * ingot, so the three agree on it.
 */
#include "smithing/smithing.h"

namespace tinkery::smithing {

using dialogue::SmithingParameters;
using script::ScriptFolder;
using script::ScriptWriter;

std::string oreId(std::string_view materialName) {
  return std::string(kOrePrefix) + std::string(materialName);
}

// The armor and weapon generators call this too for their RESOURCES lines, so a change here
// reaches those files and the ingot's own section alike.
std::string ingotId(std::string_view materialName) {
  return std::string(kIngotPrefix) + std::string(materialName);
}

void writeOreDefinitions(const SmithingParameters& p, ScriptFolder& folder) {
  ScriptWriter file(folder);
  file.open(kOresFile);
  // Kept once for both the item's section and the REAP line, so the region resource can't name a
  // different ore than the one defined above it.
  const std::string ore = oreId(p.materialName);
  file.writeHeaderLine(kOreHeader);
  script::writeItemOpening(file, ore, "i_ore_iron");
  file.writeLine({"NAME=", p.materialName, " Ore"});
  file.writeLine({"TYPE=t_ore"});
  file.writeLine({"TDATA1=", ingotId(p.materialName)});
  file.writeLine({"WEIGHT=2"});
  file.writeLine({"CATEGORY=Items by Professions"});
  file.writeLine({"SUBSECTION=Blacksmiths"});
  file.writeLine({"DESCRIPTION=", p.materialName, " Ore (Small Pile)"});
  file.writeLine({"SKILLMAKE=MINING ", p.harvestSkill});
  file.writeSpaceLine();
  file.writeLine({script::kCreateTrigger});
  file.writeLine({"COLOR=", p.color});
  file.writeSpaceLine();
  file.writeSpaceLine();
  writeRegionResource(file, p.materialName, p.harvestSkill, ore);
  file.close();
}

void writeIngotDefinitions(const SmithingParameters& p, ScriptFolder& folder) {
  ScriptWriter file(folder);
  file.open(kIngotsFile);
  file.writeHeaderLine(kIngotsHeader);
  // The base item is the iron ingot for each material; the name and the color written below set
  // the metals apart.
  script::writeItemOpening(file, ingotId(p.materialName), "i_ingot_iron");
  file.writeLine({"NAME=", p.materialName, " Ingot"});
  file.writeLine({"TYPE=t_ingot"});
  file.writeLine({"TDATA1=", p.harvestSkill});
  file.writeLine({"TDATA2=100.0"});
  file.writeLine({"WEIGHT=2"});
  file.writeLine({"CATEGORY=Items by Professions"});
  file.writeLine({"SUBSECTION=Blacksmiths"});
  file.writeLine({"DESCRIPTION=", p.materialName, " Ingot"});
  file.writeLine({"SKILLMAKE=MINING ", p.harvestSkill});
  file.writeSpaceLine();
  file.writeLine({script::kCreateTrigger});
  file.writeLine({"COLOR=", p.color});
  file.close();
}

}  // namespace tinkery::smithing
