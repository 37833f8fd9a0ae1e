#include "bowcraft/bowcraft.h"
#include "dialogue/dialogue.h"  // kVersion
#include "smithing/smithing.h"

namespace tinkery::bowcraft {

using dialogue::BowcraftParameters;
using script::ScriptFolder;
using script::ScriptWriter;

std::string logId(std::string_view materialName) { return "i_log_" + std::string(materialName); }

void writeLogDefinitions(const BowcraftParameters& p, ScriptFolder& folder) {
  ScriptWriter file(folder);
  file.open("item_ores.scp");
  const std::string log = logId(p.materialName);
  file.writeHeaderLine("LOGS", dialogue::kVersion);  // no space line follows it
  script::writeItemOpening(file, log, "i_log");
  file.writeLine({"NAME=", p.materialName, " Log%s"});  // literal %s
  file.writeLine({"TYPE=t_log"});
  file.writeLine({"WEIGHT=2"});
  file.writeLine({"CATEGORY=Items by Professions"});
  file.writeLine({"SUBSECTION=Archers/Bowyers"});
  file.writeLine({"DESCRIPTION=", p.materialName, " Log"});
  file.writeSpaceLine();
  file.writeLine({"ON=@CREATE"});
  file.writeLine({"COLOR=", p.color});
  file.writeSpaceLine();
  file.writeSpaceLine();
  smithing::writeRegionResource(file, p.materialName, p.harvestSkill, log);
  file.close();
}

}  // namespace tinkery::bowcraft
