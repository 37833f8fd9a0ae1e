#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <filesystem>

#include "servertree/files.h"
#endif

#include "adder/adder.h"
#include "dialogue/standard_stream.h"

namespace {

// Nothing is thrown on purpose; what is left (memory that ran out) ends the
// run with a message. A run stopped so has put no file in place that its
// journal does not name, and the next run finishes or undoes it.
int runCatching(const std::vector<std::string>& arguments) {
  try {
    // Standard output keeps the reason of a write that failed, so that it
    // can be told: on Windows a reader that has gone is a broken pipe (on
    // POSIX its signal ends the run, as it ends any program's).
    tinkery::dialogue::StandardStream output(stdout);
    tinkery::dialogue::OutputBuffer buffer(output);
    std::ostream out(&buffer);
    return tinkery::adder::runAdd(arguments, out, std::cerr);
  } catch (const std::exception& error) {
    std::cerr << "tinkery-add: " << error.what() << "\n";
  } catch (...) {
    std::cerr << "tinkery-add: an unknown fault\n";
  }
  return 1;
}

}  // namespace

#ifdef _WIN32
// The arguments arrive in UTF-16, whole, and go on as UTF-8.
int wmain(int argc, wchar_t** argv) {
  // The diff carries the files' own line ends, CR LF or LF, byte for byte.
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.push_back(tinkery::serverscripts::utf8Of(std::filesystem::path(argv[i])));
  }
  return runCatching(arguments);
}
#else
int main(int argc, char** argv) {
  // A file-size limit (ulimit -f) makes a write fail with EFBIG, which the
  // run undoes and tells, instead of a signal that ends it without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  return runCatching(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
#endif
