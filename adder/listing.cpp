/*
 * Turns an inventory already read from the server into the text of --list, with no reading or
 * writing of its own. The listing puts one line under another for the sets in the inventory and
 * then for those put on by hand. When details are passed, the indented lines follow each set's own
 * line, matched to it by position. Small helpers bring raw script values into readable form: hues
 * to decimal, damage pairs to ranges, several values to one slash-separated string. Values that
 * are missing show as "none", so a gap stays visible.
 */
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adder/adder.h"
#include "servertree/script_text.h"

namespace tinkery::adder {

namespace {

using serverscripts::joined;

// The hue that the server reads in a COLOR= value: a number with a leading
// 0 is hexadecimal (0481 is hue 1153), any other decimal; nothing for a
// value that is no number.
std::optional<std::uint64_t> hueOf(std::string_view value) {
  // from_chars knows neither a leading 0 nor 0x as a sign of base 16, so both are cut off here
  // first: "0481" and "0x481" are each read as "481" in base 16, which gives 1153. A lone "0"
  // stays decimal, and "0x" with nothing after it loses only its 0 and then fails on the "x".
  int base = 10;
  if (value.size() > 1 && value.front() == '0') {
    base = 16;
    value.remove_prefix(value.size() > 2 && (value[1] == 'x' || value[1] == 'X') ? 2 : 1);
  }
  std::uint64_t hue = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), hue, base);
  // The whole value must be used up: trailing text such as "12abc", or a number too large for 64
  // bits, gives no hue, and the caller then shows the color as written.
  if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
    return std::nullopt;
  }
  return hue;
}

// Values each once, as written: "91.2", "91.2/95.0"; "none" when there is none.
std::string shown(const std::vector<std::string>& values) {
  return values.empty() ? std::string("none") : joined(values, "/");
}

// A DAM= value's two numbers, as "low-high".
std::string rangeOf(std::string_view damage) {
  std::string range(damage);
  std::replace(range.begin(), range.end(), ',', '-');
  return range;
}

// The lowest and the highest damage of a metal set's weapons: "16-60".
std::string weaponRange(const std::vector<std::string>& damages) {
  // Both bounds are set together, so testing one of them at the end is enough. "16,20" and "30,60"
  // give 16-60.
  std::optional<std::int64_t> lowest;
  std::optional<std::int64_t> highest;
  for (const std::string& damage : damages) {
    const std::size_t comma = damage.find(',');
    // An entry without a comma, or with a side that does not start with a number, is passed over
    // and leaves the bounds as they are.
    if (comma == std::string::npos) continue;
    std::int64_t low = 0;
    std::int64_t high = 0;
    const char* end = damage.data() + damage.size();
    if (std::from_chars(damage.data(), damage.data() + comma, low).ec != std::errc() ||
        std::from_chars(damage.data() + comma + 1, end, high).ec != std::errc()) {
      continue;
    }
    lowest = std::min(lowest.value_or(low), low);
    highest = std::max(highest.value_or(high), high);
  }
  if (!lowest) return "none";
  return std::to_string(*lowest) + "-" + std::to_string(*highest);
}

// "  make skill: platemail 91.2, chainmail 81.2, ringmail 71.2".
std::string groupLine(std::string_view what, const std::vector<serverscripts::ValueGroup>& groups,
                      std::vector<std::string> serverscripts::ValueGroup::*values) {
  // The member pointer picks which list of each group is shown, so skills and defenses share this
  // code.
  std::vector<std::string> parts;
  parts.reserve(groups.size());
  for (const serverscripts::ValueGroup& group : groups) {
    parts.push_back(group.name + " " + shown(group.*values));
  }
  std::string line = "  ";
  line.append(what).append(": ").append(joined(parts, ", "));
  return line + "\n";
}

// The indented lines of --long under a set's line.
std::string detailsOf(const serverscripts::SetOnServer& set,
                      const serverscripts::SetDetails& details) {
  const serverscripts::SetValues& values = details.values;
  std::string text;
  // Colors, skills and the like are told only for a set with a file of its own; the region weights
  // below are told either way.
  if (set.ownFile) {
    // Each color as written and its hue, as every other value that differs
    // among the blocks, with "/" between: "1358 (hue 1358)/0481 (hue 1153)".
    std::vector<std::string> colors;
    for (const std::string& color : values.colors) {
      const std::optional<std::uint64_t> hue = hueOf(color);
      colors.push_back(hue ? color + " (hue " + std::to_string(*hue) + ")" : color);
    }
    text.append("  color ").append(shown(colors)).append("\n");
    text += groupLine("make skill", values.groups, &serverscripts::ValueGroup::skills);
    const bool metal = set.kind == serverscripts::SetKind::metal;
    if (metal) text += groupLine("defense", values.groups, &serverscripts::ValueGroup::defenses);
    text.append("  hitpoints ").append(shown(values.hitpoints)).append("\n");
    text.append(metal ? "  ore skill " : "  log skill ").append(shown(values.harvestSkill));
    text += "\n";
    // Wood sets show damage for each group, while metal sets get one range over all their weapons,
    // and no damage line when they have none.
    if (!metal) {
      std::vector<std::string> parts;
      for (const serverscripts::ValueGroup& group : values.groups) {
        std::vector<std::string> ranges;
        for (const std::string& damage : group.damages) ranges.push_back(rangeOf(damage));
        parts.push_back(group.name + " " + shown(ranges));
      }
      text.append("  damage: ").append(joined(parts, ", ")).append("\n");
    } else if (set.weapons) {
      text.append("  damage ")
          .append(weaponRange(values.weaponDamage))
          .append(" (lowest to highest of ");
      text.append(std::to_string(values.weaponDamage.size())).append(" weapons)\n");
    }
  }
  // Weights are matched to the resource lines by position. One that is absent or empty is shown as
  // "none".
  for (std::size_t i = 0; i < set.resources.size(); ++i) {
    const std::string& weight = i < details.weights.size() ? details.weights[i] : std::string();
    text.append("  found in ").append(set.resources[i].section).append(" with weight ");
    text.append(weight.empty() ? "none" : weight).append("\n");
  }
  return text;
}

}  // namespace

// Details must be in the order of the inventory's sets; a set beyond their end gets its line
// alone.
std::string listingOf(const serverscripts::Inventory& inventory,
                      const std::vector<serverscripts::SetDetails>* details) {
  if (inventory.sets.empty() && inventory.byHand.empty()) {
    return "the server has no sets of tinkery-add\n";
  }
  std::string text;
  for (std::size_t i = 0; i < inventory.sets.size(); ++i) {
    const serverscripts::SetOnServer& set = inventory.sets[i];
    text += std::string(serverscripts::kindName(set.kind)) + " " + set.word;
    if (set.weapons) text += " (with weapons)";
    text += ": " + set.file;
    if (!set.state.empty()) text += " (" + set.state + ")";
    const std::vector<std::string> menus = set.menus();
    text += menus.empty() ? "; joins no menu" : "; joins " + joined(menus, ", ");
    std::vector<std::string> regionTypes;
    for (const serverscripts::Place& line : set.resources) regionTypes.push_back(line.section);
    text += regionTypes.empty() ? "; found in no region type"
                                : "; found in " + joined(regionTypes, ", ");
    text += "\n";
    if (details != nullptr && i < details->size()) text += detailsOf(set, (*details)[i]);
  }
  // Sets put on by hand have no entry in the details, so --long adds nothing under them.
  for (const serverscripts::HandPutSet& set : inventory.byHand) {
    text += std::string(serverscripts::kindName(set.kind)) + " " + set.word;
    if (set.weapons) text += " (with weapons)";
    text += ": " + joined(set.relatives, ", ") + " (put on by hand)\n";
  }
  return text;
}

}  // namespace tinkery::adder
