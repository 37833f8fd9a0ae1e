#include <csignal>
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "app/app.h"
#include "dialogue/standard_stream.h"

namespace {

// A descriptor 0, 1 or 2 that the tool was started without (as cron or a
// daemon may do) would be handed to the next file opened, and a message or
// a prompt meant for the console would then land inside a script file. So
// each one that is not open is opened on the null device first: a missing
// output then takes everything, a missing input is empty.
void openMissingStandardDescriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
#ifdef _WIN32
    if (_get_osfhandle(descriptor) >= 0) continue;
    const int opened = _open("NUL", descriptor == 0 ? _O_RDONLY : _O_WRONLY);
    if (opened >= 0 && opened != descriptor) {
      _dup2(opened, descriptor);
      _close(opened);
    }
#else
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one: the lower ones are open by now.
    const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != descriptor) {
      dup2(opened, descriptor);
      close(opened);
    }
#endif
  }
}

}  // namespace

// Arguments and the environment are not used: everything comes from the
// answers, and the files land in the current directory.
int main() {
  openMissingStandardDescriptors();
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
  // The standard streams keep the reason of a failed read or write, so that
  // it can be told.
  tinkery::dialogue::StandardStream input(stdin);
  tinkery::dialogue::StandardStream output(stdout);
  return tinkery::app::runTinkery(input, output, std::cerr, ".");
}
