// app: the sets a folder already holds, as the first section line of each
// of its script files shows them.
//
// Both kinds of set write item_weapons.scp, item_skillmenu.scp and
// item_ores.scp, and a run replaces whole only the files it writes: a set
// made where another one was leaves a folder that mixes the two. Before its
// first file is written, a run reads what the folder holds; once written, it
// warns of the files that belonged to another set.
#ifndef TINKERY_APP_FOLDER_SETS_H_
#define TINKERY_APP_FOLDER_SETS_H_

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bowcraft/bowcraft.h"
#include "dialogue/diagnostics.h"
#include "script/format.h"
#include "script/script.h"
#include "smithing/smithing.h"

namespace tinkery::app {

struct SetKind {
  std::string_view name;                         // "metal", "wood"
  std::span<const script::SetFileLayout> files;  // in the order a run writes them
};

inline constexpr auto kSetKinds = std::to_array<SetKind>({
    {"metal", smithing::kSetFiles},
    {"wood", bowcraft::kSetFiles},
});
inline constexpr const SetKind& kMetalSet = kSetKinds[0];
inline constexpr const SetKind& kWoodSet = kSetKinds[1];

// The warning, without "tinkery: warning: ", for the files of `folder` that
// belong to a set other than the `kind` set `materialName`: the ones this
// run leaves and the ones among `written` that it replaces. "" when there
// are none. A file that cannot be read, or whose first section line no kind
// writes, belongs to no set. A file that tells only its kind belongs to the
// one set of that kind that the other files name; when none does, to this
// run's set if it is of that kind, else to "a wood set"; when several do, to
// "a wood set", unless this run's set is one of them, whose file it may
// then be. A file reached through a link is told once, as the file it leads
// to, and as written over when a name this run writes leads to it.
std::string otherSetsWarning(const script::ScriptFolder& folder, const SetKind& kind,
                             std::string_view materialName,
                             const std::vector<std::string_view>& written);

// A word as a message shows it (dialogue/diagnostics.h).
using dialogue::shownWord;

}  // namespace tinkery::app

#endif  // TINKERY_APP_FOLDER_SETS_H_
