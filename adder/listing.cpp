#include <string>
#include <vector>

#include "adder/adder.h"
#include "serverscripts/script_text.h"

namespace tinkery::adder {

std::string listingOf(const serverscripts::Inventory& inventory) {
  if (inventory.sets.empty()) return "the server has no sets of tinkery-add\n";
  std::string text;
  for (const serverscripts::SetOnServer& set : inventory.sets) {
    text += std::string(serverscripts::kindName(set.kind)) + " " + set.word;
    if (set.weapons) text += " (with weapons)";
    text += ": " + set.file;
    const std::vector<std::string> menus = set.menus();
    text += menus.empty() ? "; joins no menu" : "; joins " + serverscripts::joined(menus, ", ");
    std::vector<std::string> regionTypes;
    for (const serverscripts::Place& line : set.resources) regionTypes.push_back(line.section);
    text += regionTypes.empty() ? "; found in no region type"
                                : "; found in " + serverscripts::joined(regionTypes, ", ");
    text += "\n";
  }
  return text;
}

}  // namespace tinkery::adder
