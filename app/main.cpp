#include <csignal>
#include <cstdio>
#include <exception>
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

#ifdef _WIN32
// The C runtime keeps descriptors 0 to 2 for the standard streams even when
// the tool is started without one of them, so no file can take their place;
// such a stream is only left unbound, and fails. It is given the null device
// instead: a missing output then takes everything, a missing input is empty.
std::FILE* boundOrNull(std::FILE* stream, const char* mode) {
  if (_fileno(stream) >= 0) return stream;
  std::FILE* null = std::fopen("NUL", mode);
  return null != nullptr ? null : stream;
}
#else
// A descriptor 0, 1 or 2 that the tool was started without (as cron or a
// daemon may do) would be handed to the next file opened, and a message or
// a prompt meant for the console would then land inside a script file. So
// each one that is not open is opened on the null device first: a missing
// output then takes everything, a missing input is empty.
void openMissingStandardDescriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one: the lower ones are open by now.
    const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != descriptor) {
      dup2(opened, descriptor);
      close(opened);
    }
  }
}
#endif

}  // namespace

// Arguments and the environment are not used: everything comes from the
// answers, and the files land in the current directory.
int main() {
#ifdef _WIN32
  std::FILE* const answers = boundOrNull(stdin, "rb");
  std::FILE* const dialogue = boundOrNull(stdout, "wb");
#else
  openMissingStandardDescriptors();
  std::FILE* const answers = stdin;
  std::FILE* const dialogue = stdout;
#endif
#ifdef SIGPIPE
  // A reader of standard output that has gone must not stop the run halfway
  // through a set: the write fails instead, and the run tells it at its end.
  std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef _WIN32
  // Answers are bytes: a Ctrl-Z or a CR LF must reach the reading rules as
  // they were typed, not as the C runtime's text mode would turn them.
  _setmode(_fileno(answers), _O_BINARY);
#endif
  // The standard streams keep the reason of a failed read or write, so that
  // it can be told.
  // Nothing is thrown on purpose; what is left (memory that ran out) ends
  // the run with a message and the status of a failed run.
  try {
    tinkery::dialogue::StandardStream input(answers);
    tinkery::dialogue::StandardStream output(dialogue);
    return tinkery::app::runTinkery(input, output, std::cerr, ".");
  } catch (const std::exception& error) {
    std::cerr << "tinkery: " << error.what() << "\n";
  } catch (...) {
    std::cerr << "tinkery: an unknown fault\n";
  }
  return 1;
}
