// Fuzzes a whole run: the input bytes are the console, the files land in a
// scratch folder. Besides crashes it checks what a user relies on:
// - standard output begins with the menu;
// - every script line ends in CR LF, and no LF or CR stands alone;
// - no answer longer than 51 bytes reaches a file;
// - a run either writes its whole set, or wrote nothing because the
//   answers ran out, and tells which; nothing can fail here otherwise.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

#include "app/app.h"
#include "dialogue/dialogue.h"
#include "testing/memory_console.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = std::filesystem;
using tinkery::fuzzing::readBytes;
using tinkery::fuzzing::require;

namespace {

std::size_t countLines(const std::string& bytes) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      require(i > 0 && bytes[i - 1] == '\r', "an LF without its CR");
      ++lines;
    } else if (bytes[i] == '\r') {
      require(i + 1 < bytes.size() && bytes[i + 1] == '\n', "a CR without its LF");
    }
  }
  require(bytes.empty() || bytes.ends_with("\r\n"), "a last line without CR LF");
  return lines;
}

// Lines whose value after the key is one answer, as typed.
constexpr std::string_view kAnswerKeys[] = {
    "ARMOR=", "COLOR=", "HITPOINTS=", "SKILLMAKE=BLACKSMITHING ", "SKILLMAKE=MINING ",
};

// The same for the raw materials' identifiers, in the files that define
// them: elsewhere a material word that begins "ingot_" makes a crafted
// item's DEFNAME look like one (found by fuzzing).
constexpr std::string_view kRawMaterialKeys[] = {
    "DEFNAME=i_ore_",
    "DEFNAME=i_ingot_",
    "DEFNAME=i_log_",
};

// The answer lines stand in item and region-resource blocks only: a skill
// menu's lines begin with the material word itself ("{word} Weapons"), and a
// word such as "ARMOR=..." would make one look like an answer line (found by
// fuzzing).
void checkAnswerLengths(const std::string& bytes, bool rawMaterials) {
  std::string_view section;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    const std::string_view line(bytes.data() + start, end - start);
    start = end + 2;
    if (line.starts_with("[ITEMDEF ")) section = "ITEMDEF";
    if (line.starts_with("[REGIONRESOURCE ")) section = "REGIONRESOURCE";
    if (line.starts_with("[SKILLMENU ")) section = "SKILLMENU";
    if (section == "REGIONRESOURCE" && line.starts_with("SKILL=") && line.ends_with(",100.0")) {
      require(line.size() - 12 <= 51, "a harvest skill longer than 51 bytes");
    }
    if (section != "ITEMDEF") continue;
    for (std::string_view key : kAnswerKeys) {
      if (line.starts_with(key)) {
        require(line.size() - key.size() <= 51, "an answer longer than 51 bytes");
      }
    }
    for (std::string_view key : kRawMaterialKeys) {
      if (rawMaterials && line.starts_with(key)) {
        require(line.size() - key.size() <= 51, "a material word longer than 51 bytes");
      }
    }
    if (line.starts_with("SKILLMAKE=") && line.ends_with(" BOWCRAFT")) {
      require(line.size() - 19 <= 51, "a bow skill longer than 51 bytes");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& dir = tinkery::fuzzing::scratchFolder();
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) fs::remove_all(entry);

  tinkery::dialogue::MemoryInput in(std::string(reinterpret_cast<const char*>(data), size));
  tinkery::dialogue::MemoryOutput out;
  std::ostringstream err;
  const int status = tinkery::app::runTinkery(in, out, err, dir);

  require(out.text().starts_with("+------Tinkery-------+\n"), "the menu comes first");
  require(err.str().find("tinkery: cannot ") == std::string::npos,
          "a file failed in a good folder");
  std::map<std::string, std::size_t> lines;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const std::string bytes = readBytes(entry.path());
    lines[name] = countLines(bytes);
    checkAnswerLengths(bytes, name == "item_ores.scp" || name == "item_ingots.scp");
  }
  const bool ended = err.str().find("the input ended before") != std::string::npos;
  require(status == (ended ? 1 : 0), "the exit status tells what happened");
  if (ended || lines.empty()) {
    require(lines.empty(), "a run without all its answers wrote files");
    return 0;
  }
  const bool metal = lines.count("item_armors.scp") == 1;
  if (metal) {
    require(lines["item_armors.scp"] == 422, "armor file complete");
    require(lines["item_ores.scp"] == 24, "ore file complete");
    require(lines["item_ingots.scp"] == 16, "ingot file complete");
    const bool weapons = lines.count("item_weapons.scp") == 1;
    require(!weapons || lines["item_weapons.scp"] == 401, "weapon file complete");
    require(lines["item_skillmenu.scp"] == (weapons ? 152u : 78u), "skill menu complete");
    require(lines.size() == (weapons ? 7u : 5u), "only the metal set's files");
  } else {
    require(lines["item_weapons.scp"] == 71, "bow file complete");
    require(lines["item_skillmenu.scp"] == 26, "bow menu complete");
    require(lines["item_ores.scp"] == 22, "log file complete");
    require(lines.size() == 4, "only the wood set's files");
  }
  return 0;
}
