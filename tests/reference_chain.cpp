/*
 * Checks what the tinkery programs wrote by following names from one section to the next. Callers
 * parse the written files into Section lists and pass them in. The raw material and its region are
 * checked first, then madeItems gathers the identifiers of the crafted items, and offeredItems
 * takes that set to check the menus against it. Mismatches are reported as Google Test
 * expectations, so a helper goes on after one and its result can still be used by the calling
 * test.
 */
#include "tests/reference_chain.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace tinkery::testing {

// The kind is compared with its case. An identifier defined twice appears once in the set, so
// duplicates have to be looked for elsewhere, as madeItems does.
std::set<std::string> defined(const std::vector<Section>& file, std::string_view kind) {
  std::set<std::string> ids;
  for (const Section& s : file) {
    if (s.kind == kind) ids.insert(s.identifier);
  }
  return ids;
}

std::string fromFirstSpace(std::string_view text) {
  const std::size_t space = text.find(' ');
  return space == std::string_view::npos ? "" : std::string(text.substr(space));
}

void expectRawMaterialAndItsRegion(const std::vector<Section>& file, std::string_view raw,
                                   std::string_view region) {
  // ASSERT_EQ leaves this function alone, not the test that called it. A caller that goes on to
  // index the sections has to wrap the call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(file.size(), 2u);
  EXPECT_EQ(file[0].kind, "ITEMDEF");
  EXPECT_EQ(file[0].identifier, raw);
  EXPECT_EQ(file[1].kind, "REGIONRESOURCE");
  EXPECT_EQ(file[1].identifier, region);
  EXPECT_EQ(file[1].value("REAP"), raw);
}

std::set<std::string> madeItems(const std::vector<const std::vector<Section>*>& files,
                                std::string_view material, std::string_view resource) {
  const std::string prefix = "i_" + std::string(material) + "_";
  // Starts with the space that fromFirstSpace keeps, so the amount in front is ignored: "12
  // i_ingot_Fire" becomes " i_ingot_Fire". A second resource in the list would make the comparison
  // fail.
  std::string madeOf = " ";
  madeOf += resource;
  std::set<std::string> items;
  for (const std::vector<Section>* file : files) {
    for (const Section& s : *file) {
      SCOPED_TRACE(s.identifier);
      EXPECT_EQ(s.kind, "ITEMDEF");
      EXPECT_EQ(s.value("DEFNAME"), s.identifier);
      const std::string id = s.value("ID");
      EXPECT_TRUE(id.starts_with("i_")) << id;
      // Swaps the "i_" of the ID for the prefix: with Fire, i_axe_war gives i_Fire_axe_war. The
      // min keeps substr from throwing when the ID is shorter than two characters, so the test
      // reports a mismatch instead.
      EXPECT_EQ(prefix + id.substr(std::min<std::size_t>(2, id.size())), s.identifier);
      EXPECT_EQ(fromFirstSpace(s.value("RESOURCES")), madeOf);
      EXPECT_TRUE(items.insert(s.identifier).second) << "defined twice";
    }
  }
  return items;
}

std::vector<std::string> offeredItems(const std::vector<Section>& menus,
                                      const std::set<std::string>& items) {
  const std::set<std::string> menuIds = defined(menus, "SKILLMENU");
  std::vector<std::string> offered;
  std::set<std::string> once;
  for (const Section& menu : menus) {
    SCOPED_TRACE(menu.identifier);
    for (std::size_t i = 0; i < menu.lines.size(); ++i) {
      const std::string& line = menu.lines[i];
      if (line.starts_with("MAKEITEM=")) {
        const std::string item = line.substr(9);
        EXPECT_TRUE(items.count(item)) << item;
        // A MAKEITEM on the first line of a menu has nothing above it. The empty string then fails
        // the comparison below without reading before the start of the lines.
        const std::string above = i > 0 ? menu.lines[i - 1] : "";
        EXPECT_EQ(above, "ON=" + item + " <name> (<resmake>)");
        EXPECT_TRUE(once.insert(item).second) << item << " offered twice";
        offered.push_back(item);
      } else if (line.starts_with("SKILLMENU=")) {
        // The 10 is the length of "SKILLMENU=", as 9 is that of "MAKEITEM=" above. The target may
        // be defined later in the file, because menuIds was collected before the loop.
        EXPECT_TRUE(menuIds.count(line.substr(10))) << line;
      }
    }
  }
  return offered;
}

}  // namespace tinkery::testing
