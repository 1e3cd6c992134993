// Mouse, keyboard and cursor helpers over the scripted devices.
#include "platform/pc/helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/pc/console.h"
#include "platform/pc/services.h"
#include "support/test_devices.h"

namespace zolt {
namespace {

// Drives the mouse, keyboard, cursor and pause helpers through devices built on a scripted
// backend. A test installs devices, queues terminal bytes with an optional arrival time, calls a
// helper and compares its result. Time is the backend's own clock, so a test can prove that a call
// waited, or did not, by reading `now()`. Installing again replaces the devices, which is how
// table-driven tests keep held buttons, queued keys and elapsed time out of the next case.
class HelpersTest : public testing::DevicesFixture {
 protected:
  // Input that never ends: polls see only what the script sent.
  void install_open_input() {
    ScriptBackend::Options options;
    options.end_when_exhausted = false;
    install(options);
  }
};

// SGR mouse reports as a terminal sends them (column, row from 1): a press
// comes after the pointer's motion onto its cell.
std::string report(int code, int column, int row, char final) {
  return "\x1b[<" + std::to_string(code) + ";" + std::to_string(column) + ";" +
         std::to_string(row) + final;
}
// Code 35 is the motion bit 32 plus 3 for no button, so `press(kLeft, 40, 3)` sends `<35;40;3M`
// and then `<0;40;3M`.
std::string press(int button, int column, int row) {
  return report(35, column, row, 'M') + report(button, column, row, 'M');
}
// The button code stays the same as in the press; only the lower-case final `m` marks a release.
std::string release(int button, int column, int row) {
  return report(button, column, row, 'm');
}
// With 35 as the button, both reports are buttonless motion onto the same cell, so the pointer
// moves and nothing is pressed.
std::string motion(int column, int row) {
  return press(35, column, row);
}

constexpr int kLeft = 0;
constexpr int kMiddle = 1;
constexpr int kRight = 2;

struct HitCase {
  const char* name;
  std::string input;
  std::function<std::uint8_t()> test;
  std::vector<int> polls;  // the result of each successive call
};

// The helpers take coordinates of 4 units per column and 8 per row, from 0: row 3 is (3 - 1) * 8 =
// 16, and column 77 is (77 - 1) * 4 = 304. Values off that grid, such as 17 down or 2 across,
// match no cell.
TEST_F(HelpersTest, HitTests) {
  const std::vector<HitCase> cases = {
      {"button held on row 3: true on every poll",
       press(kLeft, 40, 3),
       [] { return tst_y(16); },
       {1, 1, 1}},
      {"any column of row 3", press(kLeft, 80, 3), [] { return tst_y(16); }, {1}},
      {"row 4", press(kLeft, 40, 4), [] { return tst_y(16); }, {0}},
      {"no button", motion(40, 3), [] { return tst_y(16); }, {0, 0}},
      {"17 is never a row", press(kLeft, 40, 3), [] { return tst_y(17); }, {0, 0}},
      {"right button alone", press(kRight, 1, 3), [] { return tst_y(16); }, {1}},
      {"both buttons", press(kLeft, 1, 3) + press(kRight, 1, 3), [] { return tst_y(16); }, {1, 1}},
      {"middle button alone", press(kMiddle, 1, 3), [] { return tst_y(16); }, {0}},
      {"a fast click is seen held once",
       press(kLeft, 9, 3) + release(kLeft, 9, 3),
       [] { return tst_y(16); },
       {1, 0}},
      {"tst_xy(0, 0) at column 1 row 1", press(kLeft, 1, 1), [] { return tst_xy(0, 0); }, {1, 1}},
      {"tst_xy(0, 0) at column 2", press(kLeft, 2, 1), [] { return tst_xy(0, 0); }, {0}},
      {"tst_xy(0, 0) at row 2", press(kLeft, 1, 2), [] { return tst_xy(0, 0); }, {0}},
      {"tst_xy(0, 0) without a button", motion(1, 1), [] { return tst_xy(0, 0); }, {0}},
      {"tst_xy(2, 0) is never a column", press(kLeft, 1, 1), [] { return tst_xy(2, 0); }, {0}},
      {"tst_xy(304, 184) at column 77 row 24",
       press(kLeft, 77, 24),
       [] { return tst_xy(304, 184); },
       {1}},
  };
  for (const HitCase& c : cases) {
    SCOPED_TRACE(c.name);
    install_open_input();
    init_souris();
    backend().input(c.input);
    // No bytes are added between polls, so a second 1 shows that a held button persists, while 1
    // then 0 shows that a click already released is reported once.
    for (std::size_t i = 0; i < c.polls.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "poll " << i);
      EXPECT_EQ(c.test(), c.polls[i]);
    }
  }
}

// The devices are shared by all the cells here, so each motion has to replace the position left by
// the one before.
TEST_F(HelpersTest, PositionsInTheHelpersUnits) {
  install_open_input();
  const std::pair<std::pair<int, int>, std::pair<int, int>> cells[] = {
      {{1, 1}, {0, 0}}, {{77, 3}, {304, 16}}, {{80, 16}, {316, 120}}, {{2, 25}, {4, 192}}};
  for (const auto& [cell, units] : cells) {
    SCOPED_TRACE(::testing::Message() << "column " << cell.first << " row " << cell.second);
    backend().input(motion(cell.first, cell.second));
    EXPECT_EQ(x_souris(), units.first);
    EXPECT_EQ(y_souris(), units.second);
  }
}

// The show counter goes 0, -1, -2, then back to -1; two more shows bring it to 0 and leave it
// there, since it does not rise above 0.
TEST_F(HelpersTest, MouseResetShowAndHide) {
  EXPECT_EQ(init_souris(), 255);
  EXPECT_EQ(devices().mouse().show_counter(), 0);
  eff_souris();
  eff_souris();
  aff_souris();
  EXPECT_EQ(devices().mouse().show_counter(), -1);
  aff_souris();
  aff_souris();
  EXPECT_EQ(devices().mouse().show_counter(), 0);

  ScriptBackend::Options no_terminal;
  no_terminal.keyboard = false;
  no_terminal.view = false;
  install(no_terminal);
  EXPECT_EQ(init_souris(), 0);
  EXPECT_EQ(devices().mouse().show_counter(), -1);
  EXPECT_EQ(clic_souris(), 0);
}

TEST_F(HelpersTest, CursorOnAndOff) {
  cursor_off();
  EXPECT_EQ(screen().cursor_type(), kCursorHidden);
  cursor_on();
  EXPECT_EQ(screen().cursor_type(), kCursorNormal);
}

// Extended keys return the negated scan code in a signed byte: F1 is -59, but F11, scan 133, wraps
// from -133 to 123. Characters wrap too: é is 130 in CP437 and comes back as -126.
TEST_F(HelpersTest, KeyCodes) {
  const std::pair<const char*, int> keys[] = {
      {"\x1bOP", -59}, {"\x1b[A", -72}, {"\x1b[B", -80}, {"\x1b[3~", -83}, {"\x1b[23~", 123},
      {"é", -126},     {"\t", 9},       {"\r", 13},      {"\x1b", 27},     {"a", 'a'},
  };
  for (const auto& [bytes, code] : keys) {
    SCOPED_TRACE(::testing::PrintToString(std::string(bytes)));
    install_open_input();
    backend().input(bytes, 1'000);  // arrives while inputp waits
    backend().input("z", 100'000);  // well after the Esc timeout
    EXPECT_EQ(inputp(), code);
    // A leftover byte of the sequence, such as the `[` of an arrow key, would show up here as a
    // second key.
    EXPECT_EQ(inputt(), 0) << "one key reads as one code";
    devices().sleep_us(100'000);
    EXPECT_EQ(inputt(), 'z');
  }
}

TEST_F(HelpersTest, InputtDoesNotWaitEvenWhileAButtonIsHeld) {
  install_open_input();
  backend().input(press(kLeft, 5, 5));
  EXPECT_EQ(clic_souris(), 1);
  EXPECT_EQ(inputt(), 0);
  // The clock still at 0 proves that neither call let time pass.
  EXPECT_EQ(backend().now(), 0U);
}

TEST_F(HelpersTest, InputpAnswersZeroWhenAKeyWaitsAndOtherwiseWaits) {
  install_open_input();
  backend().input("a");
  // The waiting key is only noticed, not consumed, so the `inputt` that follows still returns it.
  EXPECT_EQ(inputp(), 0);
  EXPECT_EQ(inputt(), 'a');
  backend().input("b", 300'000);
  EXPECT_EQ(inputp(), 'b');
  EXPECT_EQ(backend().now(), 300'000U);
}

// Keys on both sides of the press are dropped, yet the mouse report between them is still applied:
// row 3 gives 16 and the button reads as held.
TEST_F(HelpersTest, VideBufferDropsKeysButKeepsAButtonPress) {
  install_open_input();
  backend().input("a" + press(kLeft, 5, 3) + "bc");
  vide_buffer();
  EXPECT_EQ(inputt(), 0);
  EXPECT_EQ(y_souris(), 16);
  EXPECT_EQ(clic_souris(), 1);
}

// The first microsecond at which `tick` timer ticks have passed.
std::uint64_t tick_start(std::uint64_t tick) {
  // A tick lasts 65536 / 1193182 of a second. Adding the divisor less one rounds up to a whole
  // microsecond: tick 1 starts at 54,926, not 54,925.
  return (tick * 65'536'000'000ULL + 1'193'181) / 1'193'182;
}

// Every five units begun cost one tick boundary, so 5 units end at the first and 6 at the second.
// Starting 30,000 µs into a tick shows that the wait runs to the boundary, 24,926 µs later for one
// tick, and not for a full tick length.
TEST_F(HelpersTest, PauseEndsAtTheNextTickOrTheSecond) {
  const std::pair<int, std::uint64_t> waits[] = {{1, 1}, {2, 1}, {5, 1}, {6, 2}, {10, 2}, {11, 3}};
  for (const auto& [units, ticks] : waits) {
    SCOPED_TRACE(units);
    install_open_input();
    EXPECT_EQ(tick_clock(), 0);
    devices().sleep_us(30'000);  // inside the first tick
    pause_units(units);
    EXPECT_EQ(backend().now(), tick_start(ticks));
  }
}

// Six units would reach the second tick with a display; here the clock must not move at all.
TEST_F(HelpersTest, WithoutADisplayAPauseEndsAtOnce) {
  ScriptBackend::Options headless;
  headless.view = false;
  install(headless);
  pause_units(6);
  EXPECT_EQ(backend().now(), 0U);
}

TEST_F(HelpersTest, PauseReadsNoInput) {
  install_open_input();
  backend().input("k");
  pause_units(6);
  // The byte arrived before the pause, so an empty key queue means it is still unread in the
  // backend; `inputt` then takes it in.
  EXPECT_TRUE(devices().keyboard().empty());
  EXPECT_EQ(inputt(), 'k');
}

}  // namespace
}  // namespace zolt
