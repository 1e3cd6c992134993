// A paste in xterm under Xvfb: the selection, set by the shell (OSC 52),
// pasted with Shift+Insert into the split's file field while the program
// runs, as xterm pastes for a program that asked for bracketed paste. The
// name must arrive whole: the split of DOCS.TAR writes its parts.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "e2e/e2e_support.h"
#include "e2e/emulator_shell.h"
#include "e2e/x_session.h"
#include "e2e/xwd_image.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr auto kStepDeadline = milliseconds(10'000);
constexpr auto kPoll = milliseconds(20);
constexpr int kFileRow = 6;  // the split's file prompt and field
constexpr int kSizeRow = 8;  // its size prompt
constexpr std::size_t kSourceSize = 2500;

// The shell counts its prompts; `s` sets xterm's selection to DOCS.TAR
// (base64 of it), `z` runs the program in the test's folder.
std::string shell_rc() {
  return counted_prompt_rc() +
         "s() { printf '\\033]52;p;RE9DUy5UQVI=\\a'; }\n"
         "z() { cd \"$D\" && \"$ZOLT\"; }\n";
}

bool greenish(const Rgb& c) {
  return c.g > c.r + 40 && c.g > c.b + 40;
}
bool cyanish(const Rgb& c) {
  return c.g > c.r + 40 && c.b > c.r + 40;
}

class XtermPaste : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto missing = missing_x_programs("xterm");
    ASSERT_TRUE(missing.empty()) << "not installed (make deps): " << missing.front();
    dir_ = dir_holder_.path();
    write_file(dir_ / "rc", shell_rc());
    session_ = std::make_unique<XSession>(dir_);
    ASSERT_TRUE(session_->running()) << "Xvfb did not start";
    ASSERT_TRUE(session_->start_terminal(
        running_bash({"xterm", "-tn", "xterm", "-xrm", "XTerm*allowWindowOps: true", "-geometry",
                      "80x25+0+0", "-e"},
                     dir_ / "rc"),
        {{"D", dir_.string()}, {"ZOLT", zolt_binary()}}))
        << "no window";
    ASSERT_TRUE(wait_until([&] { return prompts() >= 1; }));
  }

  int prompts() const { return prompts_shown(dir_); }
  static bool wait_until(const std::function<bool()>& ready) {
    return poll_until(ready, kStepDeadline, kPoll);
  }
  // The first grab for which `ready` holds.
  std::optional<XwdImage> grab_until(const std::function<bool(const XwdImage&)>& ready) {
    std::optional<XwdImage> found;
    wait_until([&] {
      auto image = session_->grab();
      if (image && !grid_) grid_ = CellGrid::of(*image);
      if (image && grid_ && ready(*image)) found = std::move(image);
      return found.has_value();
    });
    return found;
  }
  // The next grab whose `row` differs from that row in `before`.
  std::optional<XwdImage> row_changed(const XwdImage& before, int row) {
    return grab_until(
        [&](const XwdImage& i) { return !same_cells(i, before, *grid_, row, 1, kPaneColumns); });
  }

  testing::TempDir dir_holder_;
  fs::path dir_;
  std::unique_ptr<XSession> session_;
  std::optional<CellGrid> grid_;
};

TEST_F(XtermPaste, AShiftInsertPasteEntersTheFileFieldWhole) {
  const std::string source = pattern_bytes(kSourceSize, 9);
  write_file(dir_ / "DOCS.TAR", source);
  session_->type("s\n");
  ASSERT_TRUE(wait_until([&] { return prompts() >= 2; }));
  session_->type("z\n");
  ASSERT_TRUE(grab_until([&](const XwdImage& i) {
    return cyanish(cell_colours(i, *grid_, 40, 20).front().first);
  })) << "no presentation screen";
  session_->key("space");
  const auto at_desk = grab_until(
      [&](const XwdImage& i) { return greenish(cell_colours(i, *grid_, 78, 24).front().first); });
  ASSERT_TRUE(at_desk) << "no desk";
  session_->key("Up");
  session_->key("Return");
  const auto prompt = row_changed(*at_desk, kFileRow);
  ASSERT_TRUE(prompt) << "no file prompt";
  std::this_thread::sleep_for(milliseconds(200));  // the prompt drawn whole
  const auto asked = session_->grab();
  ASSERT_TRUE(asked);
  session_->key("shift+Insert");
  const auto pasted = row_changed(*asked, kFileRow);
  ASSERT_TRUE(pasted) << "nothing pasted";
  std::this_thread::sleep_for(milliseconds(200));
  const auto before_size = session_->grab();
  ASSERT_TRUE(before_size);
  session_->key("Return");
  ASSERT_TRUE(row_changed(*before_size, kSizeRow)) << "no size prompt: the name not found";
  session_->type("1000\n");
  ASSERT_TRUE(wait_for_file(dir_ / "DOCS.002", kStepDeadline)) << "DOCS.TAR not split";
  EXPECT_EQ(read_file(dir_ / "DOCS.000"), source.substr(0, 1000));
}

}  // namespace
}  // namespace zolt::e2e
