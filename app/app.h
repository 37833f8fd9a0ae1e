// app: one run of the tool.
//
// runTinkery prints the menu, reads one choice and performs it: the metal
// set, the wood set, the credits, or nothing. Answers come from `in`, the
// dialogue goes to `out`, and failures and warnings to `diagnostics`
// (standard error); the script files land in `directory`.
#ifndef TINKERY_APP_APP_H_
#define TINKERY_APP_APP_H_

#include <filesystem>
#include <iosfwd>

namespace tinkery::dialogue {
class ConsoleInput;
class ConsoleOutput;
}  // namespace tinkery::dialogue

namespace tinkery::app {

// Returns the exit status: 0, or 1 when a file could not be written or read,
// when the input ended or could not be read before a set's answers were all
// given (then nothing is written), or when `out` refused the dialogue (the
// files are still written in full).
int runTinkery(dialogue::ConsoleInput& in, dialogue::ConsoleOutput& out, std::ostream& diagnostics,
               const std::filesystem::path& directory);

}  // namespace tinkery::app

#endif  // TINKERY_APP_APP_H_
