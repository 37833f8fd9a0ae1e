#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <filesystem>

#include "serverscripts/files.h"
#endif

#include "adder/adder.h"

#ifdef _WIN32
// The arguments arrive in UTF-16, whole, and go on as UTF-8.
int wmain(int argc, wchar_t** argv) {
  // The diff carries the files' own line ends, CR LF or LF, byte for byte.
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.push_back(tinkery::serverscripts::utf8Of(std::filesystem::path(argv[i])));
  }
  return tinkery::adder::runAdd(arguments, std::cout, std::cerr);
}
#else
int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return tinkery::adder::runAdd(arguments, std::cout, std::cerr);
}
#endif
