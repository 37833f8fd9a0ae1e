// The references that hold a written set together, walked the same way for
// both sets: the raw material and the region that yields it, the items made
// of that material, and the skill menus that offer those items.
#ifndef TINKERY_TESTS_REFERENCE_CHAIN_H_
#define TINKERY_TESTS_REFERENCE_CHAIN_H_

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support.h"

namespace tinkery::testing {

// Every identifier that a section of `kind` in `file` defines.
std::set<std::string> defined(const std::vector<Section>& file, std::string_view kind);

// `text` from its first space on, the space included; "" when it has none.
std::string fromFirstSpace(std::string_view text);

// Expects `file` to hold two sections: the ITEMDEF `raw`, then the
// REGIONRESOURCE `region` that reaps it. A fatal failure when the count is
// not two, so that callers may index both.
void expectRawMaterialAndItsRegion(const std::vector<Section>& file, std::string_view raw,
                                   std::string_view region);

// Expects every section of `files` to be an ITEMDEF that names itself as its
// DEFNAME, is called "i_<material>_" and what its ID names after "i_", is
// made of `resource`, and is defined once in all of `files`. Returns every
// identifier they define.
std::set<std::string> madeItems(const std::vector<const std::vector<Section>*>& files,
                                std::string_view material, std::string_view resource);

// Expects every MAKEITEM of `menus` to name one of `items`, right under the
// ON= line that shows it, with no item offered twice; and every SKILLMENU=
// to name a SKILLMENU section of `menus`. Returns the offered items in the
// order the menus give them.
std::vector<std::string> offeredItems(const std::vector<Section>& menus,
                                      const std::set<std::string>& items);

}  // namespace tinkery::testing

#endif  // TINKERY_TESTS_REFERENCE_CHAIN_H_
