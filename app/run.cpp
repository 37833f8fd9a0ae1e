#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

#include "app/app.h"
#include "bowcraft/bowcraft.h"
#include "dialogue/dialogue.h"
#include "script/script.h"
#include "smithing/smithing.h"

namespace tinkery::app {
namespace {

using dialogue::Console;
using script::ScriptFolder;

constexpr std::string_view kMenu[] = {
    "+------Tinkery-------+",
    "1. Begin Blacksmithy Armor/Wep Creation",
    "2. Begin Bowcraft Weapon Creation",
    "3. Credits",
    "4. Exit",
    "+-------0.5b---------+",
    "",
    "",
    "                  Tinkery v0.5beta by Dunst.",
};

constexpr int kCreditsEmptyLines = 40;

// Half a set would replace good files with broken ones, so a run whose
// answers ran out writes nothing at all.
// A read error is told when the run ends, in place of this line.
bool answersComplete(const Console& console, std::ostream& diagnostics) {
  if (console.inputError()) return false;
  if (!console.inputEnded()) return true;
  diagnostics << "tinkery: the input ended before all answers were given; "
                 "nothing was written\n"
              << std::flush;
  return false;
}

// The set is written as typed all the same: the word may be what the
// administrator means to fix by hand.
void warnIfNoIdentifier(std::string_view materialName, std::ostream& diagnostics) {
  if (dialogue::standsInIdentifier(materialName)) return;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (const char c : materialName) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    }
  }
  diagnostics << "tinkery: warning: the material word \"" << shown
              << "\" holds characters that cannot stand in an identifier (letters, digits and _ "
                 "only); the server will refuse these items\n"
              << std::flush;
}

bool runBlacksmithy(Console& console, ScriptFolder& folder, std::ostream& diagnostics) {
  dialogue::SmithingParameters parameters = dialogue::askSmithingParameters(console);
  if (!answersComplete(console, diagnostics)) return false;
  warnIfNoIdentifier(parameters.materialName, diagnostics);
  console.printLine("Generating Armor, please wait...");
  if (parameters.includeWeapons == 1) {
    dialogue::askSmithingMaxDamage(console, parameters);
    if (!answersComplete(console, diagnostics)) return false;
    smithing::writeWeaponDefinitions(parameters, folder);
  }
  smithing::writeArmorDefinitions(parameters, folder);
  console.printLine("Generating Ore, please wait...");
  smithing::writeOreDefinitions(parameters, folder);
  console.printLine("Generating Ingots, please wait...");
  smithing::writeIngotDefinitions(parameters, folder);
  console.printLine("Generating Skillmenu, please wait...");
  smithing::writeBlacksmithySkillMenus(parameters, folder);
  return true;
}

bool runBowcraft(Console& console, ScriptFolder& folder, std::ostream& diagnostics) {
  const dialogue::BowcraftParameters parameters = dialogue::askBowcraftParameters(console);
  if (!answersComplete(console, diagnostics)) return false;
  warnIfNoIdentifier(parameters.materialName, diagnostics);
  console.printLine("Generating, please wait...");
  script::ScriptWriter bowFile = bowcraft::writeBowDefinitions(parameters, folder);
  console.printLine("Generating Skillmenu, please wait...");
  script::ScriptWriter menuFile = bowcraft::writeBowcraftSkillMenu(parameters, folder);
  console.printLine("Generating Logs, please wait...");
  bowcraft::writeLogDefinitions(parameters, folder);
  menuFile.close();
  bowFile.close();
  return true;
}

void showCredits(Console& console) {
  for (int i = 0; i < kCreditsEmptyLines; ++i) console.printLine("");
  console.printLine("Tinkery, v0.5beta by Dunst.");
  console.printLine("Tinkery is written in C++.");
  std::int32_t acknowledgement = 0;
  console.readInteger(acknowledgement);  // waits for any word; its value is unused
}

}  // namespace

int runTinkery(std::istream& in, std::ostream& out, std::ostream& diagnostics,
               const std::filesystem::path& directory) {
  Console console(in, out, diagnostics);
  ScriptFolder folder(directory, diagnostics);
  for (std::string_view line : kMenu) console.printLine(line);
  std::int32_t choice = 0;
  console.readInteger(choice);
  bool complete = true;
  switch (choice) {
    case 1:
      complete = runBlacksmithy(console, folder, diagnostics);
      break;
    case 2:
      complete = runBowcraft(console, folder, diagnostics);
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
    folder.reportFailure("read", "standard input", error);
  }
  // Every file was written as if the dialogue had been seen: only its
  // reader is gone.
  if (const std::error_code error = console.outputError()) {
    folder.reportFailure("write", "standard output", error);
  }
  return complete && !folder.anyFailure() ? 0 : 1;
}

}  // namespace tinkery::app
