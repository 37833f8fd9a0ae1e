#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "app/folder_sets.h"
#include "bowcraft/bowcraft.h"
#include "dialogue/dialogue.h"
#include "script/format.h"
#include "script/identifier.h"
#include "script/script.h"
#include "smithing/smithing.h"

namespace tinkery::app {
namespace {

using dialogue::Console;
using dialogue::Diagnostics;
using script::ScriptFolder;

// The menu: these lines, the version line, then the closing lines.
constexpr std::string_view kMenuChoices[] = {
    "+------Tinkery-------+",
    "1. Begin Blacksmithy Armor/Wep Creation",
    "2. Begin Bowcraft Weapon Creation",
    "3. Credits",
    "4. Exit",
};
constexpr std::string_view kMenuClosing[] = {
    "",
    "",
    "                  Tinkery v0.5beta by Dunst.",
};

void showMenu(Console& console) {
  for (std::string_view line : kMenuChoices) console.printLine(line);
  console.printLine("+-------" + std::string(script::kVersion) + "---------+");
  for (std::string_view line : kMenuClosing) console.printLine(line);
}

constexpr int kCreditsEmptyLines = 40;

// Half a set would replace good files with broken ones, so a run whose
// answers ran out writes nothing at all. A read error is told when the run
// ends, in place of this line.
bool answersComplete(const Console& console, Diagnostics& diagnostics) {
  if (console.inputError()) return false;
  if (!console.inputEnded()) return true;
  diagnostics.failure("the input ended before all answers were given; nothing was written");
  return false;
}

// The set is written as typed all the same: the word may be what the
// administrator means to fix by hand.
void warnIfNoIdentifier(std::string_view materialName, Diagnostics& diagnostics) {
  if (script::isIdentifier(materialName)) return;
  diagnostics.warning(
      "the material word \"" + shownWord(materialName) +
      "\" holds characters that cannot stand in an identifier (letters, digits and _ only); the server will refuse these items");
}

// The damage is written as typed all the same; each weapon's range is
// reckoned down from it, and the lowest ranges may start below 0.
template <typename Kinds>
void warnIfDamageNotAboveNormal(Console& console, std::int32_t maxDamage, std::int32_t normal,
                                const Kinds& kinds) {
  if (console.lastAnswerHeldNoDigit() || maxDamage > normal) return;
  const bool belowZero = std::any_of(std::begin(kinds), std::end(kinds), [&](const auto& kind) {
    return smithing::damageRange(maxDamage, kind.damLowOffset, kind.damHighOffset).low < 0;
  });
  console.warnOfAnswer("is not more than " + std::to_string(normal) +
                       ", as the prompt asks: these weapons hit no harder than the normal ones" +
                       (belowZero ? ", and the damage range of some starts below 0" : ""));
}

// A folder that takes no new file fails a set only once its answers are all
// given, so this is told before the first question; the dialogue goes on,
// for the files may stand there already.
void warnIfFolderCannotBeWritten(const ScriptFolder& folder, Diagnostics& diagnostics) {
  if (const std::error_code error = folder.creationError()) {
    diagnostics.warning(
        "this folder cannot be written (" + error.message() +
        "): the files of a set cannot be made in it; start tinkery in a folder you can write");
  }
}

// The files of another set that the folder held, read before the run's
// first file is written and told once the last one is.
class OtherSets {
 public:
  OtherSets(const ScriptFolder& folder, const SetKind& kind, std::string_view materialName,
            const std::vector<std::string_view>& written)
      : warning_(otherSetsWarning(folder, kind, materialName, written)) {}
  void tell(Diagnostics& diagnostics) const {
    if (!warning_.empty()) diagnostics.warning(warning_);
  }

 private:
  std::string warning_;
};

void runBlacksmithy(Console& console, ScriptFolder& folder, Diagnostics& diagnostics) {
  dialogue::SmithingParameters parameters = dialogue::askSmithingParameters(console);
  if (!answersComplete(console, diagnostics)) return;
  warnIfNoIdentifier(parameters.materialName, diagnostics);
  console.printLine("Generating Armor, please wait...");
  if (parameters.includesWeapons()) {
    dialogue::askSmithingMaxDamage(console, parameters);
    if (!answersComplete(console, diagnostics)) return;
    warnIfDamageNotAboveNormal(console, parameters.maxDamage, dialogue::kIronDamage,
                               smithing::WeaponCatalog);
  }
  std::vector<std::string_view> written;
  for (const script::SetFileLayout& file : kMetalSet.files) {
    if (file.fileName != smithing::kWeaponsFile || parameters.includesWeapons()) {
      written.push_back(file.fileName);
    }
  }
  const OtherSets otherSets(folder, kMetalSet, parameters.materialName, written);
  if (parameters.includesWeapons()) smithing::writeWeaponDefinitions(parameters, folder);
  smithing::writeArmorDefinitions(parameters, folder);
  console.printLine("Generating Ore, please wait...");
  smithing::writeOreDefinitions(parameters, folder);
  console.printLine("Generating Ingots, please wait...");
  smithing::writeIngotDefinitions(parameters, folder);
  console.printLine("Generating Skillmenu, please wait...");
  smithing::writeBlacksmithySkillMenus(parameters, folder);
  otherSets.tell(diagnostics);
}

void runBowcraft(Console& console, ScriptFolder& folder, Diagnostics& diagnostics) {
  const dialogue::BowcraftParameters parameters = dialogue::askBowcraftParameters(console);
  if (!answersComplete(console, diagnostics)) return;
  warnIfDamageNotAboveNormal(console, parameters.maxDamage, dialogue::kWoodDamage,
                             bowcraft::BowCatalog);
  warnIfNoIdentifier(parameters.materialName, diagnostics);
  std::vector<std::string_view> written;
  for (const script::SetFileLayout& file : kWoodSet.files) written.push_back(file.fileName);
  const OtherSets otherSets(folder, kWoodSet, parameters.materialName, written);
  console.printLine("Generating, please wait...");
  script::ScriptWriter bowFile = bowcraft::writeBowDefinitions(parameters, folder);
  console.printLine("Generating Skillmenu, please wait...");
  script::ScriptWriter menuFile = bowcraft::writeBowcraftSkillMenu(parameters, folder);
  console.printLine("Generating Logs, please wait...");
  bowcraft::writeLogDefinitions(parameters, folder);
  menuFile.close();
  bowFile.close();
  otherSets.tell(diagnostics);
}

void showCredits(Console& console) {
  for (int i = 0; i < kCreditsEmptyLines; ++i) console.printLine("");
  console.printLine("Tinkery, v0.5beta by Dunst.");
  console.printLine("Tinkery is written in C++.");
  std::int32_t acknowledgement = 0;
  console.readInteger(acknowledgement);  // waits for any word; its value is unused
}

}  // namespace

int runTinkery(dialogue::ConsoleInput& in, dialogue::ConsoleOutput& out,
               std::ostream& diagnosticsStream, const std::filesystem::path& directory) {
  Diagnostics diagnostics(diagnosticsStream);
  Console console(in, out, diagnostics);
  ScriptFolder folder(directory, diagnostics);
  warnIfFolderCannotBeWritten(folder, diagnostics);
  showMenu(console);
  std::int32_t choice = 0;
  console.nameQuestion("the menu");
  console.readInteger(choice);
  switch (choice) {
    case 1:
      runBlacksmithy(console, folder, diagnostics);
      break;
    case 2:
      runBowcraft(console, folder, diagnostics);
      break;
    case 3:
      showCredits(console);
      break;
    case 4:
      break;
    default:
      console.printLine("Not a valid Menu ID.");
      break;
  }
  if (const std::error_code error = console.inputError()) {
    diagnostics.cannot("read", "standard input", error);
  }
  // Every file was written as if the dialogue had been seen: only its
  // reader is gone.
  if (const std::error_code error = console.outputError()) {
    diagnostics.cannot("write", "standard output", error);
  }
  return diagnostics.anyFailure() ? 1 : 0;
}

}  // namespace tinkery::app
