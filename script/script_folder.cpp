#include <ostream>
#include <string>
#include <system_error>
#include <utility>

#include "script/script.h"

namespace tinkery::script {

ScriptFolder::ScriptFolder(std::filesystem::path directory, std::ostream& diagnostics,
                           std::size_t eventsBlockSize)
    : directory_(std::move(directory)),
      diagnostics_(diagnostics),
      eventsBlockSize_(eventsBlockSize == 0 ? 1 : eventsBlockSize) {}

std::filesystem::path ScriptFolder::pathOf(std::string_view fileName) const {
  return directory_ / std::filesystem::path(fileName);
}

void ScriptFolder::reportFailure(std::string_view action, std::string_view fileName,
                                 std::string_view reason) {
  anyFailure_ = true;
  diagnostics_ << "tinkery: cannot " << action << ' ' << fileName << ": " << reason << '\n'
               << std::flush;
}

}  // namespace tinkery::script
