#include <algorithm>
#include <string_view>

#include "adder/adder.h"
#include "script/identifier.h"

namespace tinkery::adder {

namespace {

// "[metal:|wood:]REGIONTYPE=WEIGHT"; a kind other than metal: or wood: is
// told in `error`.
std::optional<serverscripts::FoundIn> foundInOf(std::string_view value, std::string& error) {
  // Stays empty when the value names no kind, which stands for the sets of every kind.
  std::optional<serverscripts::SetKind> kind;
  const std::size_t colon = value.find(':');
  // A colon ends a kind only if it comes before the first '='; without any '=' the search gives
  // npos and the colon still counts. In metal:r_default_rock=2.0 the colon is at 5 and the '=' at
  // 20, so "metal" is looked up.
  if (colon != std::string_view::npos && colon < value.find('=')) {
    const std::string_view given = value.substr(0, colon);
    for (const serverscripts::SetKind each :
         {serverscripts::SetKind::metal, serverscripts::SetKind::wood}) {
      if (given == serverscripts::kindName(each)) kind = each;
    }
    if (!kind) {
      error =
          "--found-in '" + std::string(value) + "': '" + std::string(given) +
          ":' is no kind of set: write metal: or wood: before the region type, or neither for every set";
      return std::nullopt;
    }
    value.remove_prefix(colon + 1);
  }
  // Searched again because the kind may have been cut off the front: in what is left of the
  // example, r_default_rock=2.0, the '=' is at 14, no longer at 20.
  const std::size_t equals = value.find('=');
  // The failures from here on leave `error` as it was; addFoundIn relies on that to tell a
  // malformed value from an unknown kind.
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view regionType = value.substr(0, equals);
  const std::string_view weight = value.substr(equals + 1);
  if (!script::isIdentifier(regionType) || !serverscripts::isWeight(weight)) return std::nullopt;
  return serverscripts::FoundIn{std::string(regionType), std::string(weight), kind};
}

// An option without a value: it sets its flag.
template <bool Options::*flag>
bool setFlag(Options& options, std::string_view, std::string&) {
  // The member is a template argument, so each flag gets a plain function of its own that fits the
  // `apply` pointer of the table.
  options.*flag = true;
  return true;
}

bool addFoundIn(Options& options, std::string_view value, std::string& error) {
  std::string wrongKind;
  auto foundIn = foundInOf(value, wrongKind);
  if (!foundIn) {
    error = wrongKind;
    if (error.empty()) {
      error =
          "--found-in '" + std::string(value) +
          "': give [metal:|wood:]REGIONTYPE=WEIGHT, such as metal:r_default_rock=2.0 (metal: or wood: for the sets of one kind alone, a region type identifier, then a number)";
    }
    return false;
  }
  // Appended, so a repeated option adds to the earlier ones and keeps their order; a refused value
  // has left the options untouched.
  options.foundIn.push_back(std::move(*foundIn));
  return true;
}

// Where an option stands in the synopsis line of --help: not at all, once,
// repeated, or inside the brackets of the option before it, which it goes
// with ("[--dry-run [--diff]]").
enum class Synopsis { absent, once, repeated, withPrevious };

// One option of the command line. A `value` option takes its value as the
// next argument or after '=' ("--found-in=r_default_rock=2.0"); one without
// is only ever given whole.
struct Option {
  std::string_view shortName;  // "-n", or empty
  std::string_view longName;   // "--dry-run"
  // Being empty or not also decides the parsing: optionOf accepts "--name=value", and
  // parseCommandLine takes the next argument, only for an option with a name here.
  std::string_view value;      // what the value is called in --help; empty: none
  Synopsis synopsis;
  std::string_view help;  // its lines, each ended by '\n'
  // Applies the option (and its value) to the options; a wrong value gives
  // false and the error.
  bool (*apply)(Options& options, std::string_view value, std::string& error);
};

// Every option, in the order --help lists them.
constexpr Option kOptions[] = {
    {"-n", "--dry-run", "", Synopsis::once,
     "change nothing: print the summary, then one line for each\n"
     "file: what it gains, and which .orig copy it keeps\n",
     &setFlag<&Options::dryRun>},
    {"", "--diff", "", Synopsis::withPrevious,
     "with --dry-run: print a unified diff of the changed lines\n"
     "too, which patch -p1 applies in a copy of the scripts folder\n",
     &setFlag<&Options::diff>},
    {"", "--found-in", "[metal:|wood:]REGIONTYPE=WEIGHT", Synopsis::repeated,
     "list each set's region resource in that region type, as\n"
     "RESOURCES=WEIGHT mr_<word>: of the metal or wood sets alone\n"
     "when the kind is given, else of every set; ores belong in\n"
     "rock (t_rock), logs in trees (t_tree); may be given more\n"
     "than once\n",
     &addFoundIn},
    {"", "--list", "", Synopsis::absent,
     "list the sets that the server under SCRIPTS_FOLDER has, one\n"
     "line each, and warn of a part missing or doubled; change\n"
     "nothing (exit status 1 when it warns)\n",
     &setFlag<&Options::list>},
    {"-l", "--long", "", Synopsis::absent,
     "with --list: under each set, its color, make skills,\n"
     "defenses, hitpoints, ore or log skill, damage and the\n"
     "weight in each region type that lists it\n",
     &setFlag<&Options::longListing>},
    {"", "--remove", "", Synopsis::absent,
     "take the sets that the words name off the server under\n"
     "SCRIPTS_FOLDER, all or nothing: a word names a set without\n"
     "case, metal:WORD or wood:WORD where both kinds have it\n",
     &setFlag<&Options::remove>},
    {"-h", "--help", "", Synopsis::absent, "print this help and exit\n", &setFlag<&Options::help>},
    {"", "--version", "", Synopsis::absent, "print the version and exit\n",
     &setFlag<&Options::version>},
};

// The option that `given` names, or null; `value` is what follows the '='
// of "--name=value".
const Option* optionOf(std::string_view given, std::optional<std::string_view>& value) {
  for (const Option& option : kOptions) {
    // Names match whole: "-nl" is not read as -n and -l, and a shortened long name is unknown.
    if (given == option.longName || (!option.shortName.empty() && given == option.shortName)) {
      return &option;
    }
    const std::size_t length = option.longName.size();
    // The size test comes before given[length] is read. "--found-in=" matches with a value that is
    // present but empty, while "--dry-run=x" matches nothing, since that option takes no value.
    if (!option.value.empty() && given.size() > length &&
        given.substr(0, length) == option.longName && given[length] == '=') {
      value = given.substr(length + 1);
      return &option;
    }
  }
  return nullptr;
}

// The scripts folder and the set folders, once the options are read; false
// and the error for a use that does not fit together.
bool takeOperands(Options& options, const std::vector<std::string>& operands, std::string& error) {
  // An empty `error` is the verdict of this function, so text left by the caller would turn a good
  // command line into a refusal.
  error.clear();
  if (options.longListing && (!options.list || options.remove)) {
    error = "option '--long' goes with '--list'";
    return false;
  }
  // --list together with --remove passes this block by, to be refused below with the message of
  // --remove.
  if (options.list && !options.remove) {
    if (options.dryRun || options.diff || !options.foundIn.empty()) {
      error = "option '--list' takes no other option";
    } else if (operands.size() != 1) {
      error = operands.empty() ? "missing SCRIPTS_FOLDER after '--list'"
                               : "option '--list' takes one SCRIPTS_FOLDER, no set folders";
    } else {
      options.scripts = operands.front();
    }
    return error.empty();
  }
  // The order of the tests picks the one message told when several things are wrong: options that
  // clash come before operands that are missing.
  if (options.diff && !options.dryRun) {
    error = "option '--diff' goes with '--dry-run'";
  } else if (options.remove && (options.list || !options.foundIn.empty())) {
    error = "option '--remove' takes no '--list' and no '--found-in'";
  } else if (options.remove && operands.size() < 2) {
    error = operands.empty() ? "missing SCRIPTS_FOLDER and WORD after '--remove'"
                             : "missing WORD after the scripts folder '" + operands.front() + "'";
  } else if (operands.empty()) {
    error = "missing SCRIPTS_FOLDER and SET_FOLDER";
  } else if (operands.size() == 1) {
    error = "missing SET_FOLDER after the scripts folder '" + operands.front() + "'";
  } else {
    // Two operands or more are certain here, so `sets` is never left empty.
    options.scripts = operands.front();
    options.sets.assign(operands.begin() + 1, operands.end());
  }
  return error.empty();
}

// The column at which --help starts each option's help text.
constexpr std::size_t kHelpColumn = 21;

}  // namespace

std::optional<Options> parseCommandLine(const std::vector<std::string>& arguments,
                                        std::string& error) {
  Options options;
  std::vector<std::string> operands;
  bool onlyOperands = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" and an empty argument are operands; after "--" so is everything, which lets a
    // folder name begin with '-'.
    if (onlyOperands || argument.size() < 2 || argument.front() != '-') {
      operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      onlyOperands = true;
      continue;
    }
    std::optional<std::string_view> value;
    const Option* option = optionOf(argument, value);
    if (option == nullptr) {
      error = "unknown option '" + argument + "'";
      return std::nullopt;
    }
    // Tests whether a value was given, not whether it is empty, so "--found-in=" does not swallow
    // the next argument.
    if (!option->value.empty() && !value) {
      if (i + 1 == arguments.size()) {
        error =
            "option '" + std::string(option->longName) + "' needs " + std::string(option->value);
        return std::nullopt;
      }
      // The step of `i` keeps the value from being read again as an argument. It is taken whatever
      // it looks like: in "--found-in --diff" the value is "--diff", which addFoundIn then
      // refuses.
      value = arguments[++i];
    }
    if (!option->apply(options, value.value_or(""), error)) return std::nullopt;
  }
  // Returned before the operands are judged, so --help works without a scripts folder; an unknown
  // option anywhere before "--" has already failed in the loop.
  if (options.help || options.version) return options;
  if (!takeOperands(options, operands, error)) return std::nullopt;
  return options;
}

std::string usage() {
  std::string text = "Usage: tinkery-add";
  for (const Option& option : kOptions) {
    if (option.synopsis == Synopsis::absent) continue;
    if (option.synopsis == Synopsis::withPrevious) text.pop_back();  // the previous one's ']'
    text.append(" [").append(option.longName);
    if (!option.value.empty()) text.append(" ").append(option.value);
    text += option.synopsis == Synopsis::repeated       ? "]..."
            : option.synopsis == Synopsis::withPrevious ? "]]"
                                                        : "]";
  }
  text +=
      " SCRIPTS_FOLDER SET_FOLDER...\n"
      "  or:  tinkery-add --list [--long] SCRIPTS_FOLDER\n"
      "  or:  tinkery-add --remove [--dry-run [--diff]] SCRIPTS_FOLDER WORD...\n"
      "Puts sets that tinkery wrote on a game server. Each set becomes one file of its own\n"
      "in SCRIPTS_FOLDER/tinkery/, its entries join the shared menus where the server has\n"
      "them, and the [RESOURCES] list of the table script loads tinkery/. Nothing is\n"
      "written unless every check passes; a file it did not write is kept as <name>.orig\n"
      "the first time it is changed.\n"
      "\n";
  for (const Option& option : kOptions) {
    // "  -n, --dry-run", the help beside it; a longer name has its help
    // begin on the next line.
    std::string names =
        option.shortName.empty() ? "      " : "  " + std::string(option.shortName) + ", ";
    names.append(option.longName);
    if (!option.value.empty()) names.append(" ").append(option.value);
    if (names.size() + 2 > kHelpColumn) names += "\n" + std::string(kHelpColumn, ' ');
    names.resize(std::max(names.size(), kHelpColumn), ' ');
    text += names;
    std::string_view help = option.help;
    for (bool first = true; !help.empty(); first = false) {
      const std::size_t lineEnd = help.find('\n') + 1;
      if (!first) text.append(kHelpColumn, ' ');
      text.append(help.substr(0, lineEnd));
      help.remove_prefix(lineEnd);
    }
  }
  text +=
      "\n"
      "Exit status: 0 when done, 1 when refused or failed, 2 for a usage error.\n";
  return text;
}

}  // namespace tinkery::adder
