// The test support itself.
#include <cstdlib>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "tests/support.h"

namespace tinkery::testing {
namespace {

TEST(ScratchFolders, AFolderThatCannotBeMadeFailsTheTestInsteadOfRetrying) {
#ifdef _WIN32
  GTEST_SKIP() << "no folder that refuses every new entry here";
#else
  const char* saved = std::getenv("TMPDIR");
  const std::string kept = saved != nullptr ? saved : "";
  setenv("TMPDIR", "/proc", 1);  // a folder even root cannot make entries in
  EXPECT_THROW(ScratchDir{}, std::system_error);
  if (saved != nullptr) {
    setenv("TMPDIR", kept.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
#endif
}

}  // namespace
}  // namespace tinkery::testing
