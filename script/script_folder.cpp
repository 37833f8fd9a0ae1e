/*
 * Resolves file names against one directory and holds what its writers share.
 */
#include <utility>

#include "script/script.h"

namespace tinkery::script {

// Size 0 becomes 1, since a zero-byte fread looks like end of file.
ScriptFolder::ScriptFolder(std::filesystem::path directory, dialogue::Diagnostics& diagnostics,
                           std::size_t eventsBlockSize)
    : directory_(std::move(directory)),
      diagnostics_(diagnostics),
      eventsBlockSize_(eventsBlockSize == 0 ? 1 : eventsBlockSize) {}

std::filesystem::path ScriptFolder::pathOf(std::string_view fileName) const {
  return directory_ / std::filesystem::path(fileName);
}

}  // namespace tinkery::script
