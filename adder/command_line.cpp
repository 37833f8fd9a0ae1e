#include <algorithm>
#include <string_view>

#include "adder/adder.h"
#include "script/identifier.h"

namespace tinkery::adder {

namespace {

// Digits with at most one '.' among them: "2", "2.0", "0.25".
bool isWeight(std::string_view text) {
  const std::size_t dot = text.find('.');
  auto digits = [](std::string_view part) {
    return !part.empty() &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dot == std::string_view::npos) return digits(text);
  return digits(text.substr(0, dot)) && digits(text.substr(dot + 1));
}

std::optional<serverscripts::FoundIn> foundInOf(std::string_view value) {
  const std::size_t equals = value.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view regionType = value.substr(0, equals);
  const std::string_view weight = value.substr(equals + 1);
  if (!script::isIdentifier(regionType) || !isWeight(weight)) return std::nullopt;
  return serverscripts::FoundIn{std::string(regionType), std::string(weight)};
}

}  // namespace

std::optional<Options> parseCommandLine(const std::vector<std::string>& arguments,
                                        std::string& error) {
  Options options;
  std::vector<std::string> operands;
  bool onlyOperands = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (onlyOperands || argument.size() < 2 || argument.front() != '-') {
      operands.push_back(argument);
    } else if (argument == "--") {
      onlyOperands = true;
    } else if (argument == "--dry-run" || argument == "-n") {
      options.dryRun = true;
    } else if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--found-in" || argument.rfind("--found-in=", 0) == 0) {
      std::string value;
      if (argument == "--found-in") {
        if (i + 1 == arguments.size()) {
          error = "option '--found-in' needs REGIONTYPE=WEIGHT";
          return std::nullopt;
        }
        value = arguments[++i];
      } else {
        value = argument.substr(std::string_view("--found-in=").size());
      }
      auto foundIn = foundInOf(value);
      if (!foundIn) {
        error = "--found-in '" + value +
                "': give REGIONTYPE=WEIGHT, such as r_default_rock=2.0 (a region type "
                "identifier, then a number)";
        return std::nullopt;
      }
      options.foundIn.push_back(std::move(*foundIn));
    } else {
      error = "unknown option '" + argument + "'";
      return std::nullopt;
    }
  }
  if (options.help || options.version) return options;
  if (operands.empty()) {
    error = "missing SCRIPTS_FOLDER and SET_FOLDER";
    return std::nullopt;
  }
  if (operands.size() == 1) {
    error = "missing SET_FOLDER after the scripts folder '" + operands.front() + "'";
    return std::nullopt;
  }
  options.scripts = operands.front();
  options.sets.assign(operands.begin() + 1, operands.end());
  return options;
}

std::string usage() {
  return "Usage: tinkery-add [--dry-run] [--found-in REGIONTYPE=WEIGHT]... SCRIPTS_FOLDER "
         "SET_FOLDER...\n"
         "Puts sets that tinkery wrote on a game server. Each set becomes one file of its own\n"
         "in SCRIPTS_FOLDER/tinkery/, its entries join the shared menus where the server has\n"
         "them, and the [RESOURCES] list of the table script loads tinkery/. Nothing is\n"
         "written unless every check passes; a file it did not write is kept as <name>.orig\n"
         "the first time it is changed.\n"
         "\n"
         "  -n, --dry-run      change nothing: print the summary and a unified diff\n"
         "      --found-in REGIONTYPE=WEIGHT\n"
         "                     list each set's region resource in that region type, as\n"
         "                     RESOURCES=WEIGHT mr_<word>; may be given more than once\n"
         "  -h, --help         print this help and exit\n"
         "      --version      print the version and exit\n"
         "\n"
         "Exit status: 0 when done, 1 when refused or failed, 2 for a usage error.\n";
}

}  // namespace tinkery::adder
