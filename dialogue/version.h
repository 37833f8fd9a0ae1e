// The version of tinkery, as the menu, the dialogue titles and the header
// line of every script file but the armor file show it. It stands at the
// bottom of tinkery's folders, so that the dialogue and the script writer
// both take it from below.
#ifndef TINKERY_DIALOGUE_VERSION_H_
#define TINKERY_DIALOGUE_VERSION_H_

#include <string_view>

namespace tinkery::dialogue {

inline constexpr std::string_view kVersion = "0.5b";

}  // namespace tinkery::dialogue

#endif  // TINKERY_DIALOGUE_VERSION_H_
