// GNU screen, in its default configuration, ignores the alternate screen: the
// program's frames land on the one screen the window has. Run in GNU screen
// inside xterm under Xvfb, a way out that leaves no final frame (SIGTERM,
// Ctrl+Z) must leave none of the desk behind when the shell's prompt returns:
// read back both as GNU screen holds the window (its hardcopy) and as xterm
// shows it (a grab).
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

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
constexpr auto kPoll = milliseconds(50);
// Texts of the presentation screen and of the desk.
constexpr const char* kPresentationText = "/*OK*";
constexpr const char* kDeskText = "Split A File";
constexpr const char* kSession = "zolt-e2e";

class GnuScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto missing = missing_x_programs("xterm");
    ASSERT_TRUE(missing.empty()) << "not installed (make deps): " << missing.front();
    ASSERT_EQ(run({"screen", "-v"}).status, 0) << "GNU screen is not installed (make deps)";
    dir_ = dir_holder_.path();
    fs::create_directory(screen_dir());
    fs::permissions(screen_dir(), fs::perms::owner_all);
    // No system or user settings; the startup notice would wait for a key.
    write_file(dir_ / "screenrc", "startup_message off\n");
    // The shell counts its prompts; `z NAME` runs the program, its pid in a file.
    write_file(dir_ / "rc", counted_prompt_rc() + run_with_pid_rc());
    session_ = std::make_unique<XSession>(dir_);
    ASSERT_TRUE(session_->running()) << "Xvfb did not start";
    ASSERT_TRUE(session_->start_terminal(
        running_bash({"xterm", "-tn", "xterm", "-geometry", geometry(), "-e", "screen", "-c",
                      (dir_ / "screenrc").string(), "-S", kSession},
                     dir_ / "rc"),
        {{"D", dir_.string()},
         {"ZOLT", zolt_binary()},
         {"SCREENDIR", screen_dir().string()},
         {"SYSSCREENRC", "/dev/null"}}))
        << "no window";
    ASSERT_TRUE(wait_prompts(1));
  }
  // xterm's window, in cells.
  virtual std::string geometry() const { return "80x25+0+0"; }
  void TearDown() override {
    if (!dir_.empty()) run({"screen", "-S", kSession, "-X", "quit"});
  }

  fs::path screen_dir() const { return dir_ / "screens"; }
  ProcessResult run(const std::vector<std::string>& argv) const {
    std::vector<std::string> with_dir = {"env", "SCREENDIR=" + screen_dir().string()};
    with_dir.insert(with_dir.end(), argv.begin(), argv.end());
    ProcessOptions o;
    o.timeout = kStepDeadline;
    return run_process(with_dir, o);
  }

  // The window's text as GNU screen holds it.
  std::string window_text() const {
    const fs::path copy = dir_ / "hardcopy";
    fs::remove(copy);
    run({"screen", "-S", kSession, "-X", "hardcopy", copy.string()});
    return wait_for_file(copy, kStepDeadline).value_or("");
  }
  bool wait_text(const std::string& needle) const {
    return poll_until([&] { return window_text().find(needle) != std::string::npos; },
                      kStepDeadline, kPoll);
  }

  int prompts() const { return prompts_shown(dir_); }
  bool wait_prompts(int n) const {
    return poll_until([&] { return prompts() >= n; }, kStepDeadline, kPoll);
  }

  // The program started and at its desk; its pid.
  pid_t to_desk(const std::string& run_name) {
    session_->type("z " + run_name + "\n");
    const pid_t pid = run_pid(dir_, run_name, kStepDeadline);
    EXPECT_TRUE(wait_text(kPresentationText)) << window_text();
    session_->key("space");
    EXPECT_TRUE(wait_text(kDeskText)) << window_text();
    return pid;
  }

  // Once the prompt is back: no text of the program in the window, the
  // prompt on it, and xterm showing every cell on its own background but the
  // cursor's.
  void expect_desk_gone() {
    const std::string text = window_text();
    EXPECT_EQ(text.find(kDeskText), std::string::npos) << text;
    EXPECT_EQ(text.find("Zolt"), std::string::npos) << text;
    EXPECT_NE(text.find("\n$"), std::string::npos) << text;
    int coloured = -1;
    const bool cleared = poll_until(
        [&] {
          const auto image = session_->grab();
          const auto grid = image ? CellGrid::of(*image) : std::nullopt;
          if (grid) coloured = cells_off_background(*image, *grid);
          return coloured >= 0 && coloured <= kCursorCells;
        },
        kStepDeadline, kPoll);
    EXPECT_TRUE(cleared) << coloured << " cells of xterm in the desk's colours";
  }

  static constexpr int kCursorCells = 1;

  // The cells whose main colour is not that of the last cell, which the
  // prompt never reaches: each cell of the desk is.
  static int cells_off_background(const XwdImage& image, const CellGrid& grid) {
    const Rgb plain = cell_colours(image, grid, kPaneColumns, kPaneRows).front().first;
    int coloured = 0;
    for (int row = 1; row <= kPaneRows; ++row) {
      for (int column = 1; column <= kPaneColumns; ++column) {
        const Rgb main = cell_colours(image, grid, column, row).front().first;
        if (main.r != plain.r || main.g != plain.g || main.b != plain.b) ++coloured;
      }
    }
    return coloured;
  }

  testing::TempDir dir_holder_;
  fs::path dir_;
  std::unique_ptr<XSession> session_;
};

TEST_F(GnuScreen, NoDeskIsLeftOnTheWindowWhenThePromptReturns) {
  {
    SCOPED_TRACE("SIGTERM");
    const int before = prompts();
    const pid_t pid = to_desk("term");
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(wait_prompts(before + 1));
    expect_desk_gone();
  }
  {
    SCOPED_TRACE("Ctrl+Z");
    const int before = prompts();
    const pid_t pid = to_desk("stop");
    ASSERT_GT(pid, 0);
    session_->key("ctrl+z");
    ASSERT_TRUE(wait_prompts(before + 1)) << "not stopped";
    expect_desk_gone();
    session_->type("fg\n");
    EXPECT_TRUE(wait_text(kDeskText)) << "the desk not drawn again: " << window_text();
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(wait_prompts(before + 2));
  }
}

// In a larger window GNU screen erases in xterm's own background (white):
// the cells beside and below the desk are black all the same.
class GnuScreenLarger : public GnuScreen {
 protected:
  static constexpr int kColumns = 100;
  static constexpr int kRows = 30;
  std::string geometry() const override {
    return std::to_string(kColumns) + "x" + std::to_string(kRows) + "+0+0";
  }
};

TEST_F(GnuScreenLarger, CellsBesideTheDeskAreBlack) {
  const pid_t pid = to_desk("large");
  ASSERT_GT(pid, 0);
  const struct {
    const char* name;
    int column;
    int row;
  } cells[] = {{"beside", 90, 10}, {"below", 40, 28}, {"the corner", 100, 30}};
  for (const auto& cell : cells) {
    SCOPED_TRACE(cell.name);
    double brightness = -1;
    const bool black = poll_until(
        [&] {
          const auto image = session_->grab();
          if (!image) return false;
          // The middle half of the cell, wherever xterm's border falls.
          const int width = image->width() / kColumns;
          const int height = image->height() / kRows;
          brightness =
              image->mean_brightness((cell.column - 1) * width + width / 4,
                                     (cell.row - 1) * height + height / 4, width / 2, height / 2);
          return brightness < 1.0;
        },
        kStepDeadline, kPoll);
    EXPECT_TRUE(black) << "brightness " << brightness;
  }
  ::kill(pid, SIGTERM);
}

}  // namespace
}  // namespace zolt::e2e
