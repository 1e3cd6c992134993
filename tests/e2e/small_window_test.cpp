// The program in konsole and kitty under Xvfb, where each tells the program
// less than the truth: konsole, asked to be 80x25 in a window of 80x24, says
// 80x25 in the pixels of 24 rows and shows the newest 24 of them; made 80x25
// afterwards, it says nothing. kitty reports the first press after the
// pointer came in with no motion at the cell it last knew (the top left at
// first: the close box).
// konsole pulls much of KDE in and is left out of `make deps`: its test
// is skipped where it is not installed.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/x_session.h"
#include "e2e/xwd_image.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kStepDeadline = milliseconds(10'000);
constexpr auto kPoll = milliseconds(50);
// How long the program is watched for a way out it should not take.
constexpr auto kStaysUp = milliseconds(1'500);
// konsole's window above its cells (menu and tool bars), and its scroll bar.
constexpr int kKonsoleBarsHeight = 55;
constexpr int kScrollBarWidth = 20;
// The pixels that make a text line, a desk or the farewell visible.
constexpr int kTextPixels = 300;
// konsole's cell height in pixels, in its built-in profile here.
constexpr int kKonsoleRowHeight = 17;
constexpr int kAreaPixels = 2'000;

bool bright(const Rgb& c) {
  return c.r > 150 && c.g > 150 && c.b > 150;
}
bool greenish(const Rgb& c) {
  return c.g > c.r + 40 && c.g > c.b + 40;
}
bool reddish(const Rgb& c) {
  return c.r > 120 && c.g < 60 && c.b < 60;
}

// The pixels of the window's cells (from `top`, `rows` pixels down or to the
// bottom, left of `right_margin`) that `is` picks.
int pixels(const XwdImage& image, const std::function<bool(const Rgb&)>& is, int top = 0,
           int right_margin = 0, int rows = 0) {
  int n = 0;
  const int bottom = rows > 0 ? std::min(image.height(), top + rows) : image.height();
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < image.width() - right_margin; ++x) n += is(image.pixel(x, y)) ? 1 : 0;
  }
  return n;
}

class SmallWindow : public ::testing::Test {
 protected:
  void start(const std::string& emulator, std::vector<std::string> argv) {
    const auto missing = missing_x_programs(emulator);
    ASSERT_TRUE(missing.empty()) << "not installed: " << missing.back();
    dir_ = dir_holder_.path();
    session_ = std::make_unique<XSession>(dir_);
    ASSERT_TRUE(session_->running()) << "Xvfb did not start";
    session_->pointer_to(1000, 740);  // outside the window, which opens at the top left
    for (const char* a : {"sh", "-c", R"(echo $$ > "$D/pid"; exec "$ZOLT")"}) argv.emplace_back(a);
    // A home of its own: konsole keeps the size a window was last given.
    std::map<std::string, std::string> env{
        {"D", dir_.string()}, {"ZOLT", zolt_binary()}, {"HOME", dir_.string()}};
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                             "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      env[name] = (dir_ / name).string();
      fs::create_directories(dir_ / name);
      fs::permissions(dir_ / name, fs::perms::owner_all);
    }
    ASSERT_TRUE(session_->start_terminal(argv, env)) << "no window";
    const auto pid = wait_for_file(dir_ / "pid", kStepDeadline);
    ASSERT_TRUE(pid);
    pid_ = static_cast<pid_t>(std::stol(*pid));
    // The window the program shows in, once it runs (kitty opens another first).
    ASSERT_TRUE(session_->find_window());
  }

  bool shows(const std::function<bool(const XwdImage&)>& ready,
             milliseconds deadline = kStepDeadline) {
    return poll_until(
        [&] {
          const auto image = session_->grab();
          return image && ready(*image);
        },
        deadline, kPoll);
  }
  bool gone() const {
    return poll_until([&] { return ::kill(pid_, 0) != 0; }, kStepDeadline, kPoll);
  }

  testing::TempDir dir_holder_;
  fs::path dir_;
  std::unique_ptr<XSession> session_;
  pid_t pid_ = -1;
};

// At 80x24 the notice shows in the rows konsole keeps in view; the window
// made exactly 80x25 (konsole tells no new size) and a key bring the desk;
// made 80x24 again, the notice; Esc there leaves, with the farewell.
TEST_F(SmallWindow, KonsoleThatDidNotGrow) {
  if (!missing_x_programs("konsole").empty()) GTEST_SKIP() << "konsole is not installed";
  start("konsole", {"konsole", "--separate", "--hold", "--builtin-profile", "-p",
                    "TerminalColumns=80", "-p", "TerminalRows=24", "-e"});
  // The notice in the first row in view, and still there once konsole has
  // taken its 25th row in name (the first then goes out of view).
  const auto notice = [](const XwdImage& i) {
    return pixels(i, bright, kKonsoleBarsHeight, kScrollBarWidth, kKonsoleRowHeight) > kTextPixels;
  };
  const auto desk = [](const XwdImage& i) {
    return pixels(i, greenish, kKonsoleBarsHeight) > kAreaPixels;
  };
  ASSERT_TRUE(shows(notice)) << "no notice";
  std::this_thread::sleep_for(kStaysUp);
  ASSERT_TRUE(shows(notice, kPoll)) << "the notice went out of view";
  const auto window = session_->window_size();
  ASSERT_TRUE(window);
  const auto [width, height] = *window;
  session_->resize(width, height + kKonsoleRowHeight);
  session_->key("space");
  ASSERT_TRUE(shows(desk)) << "the desk not back at 80x25";
  session_->resize(width, height);
  ASSERT_TRUE(shows(notice)) << "no notice at 80x24";
  ASSERT_TRUE(::kill(pid_, 0) == 0);
  session_->key("Escape");
  EXPECT_TRUE(gone()) << "Esc at the notice did not leave";
  EXPECT_TRUE(shows([](const XwdImage& i) {
    return pixels(i, reddish, kKonsoleBarsHeight) > kAreaPixels;
  })) << "no farewell";
}

// The pointer jumps into kitty's window and clicks at once mid-desk: the
// program stays, and Esc leaves. (A kitty that reports such a press with no
// motion before it, at the cell it last knew, the top left at first, is fed
// to the menu in the ui tests: here kitty reported the motion first.)
TEST_F(SmallWindow, KittyPressWithNoMotionBeforeIt) {
  start("kitty", {"kitty", "-o", "initial_window_width=80c", "-o", "initial_window_height=25c",
                  "-o", "remember_window_size=no"});
  const auto desk = [](const XwdImage& i) { return pixels(i, greenish) > kAreaPixels; };
  ASSERT_TRUE(shows([](const XwdImage& i) { return pixels(i, bright) > kAreaPixels; }))
      << "no presentation screen";
  session_->key("space");
  ASSERT_TRUE(shows(desk)) << "no desk";
  // The pointer, outside since the start, jumps into the window (at the top
  // left of the screen) to click at once mid-desk.
  const auto window = session_->window_size();
  ASSERT_TRUE(window);
  session_->click_at(window->first / 3, window->second / 3);
  std::this_thread::sleep_for(kStaysUp);
  EXPECT_EQ(::kill(pid_, 0), 0) << "the press was taken for the close box";
  EXPECT_TRUE(shows(desk));
  session_->key("Escape");
  EXPECT_TRUE(gone());
}

}  // namespace
}  // namespace zolt::e2e
