// The tool's own standard streams: answers are read as bytes on every
// platform, and a standard input that breaks in the middle of a dialogue is
// told and writes nothing. (The binary with a lost standard output or an
// unreadable standard input is in the fault tests.)
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <sstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "app/app.h"
#include "dialogue/dialogue.h"
#include "tests/expected_console.h"
#include "tests/support.h"

namespace tinkery::testing {
namespace {

TEST(StandardInput, IsReadAsBytesSoCtrlZAndCrLfReachTheAnswers) {
  // A text-mode standard input would end at the Ctrl-Z and write nothing.
  ScratchDir dir;
  const std::string material =
      "Fi\x1A"
      "re";
  const RunResult run =
      runBinary(dir.path(), "1\r\n" + material +
                                "\r\n91.2\r\n81.2\r\n71.2\r\n80\r\n60\r\n40\r\n33\r\n"
                                "120\r\n98.4\r\n1\r\n60\r\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err,
            "tinkery: warning: the material word \"Fi\\x1are\" holds characters that cannot "
            "stand in an identifier (letters, digits and _ only); the server will refuse these "
            "items\n");
  auto expected = snapshot(goldenDir("metal_fire"));
  for (auto& [name, bytes] : expected) {
    std::string replaced;
    for (std::size_t at = 0;;) {
      const std::size_t next = bytes.find("Fire", at);
      replaced += bytes.substr(at, next - at);
      if (next == std::string::npos) break;
      replaced += material;
      at = next + 4;
    }
    bytes = replaced;
  }
  expectFolder(dir.path(), expected);
}

#ifdef __GLIBC__
// A C stream that gives `bytes` and then refuses the next read with
// `error`, as a connection reset in the middle of a dialogue would.
class BreakingInput {
 public:
  BreakingInput(std::string bytes, int error) : bytes_(std::move(bytes)), error_(error) {
    file_ = fopencookie(this, "r", {&BreakingInput::read, nullptr, nullptr, nullptr});
  }
  ~BreakingInput() { std::fclose(file_); }
  BreakingInput(const BreakingInput&) = delete;
  BreakingInput& operator=(const BreakingInput&) = delete;
  std::FILE* file() const { return file_; }

 private:
  static ssize_t read(void* cookie, char* buffer, std::size_t size) {
    auto* self = static_cast<BreakingInput*>(cookie);
    if (self->at_ == self->bytes_.size()) {
      errno = self->error_;
      return -1;
    }
    const std::size_t count = std::min(size, self->bytes_.size() - self->at_);
    std::memcpy(buffer, self->bytes_.data() + self->at_, count);
    self->at_ += count;
    return static_cast<ssize_t>(count);
  }

  std::string bytes_;
  int error_;
  std::size_t at_ = 0;
  std::FILE* file_;
};

TEST(UnreadableStandardInput, EndsTheDialogueLikeItsEndButIsToldAndWritesNothing) {
  const std::string credits =
      std::string(40, '\n') + "Tinkery, v0.5beta by Dunst.\nTinkery is written in C++.\n";
  struct Case {
    std::string_view before;  // what is read before the read error
    std::string console;      // what follows the menu
  };
  const Case cases[] = {
      {"", "Not a valid Menu ID.\n"},
      {"1", std::string(kSmithingPrompts)},  // the choice itself may be cut
      {"1\nFi", std::string(kSmithingPrompts)},
      {"1\nFire 91.2 81.2 71.2 80 60 40 33 120 98.4 1\n", std::string(kSmithingPrompts) +
                                                              "Generating Armor, please wait...\n" +
                                                              std::string(kSmithingDamagePrompt)},
      {"2 Lightning 91.2 81.2\n", std::string(kBowcraftPrompts)},
      {"2 Lightning 91.2 81.2 71.2 1161 120 98.4 65", std::string(kBowcraftPrompts)},
      {"3\n\n", credits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(visible(c.before));
    ScratchDir dir;
    writeBytes(dir / "item_weapons.scp", "an earlier set\r\n");
    const auto before = snapshot(dir.path());
    BreakingInput breaking{std::string(c.before), ECONNRESET};
    dialogue::StandardStream input(breaking.file());
    std::istream in(&input);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(app::runTinkery(in, out, err, dir.path()), 1);
    EXPECT_EQ(out.str(), std::string(kMenu) + c.console);
    EXPECT_EQ(err.str(), "tinkery: cannot read standard input: Connection reset by peer\n");
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}
#endif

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
