/*
 * Draws the desk and compares the screen with a layout built by hand in desk_layout, with the
 * nocfg label and without it. A second test draws over a changed mode label and expects the same
 * screen again, so desk must repaint fully and not rely on what was there.
 */
#include "ui/desk.h"

#include <gtest/gtest.h>

#include "platform/model/cp437.h"
#include "platform/pc/console.h"
#include "support/test_devices.h"
#include "ui/expected_screen.h"
#include "ui/texts.h"

namespace zolt {
namespace {

using testing::ExpectedScreen;

constexpr auto kHalf = "▒"_cp;
constexpr auto kLight = "░"_cp;

// The desk screen as its layout table gives it.
ExpectedScreen desk_layout(bool with_nocfg) {
  ExpectedScreen e;
  // The pieces of row 1 adjoin without gaps: 11 cells from column 24 end at 34, and the name
  // starts at 35.
  e.put(1, 1, 0x30, "■"_cp.view());
  e.put(2, 1, 0x30, kHalf.view(), 3);
  e.put(5, 1, 0x30, texts::kTitleCredit.view());
  e.put(24, 1, 0x30, kHalf.view(), 11);
  e.put(35, 1, 0x30, "<ZOLT>");
  e.put(41, 1, 0x30, kHalf.view(), 8);
  e.put(49, 1, 0x30, "Split And Merge Utility...");
  e.put(75, 1, 0x30, kHalf.view(), 3);
  e.put(78, 1, 0x30, "F1");
  e.put(80, 1, 0x30, kHalf.view());
  // The fill is 23 * 80 + 69 = 1909 cells running on from row to row. It comes before the texts
  // below, which are placed over it.
  e.put(1, 2, 0x70, kLight.view(), 23 * 80 + 69);  // rows 2-24, row 25 to column 69
  e.put(1, 2, 0x2A, "/", 80);
  e.put(10, 3, 0x6E, "<--Split A File-->");
  e.put(71, 3, 0x5E, "Click Mode");
  e.put(10, 4, 0x08, kLight.view(), 18);
  e.put(1, 15, 0x2A, "/", 80);
  e.put(10, 16, 0x6E, "-->Merge A File<--");
  if (with_nocfg) e.put(64, 16, 0x5E, "Nocfg Option Used");
  e.put(10, 17, 0x08, kLight.view(), 18);
  e.put(77, 24, 0x2A, ">Ok<");
  e.put(1, 25, 0x84, texts::kDeskSlogan.view());
  testing::put_version(e);
  return e;
}

class DeskTest : public testing::DevicesFixture {};

TEST_F(DeskTest, DrawsItsLayoutWithAndWithoutNocfg) {
  for (const bool with_nocfg : {false, true}) {
    SCOPED_TRACE(with_nocfg ? "nocfg" : "no nocfg");
    CommandLine line;
    line.nocfg = with_nocfg;
    desk(line);
    desk_layout(with_nocfg).expect_on_screen();
    EXPECT_TRUE(screen().intense()) << "the slogan's bit 7 must be a bright background";
    EXPECT_EQ(screen().cursor_type(), kCursorHidden);
  }
}

TEST_F(DeskTest, DrawnAgainOverAModeLabelGivesTheSameScreen) {
  desk(CommandLine{});
  gotoxy(71, 3);
  // As long as "Click Mode", so it covers exactly columns 71 to 80, the cells the second drawing
  // must restore.
  cprintf("Split Mode");
  desk(CommandLine{});
  desk_layout(false).expect_on_screen();
}

}  // namespace
}  // namespace zolt
