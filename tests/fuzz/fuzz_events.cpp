// Fuzzes the events include: the input bytes are an events file, copied into
// a script file between two lines. The copy must equal a plain reference
// translation of the same bytes: read up to the first 0x1A, take CR LF as
// LF, then write every LF as CR LF. The include reads in small blocks of a
// size the input picks, so that pairs split across blocks are met often.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

#include "script/script.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = std::filesystem;
using tinkery::fuzzing::readBytes;

namespace {

std::string referenceCopy(const std::string& events) {
  std::string read;
  for (std::size_t i = 0; i < events.size() && events[i] != '\x1A'; ++i) {
    if (events[i] == '\r' && i + 1 < events.size() && events[i + 1] == '\n') continue;
    read += events[i];
  }
  std::string written;
  for (char c : read) {
    if (c == '\n') written += '\r';
    written += c;
  }
  return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t blockSize = tinkery::script::kEventsBlockSize;
  if (size > 0 && (data[0] & 0x80) != 0) blockSize = 1 + (data[0] & 0x0F);
  const std::string events(reinterpret_cast<const char*>(data), size);
  const fs::path& dir = tinkery::fuzzing::scratchFolder();
  {
    std::ofstream file(dir / "events.ini", std::ios::binary | std::ios::trunc);
    file.write(events.data(), static_cast<std::streamsize>(events.size()));
  }
  std::ostringstream err;
  tinkery::dialogue::Diagnostics diagnostics(err);
  tinkery::script::ScriptFolder folder(dir, diagnostics, blockSize);
  tinkery::script::ScriptWriter writer(folder);
  writer.open("out.scp");
  writer.writeLine({"HITPOINTS=1"});
  writer.includeEvents("events.ini");
  writer.writeSpaceLine();
  writer.close();

  const std::string expected = "HITPOINTS=1\r\n" + referenceCopy(events) + " \r\n";
  if (readBytes(dir / "out.scp") != expected || !err.str().empty() || writer.failed()) {
    std::fprintf(stderr, "the events copy differs from the reference\n");
    std::abort();
  }
  return 0;
}
