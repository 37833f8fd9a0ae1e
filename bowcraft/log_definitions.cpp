/*
 * Defines a material's log item and the region resource that refers to it, both under the id from
 * logId, and closes the file itself.
 */
#include "bowcraft/bowcraft.h"

namespace tinkery::bowcraft {

using dialogue::BowcraftParameters;
using script::ScriptFolder;
using script::ScriptWriter;

// The material is appended as it stands, without a check: oak gives i_log_oak, an empty name
// i_log_.
std::string logId(std::string_view materialName) {
  return std::string(kLogPrefix) + std::string(materialName);
}

void writeLogDefinitions(const BowcraftParameters& p, ScriptFolder& folder) {
  ScriptWriter file(folder);
  file.open(smithing::kOresFile);
  const std::string log = logId(p.materialName);
  file.writeHeaderLine(kLogsHeader);  // no space line follows it
  script::writeItemOpening(file, log, "i_log");
  file.writeLine({"NAME=", p.materialName, " Log%s"});  // literal %s
  file.writeLine({"TYPE=t_log"});
  file.writeLine({"WEIGHT=2"});
  file.writeLine({"CATEGORY=Items by Professions"});
  file.writeLine({"SUBSECTION=Archers/Bowyers"});
  file.writeLine({"DESCRIPTION=", p.materialName, " Log"});
  file.writeSpaceLine();
  file.writeLine({script::kCreateTrigger});
  file.writeLine({"COLOR=", p.color});
  file.writeSpaceLine();
  file.writeSpaceLine();
  // Takes the same id as the item opening above, so that the resource refers to this very log.
  smithing::writeRegionResource(file, p.materialName, p.harvestSkill, log);
  file.close();
}

}  // namespace tinkery::bowcraft
