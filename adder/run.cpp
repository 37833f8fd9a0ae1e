#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "adder/adder.h"
#include "dialogue/standard_stream.h"
#include "serverchange/removal.h"
#include "servertree/files.h"
#include "servertree/script_text.h"

namespace tinkery::adder {

namespace {

// "cannot write standard output", with the reason where the stream keeps
// one (the program's own standard output does).
std::string cannotWriteOutput(const std::ostream& out) {
  const std::error_code reason = dialogue::failureOf(out);
  return reason ? disk::cannot("write", "standard output", reason) : "cannot write standard output";
}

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
  void tellAll(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) tell(line);
  }

 private:
  std::ostream& stream_;
};

// The set folders given, read before the run takes the scripts folder's
// owner: they may be root's own, such as /root/sets.
struct GivenSets {
  std::vector<serverscripts::Set> sets;
  std::vector<std::string> problems;
};

GivenSets readSets(const Options& options, disk::Disk& disk) {
  GivenSets given;
  if (options.list || options.remove) return given;
  for (const std::string& folder : options.sets) {
    if (auto set = serverscripts::readSetFolder(disk, serverscripts::argumentPath(folder), folder,
                                                given.problems)) {
      given.sets.push_back(std::move(*set));
    }
  }
  return given;
}

// The scripts folder as the run reaches it and its messages name it: the
// path given, its "." and ".." names taken out where that leaves the same
// folder ("sets/../server" is "server"). A ".." after a link may lead
// elsewhere: a path that would, or that leads to no folder, stays as given.
// On Windows messages name it with '\\' and without a device prefix.
struct ScriptsFolder {
  fs::path path;
  std::string shown;
};

ScriptsFolder scriptsFolder(const std::string& given, disk::Disk& disk) {
  const fs::path path = serverscripts::argumentPath(given);
  const bool dotted = std::any_of(path.begin(), path.end(),
                                  [](const fs::path& name) { return name == "." || name == ".."; });
  const fs::path plain = path.lexically_normal();
  if (!dotted || plain == path) return {path, disk::shownOf(path)};
  const disk::Result<disk::Status> asGiven = disk.status(path, {}, true);
  if (!asGiven || asGiven->kind != disk::Kind::folder) return {path, disk::shownOf(path)};
  const disk::Result<disk::Status> asPlain = disk.status(plain, {}, true);
  if (!asPlain || asPlain->kind != disk::Kind::folder || asGiven->identity != asPlain->identity) {
    return {path, disk::shownOf(path)};
  }
  return {plain, disk::shownOf(plain)};
}

// The plan of the addition of `given` to `scripts`, or of the removal of
// the sets named, read through `disk`.
serverscripts::Plan planOf(const Options& options, const GivenSets& given, const fs::path& scripts,
                           disk::Disk& disk) {
  // The planner's reads alone start from the folders they listed before.
  const disk::ReadScope scope(disk);
  if (options.remove) {
    return serverscripts::planRemoval(disk, scripts, options.sets, options.dryRun);
  }
  serverscripts::Plan plan;
  plan.problems = given.problems;
  if (plan.problems.empty()) {
    serverscripts::Request request;
    request.disk = &disk;
    request.dryRun = options.dryRun;
    request.scripts = scripts;
    request.foundIn = options.foundIn;
    request.sets = given.sets;
    plan = serverscripts::planAddition(request);
  }
  // A refusal of folders given the wrong way round says that alone.
  if (!plan.problems.empty()) {
    std::string swapped =
        serverscripts::swappedFolders(disk, scripts, options.scripts, options.sets);
    if (!swapped.empty()) plan.problems = {std::move(swapped)};
  }
  return plan;
}

void printSummary(const serverscripts::Plan& plan, std::ostream& out) {
  for (const std::string& line : plan.summary) out << line << "\n";
  if (plan.changes.empty()) out << "nothing to change: the server has these sets as they are\n";
}

// The last line of a run that changed the tree: the server reads its
// scripts only when it starts or is told to read them again.
void printNextStep(const serverscripts::Plan& plan, std::ostream& out) {
  if (!plan.changes.empty()) {
    out << "the server takes the change when it resyncs its scripts or restarts\n";
  }
}

// What the run leaves undone, once what it does is on `out`.
void warnOf(const serverscripts::Plan& plan, std::ostream& out, Diagnostics& messages) {
  out.flush();
  for (const std::string& warning : plan.warnings) messages.tell("warning: " + warning);
}

// A reader's hold on the scripts folder: a shared lock, so that it never
// reads a tree that a run is changing, and a word on a stopped run.
std::optional<commit::Reading> openToRead(const fs::path& scripts, disk::Disk& disk,
                                          Diagnostics& messages) {
  commit::Opened<commit::Reading> opened = commit::Session::openToRead(disk, scripts);
  messages.tellAll(opened.notes);
  if (!opened.result) {
    messages.tell(opened.result.problem().words);
    return std::nullopt;
  }
  return std::move(*opened.result);
}

// A dry run: the plan, a line for each file and, if asked, the diff;
// under a shared lock, changing nothing.
int dryRun(const Options& options, const GivenSets& given, const fs::path& scripts,
           disk::Disk& disk, std::ostream& out, Diagnostics& messages) {
  std::optional<commit::Reading> reading = openToRead(scripts, disk, messages);
  if (!reading) {
    messages.nothingChanged();
    return 1;
  }
  // A stopped run's journal is planned as carried out: the plan is what the
  // next run would do once it has finished that one.
  const serverscripts::Plan plan =
      planOf(options, given, scripts, reading->view ? *reading->view : disk);
  reading->close();
  if (!plan.problems.empty()) {
    messages.tellAll(plan.problems);
    messages.nothingChanged();
    return 1;
  }
  out << "dry run: nothing is written; the run would do this:\n";
  printSummary(plan, out);
  out << previewOf(plan.changes);
  if (options.diff) out << unifiedDiff(plan.changes);
  warnOf(plan, out, messages);
  return 0;
}

// A run: under the lock from before the first read to the last rename. The
// summary tells what was done, so it comes once the files are in place.
int realRun(const Options& options, const GivenSets& given, const fs::path& scripts,
            disk::Disk& disk, std::ostream& out, Diagnostics& messages) {
  commit::Opened<commit::Session> opened = commit::Session::open(disk, scripts);
  messages.tellAll(opened.notes);
  if (!opened.result) {
    messages.tell(opened.result.problem().words);
    messages.nothingChanged();
    return 1;
  }
  commit::Session& session = *opened.result;
  std::vector<std::string> problems;
  const serverscripts::Plan plan = planOf(options, given, scripts, disk);
  std::vector<commit::Replacement> replacements;
  if (plan.problems.empty()) {
    replacements = replacementsOf(plan.changes, problems);
  }
  problems.insert(problems.begin(), plan.problems.begin(), plan.problems.end());
  commit::Outcome outcome;
  if (problems.empty()) outcome = session.apply(replacements, plan.emptied);
  const disk::Problem closed = session.close();
  if (!problems.empty()) {
    messages.tellAll(problems);
    messages.nothingChanged();
    return 1;
  }
  messages.tellAll(outcome.messages);
  messages.tellAll(outcome.notes);
  if (outcome.state == commit::Outcome::State::unchanged) messages.nothingChanged();
  if (outcome.state == commit::Outcome::State::done) {
    printSummary(plan, out);
    printNextStep(plan, out);
    warnOf(plan, out, messages);
  }
  if (closed) messages.tell(closed.words);
  return outcome.state == commit::Outcome::State::done && !closed && outcome.messages.empty() ? 0
                                                                                              : 1;
}

// --list: the sets on `out`, each warning as a message.
int listSets(const fs::path& scripts, bool longListing, disk::Disk& disk, std::ostream& out,
             Diagnostics& messages) {
  std::vector<std::string> problems;
  std::optional<commit::Reading> reading;
  // A folder that is not there is told by the inventory, as before.
  if (!serverscripts::notAFolder(disk, {scripts, {}}, "read scripts folder",
                                 disk::shownOf(scripts))) {
    reading = openToRead(scripts, disk, messages);
    if (!reading) return 1;
  }
  disk::Disk& tree = reading && reading->view ? *reading->view : disk;
  std::optional<serverscripts::Inventory> inventory;
  std::optional<std::vector<serverscripts::SetDetails>> details;
  {
    const disk::ReadScope scope(tree);
    inventory = serverscripts::readInventory(tree, scripts, problems);
    if (inventory && longListing) {
      details = serverscripts::readDetails(tree, scripts, *inventory, problems);
    }
  }
  if (reading) reading->close();
  messages.tellAll(problems);
  if (!inventory || (longListing && !details)) return 1;
  out << listingOf(*inventory, details ? &*details : nullptr);
  out.flush();
  for (const std::string& warning : inventory->warnings) messages.tell("warning: " + warning);
  if (!out) {
    messages.tell(cannotWriteOutput(out));
    return 1;
  }
  return inventory->warnings.empty() ? 0 : 1;
}

}  // namespace

int runAdd(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& diagnostics,
           disk::Disk& disk) {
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

  const ScriptsFolder folder = scriptsFolder(options->scripts, disk);
  const fs::path& scripts = folder.path;
  const GivenSets given = readSets(*options, disk);
  // As root on another account's folder, the run is that account's from
  // here on, readers too: nothing in the folder was opened before.
  if (const disk::Problem problem = disk.workAsOwnerOf(scripts, folder.shown)) {
    messages.tell(problem.words);
    if (!options->list) messages.nothingChanged();
    return 1;
  }
  if (options->list) return listSets(scripts, options->longListing, disk, out, messages);

  // A scripts folder that is not there is told as such, before a lock
  // file is looked for in it.
  if (const disk::Problem problem =
          serverscripts::notAFolder(disk, {scripts, {}}, "read scripts folder", folder.shown)) {
    messages.tell(problem.words);
    messages.nothingChanged();
    return 1;
  }
  const int status = options->dryRun ? dryRun(*options, given, scripts, disk, out, messages)
                                     : realRun(*options, given, scripts, disk, out, messages);
  out.flush();
  if (!out) {
    messages.tell(cannotWriteOutput(out));
    return 1;
  }
  return status;
}

}  // namespace tinkery::adder
