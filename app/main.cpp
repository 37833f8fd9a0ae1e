#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "app/app.h"

// Arguments and the environment are not used: everything comes from the
// answers, and the files land in the current directory.
int main() {
#ifdef _WIN32
  // Answers are bytes: a Ctrl-Z or a CR LF must reach the reading rules as
  // they were typed, not as the C runtime's text mode would turn them.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  return tinkery::app::runTinkery(std::cin, std::cout, std::cerr, ".");
}
