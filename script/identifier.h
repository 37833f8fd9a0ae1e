// The server's rule for an identifier (a DEFNAME, a section's name, a
// region type): ASCII letters, digits and '_', at least one of them. Both
// programs check the material word and the names they are given by it.
#ifndef TINKERY_SCRIPT_IDENTIFIER_H_
#define TINKERY_SCRIPT_IDENTIFIER_H_

#include <string_view>

namespace tinkery::script {

constexpr bool standsInIdentifier(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr bool isIdentifier(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!standsInIdentifier(c)) return false;
  }
  return true;
}

static_assert(isIdentifier("Fire_2") && !isIdentifier("") && !isIdentifier("Dark-Fire") &&
              !isIdentifier("caf\xc3\xa9"));

}  // namespace tinkery::script

#endif  // TINKERY_SCRIPT_IDENTIFIER_H_
