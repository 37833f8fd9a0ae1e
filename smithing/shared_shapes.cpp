/*
 * Builds the ids and writes the groups of lines that the set generators are put together from. The
 * id functions return new strings, and the writers append to the ScriptWriter they are given,
 * which the caller opens beforehand and closes afterwards. Nothing is kept between calls, so the
 * order of sections rests with the caller.
 */
#include "smithing/shared_shapes.h"

namespace tinkery::smithing {

using script::ScriptWriter;

// The material comes before the suffix: Gold and katana give i_Gold_katana. The material word is
// used as given, with its case unchanged.
std::string craftedItemId(std::string_view materialName, std::string_view itemSuffix) {
  std::string id(kItemPrefix);
  id.append(materialName).append("_").append(itemSuffix);
  return id;
}

std::string regionResourceId(std::string_view materialName) {
  return std::string(kRegionResourcePrefix) + std::string(materialName);
}

// maxDamage is widened before the subtraction, not after, so the lowest 32-bit value minus 40
// gives -2147483688 instead of overflowing.
DamageRange damageRange(std::int32_t maxDamage, int damLowOffset, int damHighOffset) {
  return {std::int64_t{maxDamage} - damLowOffset, std::int64_t{maxDamage} - damHighOffset};
}

void writeDamageLine(ScriptWriter& writer, DamageRange range) {
  writer.writeLine({"DAM=", std::to_string(range.low), ",", std::to_string(range.high)});
}

void writeRegionResource(ScriptWriter& writer, std::string_view materialName,
                         std::string_view harvestSkill, std::string_view reapItem) {
  writer.writeHeaderLine(kRegionResourceHeader);
  writer.writeSpaceLine();
  writer.writeLine({"[REGIONRESOURCE ", regionResourceId(materialName), "]"});
  writer.writeLine({"SKILL=", harvestSkill, ",100.0"});
  writer.writeLine({"AMOUNT=3,10"});
  writer.writeLine({"REAP=", reapItem});
  writer.writeLine({kRegenLine});
}

void writeMenuHeader(ScriptWriter& writer, std::string_view menuId) {
  writer.writeLine({script::sectionLine(script::kMenuSection, menuId)});
}

void writeTitleLine(ScriptWriter& writer, std::string_view title) { writer.writeLine({title}); }

void writeLinkEntry(ScriptWriter& writer, std::string_view entryItem, std::string_view entryText,
                    std::string_view submenuId) {
  writer.writeLine({"ON=", entryItem, " ", entryText});
  writer.writeLine({"SKILLMENU=", submenuId});
}

// The same id goes into both lines, so the entry shows the item it makes. The bracketed
// placeholders are written out literally.
void writeMakeEntry(ScriptWriter& writer, std::string_view itemId) {
  writer.writeLine({"ON=", itemId, " <name> (<resmake>)"});
  writer.writeLine({"MAKEITEM=", itemId});
}

}  // namespace tinkery::smithing
