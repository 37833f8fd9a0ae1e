// What the tool prints on standard output, as its users see it, and the
// answers that the tests type.
#ifndef TINKERY_TESTS_EXPECTED_CONSOLE_H_
#define TINKERY_TESTS_EXPECTED_CONSOLE_H_

#include <string>
#include <string_view>

namespace tinkery::testing {

inline constexpr std::string_view kMenu =
    "+------Tinkery-------+\n"
    "1. Begin Blacksmithy Armor/Wep Creation\n"
    "2. Begin Bowcraft Weapon Creation\n"
    "3. Credits\n"
    "4. Exit\n"
    "+-------0.5b---------+\n"
    "\n"
    "\n"
    "                  Tinkery v0.5beta by Dunst.\n";

inline constexpr std::string_view kSmithingPrompts =
    "##Tinkery 0.5b BLACKSMITHY ARMOR Generation##\n"
    "Enter name of armor[Ex : Fire](no spaces): "
    "Enter skill to make((PLATEMAIL))[Ex : 91.2](no spaces):"
    "Enter skill to make((CHAINMAIL))[Ex : 81.2](no spaces):"
    "Enter skill to make((RINGMAIL))[Ex : 71.2](no spaces):"
    "Enter armor defense((PLATEMAIL))[Ex : 80](no spaces):"
    "Enter armor defense((CHAINMAIL))[Ex : 60](no spaces):"
    "Enter armor defense((RINGMAIL))[Ex : 40](no spaces):"
    "Enter armor color(no spaces):"
    "Enter armor hitpoints[Ex : 120](no spaces):"
    "Enter ore skill to mine[Ex : 98.4](no spaces):"
    "Include weapons?[1 for yes, 0 for no]:";

inline constexpr std::string_view kSmithingDamagePrompt =
    "Highiest Weapon damage[Ex: 60, normal iron is 48-must be more than 48](no spaces):";

inline constexpr std::string_view kBowcraftPrompts =
    "##Tinkery 0.5b BOWCRAFT Generation##\n"
    "Enter name of Bow/Xbow[Ex : Lightning](no spaces): "
    "Enter skill to make((Bow))[Ex : 91.2](no spaces):"
    "Enter skill to make((Crossbow))[Ex : 81.2](no spaces):"
    "Enter skill to make((Heavy Crossbow))[Ex : 71.2](no spaces):"
    "Enter color(no spaces):"
    "Enter weapon hitpoints[Ex : 120](no spaces):"
    "Enter log skill to harvest[Ex : 98.4](no spaces):"
    "Highiest Weapon damage[Ex: 65, normal wood is 43-must be more than 43](no spaces):";

// The whole console of a metal run, with or without the weapons question.
inline std::string smithingConsole(bool weapons) {
  std::string text(kMenu);
  text += kSmithingPrompts;
  text += "Generating Armor, please wait...\n";
  if (weapons) text += kSmithingDamagePrompt;
  text +=
      "Generating Ore, please wait...\n"
      "Generating Ingots, please wait...\n"
      "Generating Skillmenu, please wait...\n";
  return text;
}

// The whole console of a wood run.
inline std::string bowcraftConsole() {
  std::string text(kMenu);
  text += kBowcraftPrompts;
  text +=
      "Generating, please wait...\n"
      "Generating Skillmenu, please wait...\n"
      "Generating Logs, please wait...\n";
  return text;
}

inline constexpr std::string_view kTypicalSmithingAnswers =
    "1\nFire\n91.2\n81.2\n71.2\n80\n60\n40\n33\n120\n98.4\n1\n60\n";
inline constexpr std::string_view kSmithingWithoutWeaponsAnswers =
    "1\nFire\n91.2\n81.2\n71.2\n80\n60\n40\n33\n120\n98.4\n0\n";
inline constexpr std::string_view kTypicalBowcraftAnswers =
    "2\nLightning\n91.2\n81.2\n71.2\n1161\n120\n98.4\n65\n";
// A second metal set, with and without weapons, for runs of several sets.
inline constexpr std::string_view kFrostAnswers =
    "1\nFrost\n91.2\n81.2\n71.2\n80\n60\n40\n1152\n120\n98.4\n1\n60\n";
inline constexpr std::string_view kFrostWithoutWeaponsAnswers =
    "1\nFrost\n91.2\n81.2\n71.2\n80\n60\n40\n1152\n120\n98.4\n0\n";
// Frost without weapons, its color written with a leading 0: the server
// reads 0481 as hexadecimal, hue 1153.
inline constexpr std::string_view kFrostHexColorAnswers =
    "1\nFrost\n91.2\n81.2\n71.2\n80\n60\n40\n0481\n120\n98.4\n0\n";

}  // namespace tinkery::testing

#endif  // TINKERY_TESTS_EXPECTED_CONSOLE_H_
