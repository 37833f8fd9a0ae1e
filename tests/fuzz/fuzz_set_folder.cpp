// Fuzzes the reading of a set folder: the input bytes, split at each NUL
// byte, are the files a tinkery run writes (an empty part: no such file).
// It must refuse or read, never crash, and tell why whenever it refuses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "disk/memory_disk.h"
#include "serverscripts/serverscripts.h"

namespace {

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

constexpr const char* kNames[] = {"item_weapons.scp", "item_armors.scp", "item_ores.scp",
                                  "item_ingots.scp", "item_skillmenu.scp"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  tinkery::disk::MemoryDisk memory;
  memory.addFolder("/set");
  for (const char* name : kNames) {
    const std::size_t end = std::min(input.find('\0'), input.size());
    if (end > 0) memory.addFile(std::string("/set/") + name, input.substr(0, end));
    if (end == input.size()) break;
    input.remove_prefix(end + 1);
  }
  std::vector<std::string> problems;
  const auto set = tinkery::serverscripts::readSetFolder(memory, "/set", "set", problems);
  require(set.has_value() != !problems.empty(), "a refusal says why, and only a refusal");
  require(!set || !set->word.empty(), "a set that is read has its word");
  return 0;
}
