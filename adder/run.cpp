#include <ostream>
#include <string_view>

#include "adder/adder.h"
#include "serverscripts/script_text.h"

namespace tinkery::adder {

namespace {

// The run's messages, each one line on the diagnostics stream.
class Diagnostics {
 public:
  explicit Diagnostics(std::ostream& stream) : stream_(stream) {}

  // "tinkery-add: {text}".
  void tell(std::string_view text) { stream_ << "tinkery-add: " << text << '\n'; }
  // What is wrong with the command line, and where its usage is told.
  void usageError(std::string_view text) {
    tell(text);
    stream_ << "Try 'tinkery-add --help' for more information.\n";
  }
  // The last line of a run that stopped before it changed a file.
  void nothingChanged() { tell("nothing was changed"); }
  // The fault of writeChanges, then which files it changed before it.
  void writeFault(const WriteResult& result);

 private:
  std::ostream& stream_;
};

void Diagnostics::writeFault(const WriteResult& result) {
  switch (result.failed) {
    case WriteResult::Failed::nothing:
      return;
    case WriteResult::Failed::createFolder:
      tell("cannot create the folder of " + result.file + ": " + result.reason);
      break;
    case WriteResult::Failed::writeFile:
      tell("cannot write " + result.file + " (through " + result.temporary + "): " + result.reason);
      break;
    case WriteResult::Failed::replaceFile:
      tell("cannot replace " + result.file + ": " + result.reason);
      break;
  }
  if (result.changed.empty()) {
    nothingChanged();
  } else {
    tell("changed before the fault: " + serverscripts::joined(result.changed, ", "));
    tell("left as they were: " + serverscripts::joined(result.unchanged, ", "));
  }
}

// --list: the sets on `out`, each warning as a message.
int listSets(const Options& options, std::ostream& out, Diagnostics& messages) {
  std::vector<std::string> problems;
  const std::optional<serverscripts::Inventory> inventory =
      serverscripts::readInventory(fs::path(options.scripts), problems);
  for (const std::string& problem : problems) messages.tell(problem);
  if (!inventory) return 1;
  out << listingOf(*inventory);
  out.flush();
  for (const std::string& warning : inventory->warnings) messages.tell("warning: " + warning);
  if (!out) {
    messages.tell("cannot write standard output");
    return 1;
  }
  return inventory->warnings.empty() ? 0 : 1;
}

}  // namespace

int runAdd(const std::vector<std::string>& arguments, std::ostream& out,
           std::ostream& diagnostics) {
  Diagnostics messages(diagnostics);
  std::string error;
  const std::optional<Options> options = parseCommandLine(arguments, error);
  if (!options) {
    messages.usageError(error);
    return 2;
  }
  if (options->help || options->version) {
    if (options->help) {
      out << usage();
    } else {
      out << "tinkery-add " << serverscripts::kVersion << "\n";
    }
    out.flush();
    return out ? 0 : 1;
  }

  if (options->list) return listSets(*options, out, messages);

  serverscripts::Request request;
  request.scripts = fs::path(options->scripts);
  request.foundIn = options->foundIn;
  std::vector<std::string> problems;
  for (const std::string& folder : options->sets) {
    if (auto set = serverscripts::readSetFolder(fs::path(folder), folder, problems)) {
      request.sets.push_back(std::move(*set));
    }
  }
  serverscripts::Plan plan;
  if (problems.empty()) plan = serverscripts::planAddition(request);
  problems.insert(problems.end(), plan.problems.begin(), plan.problems.end());
  if (!problems.empty()) {
    for (const std::string& problem : problems) messages.tell(problem);
    messages.nothingChanged();
    return 1;
  }

  if (options->dryRun) out << "dry run: nothing is written; the run would do this:\n";
  for (const std::string& line : plan.summary) out << line << "\n";
  if (plan.changes.empty()) out << "nothing to change: the server has these sets as they are\n";
  WriteResult written;
  if (options->dryRun) {
    out << previewOf(plan.changes);
    if (options->diff) out << unifiedDiff(plan.changes);
  } else {
    written = writeChanges(request.scripts, plan.changes);
    messages.writeFault(written);
  }
  out.flush();
  if (!out) {
    messages.tell("cannot write standard output");
    return 1;
  }
  return written.ok() ? 0 : 1;
}

}  // namespace tinkery::adder
