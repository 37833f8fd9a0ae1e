#include <ostream>

#include "adder/adder.h"

namespace tinkery::adder {

int runAdd(const std::vector<std::string>& arguments, std::ostream& out,
           std::ostream& diagnostics) {
  std::string error;
  const std::optional<Options> options = parseCommandLine(arguments, error);
  if (!options) {
    diagnostics << "tinkery-add: " << error << "\nTry 'tinkery-add --help' for more information.\n";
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
    for (const std::string& problem : problems) diagnostics << "tinkery-add: " << problem << "\n";
    diagnostics << "tinkery-add: nothing was changed\n";
    return 1;
  }

  if (options->dryRun) out << "dry run: nothing is written; the run would do this:\n";
  for (const std::string& line : plan.summary) out << line << "\n";
  if (plan.changes.empty()) out << "nothing to change: the server has these sets as they are\n";
  bool done = true;
  if (options->dryRun) {
    out << unifiedDiff(plan.changes);
  } else {
    done = writeChanges(request.scripts, plan.changes, diagnostics);
  }
  out.flush();
  if (!out) {
    diagnostics << "tinkery-add: cannot write standard output\n";
    return 1;
  }
  return done ? 0 : 1;
}

}  // namespace tinkery::adder
