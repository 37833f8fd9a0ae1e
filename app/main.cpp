#include <csignal>
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "app/app.h"
#include "dialogue/dialogue.h"

// Arguments and the environment are not used: everything comes from the
// answers, and the files land in the current directory.
int main() {
#ifdef SIGPIPE
  // A reader of standard output that has gone must not stop the run halfway
  // through a set: the write fails instead, and the run tells it at its end.
  std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef _WIN32
  // Answers are bytes: a Ctrl-Z or a CR LF must reach the reading rules as
  // they were typed, not as the C runtime's text mode would turn them.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  // The standard streams through buffers that keep the reason of a failed
  // read or write, so that it can be told.
  tinkery::dialogue::StandardStream input(stdin);
  tinkery::dialogue::StandardStream output(stdout);
  std::istream in(&input);
  std::ostream out(&output);
  return tinkery::app::runTinkery(in, out, std::cerr, ".");
}
