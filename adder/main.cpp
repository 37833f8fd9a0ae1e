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
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return tinkery::adder::runAdd(arguments, std::cout, std::cerr);
}
