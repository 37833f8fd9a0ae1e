#include <exception>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "adder/adder.h"

int main(int argc, char** argv) {
#ifdef _WIN32
  // The diff carries the files' own line ends, CR LF or LF, byte for byte.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  // Nothing is thrown on purpose; what is left (memory that ran out) ends
  // the run with a message. A run stopped so has put no file in place that
  // its journal does not name, and the next run finishes or undoes it.
  try {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return tinkery::adder::runAdd(arguments, std::cout, std::cerr);
  } catch (const std::exception& error) {
    std::cerr << "tinkery-add: " << error.what() << "\n";
  } catch (...) {
    std::cerr << "tinkery-add: an unknown fault\n";
  }
  return 1;
}
