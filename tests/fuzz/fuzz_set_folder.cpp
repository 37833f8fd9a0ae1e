// Fuzzes the reading of a set folder: the input bytes, split at each NUL
// byte, are the files a tinkery run writes (an empty part: no such file).
// It must refuse or read, never crash, and tell why whenever it refuses.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "serversets/serversets.h"
#include "testing/memory_disk.h"
#include "tests/fuzz/fuzz_support.h"

using tinkery::fuzzing::require;

namespace {

constexpr const char* kNames[] = {"item_weapons.scp", "item_armors.scp", "item_ores.scp",
                                  "item_ingots.scp", "item_skillmenu.scp"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  tinkery::disk::MemoryDisk memory;
  tinkery::fuzzing::plantParts(memory, "/set", kNames, input);
  std::vector<std::string> problems;
  const auto set = tinkery::serverscripts::readSetFolder(memory, "/set", "set", problems);
  require(set.has_value() != !problems.empty(), "a refusal says why, and only a refusal");
  require(!set || !set->word.empty(), "a set that is read has its word");
  return 0;
}
