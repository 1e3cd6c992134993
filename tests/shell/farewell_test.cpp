/*
 * Calls farewell on a screen that already holds text, then reads the grid back: glyphs,
 * attributes, the version label and where the cursor is left. Rows that should be blank are
 * checked too, so leftovers are caught as well as missing text.
 */
#include "shell/farewell.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/model/screen.h"
#include "platform/pc/console.h"
#include "support/test_devices.h"

namespace zolt {
namespace {

class FarewellTest : public testing::DevicesFixture {};

TEST_F(FarewellTest, ContactRowsInYellowOnRedAndTheGoodbyeLineOnRow13) {
  // This text lands on row 10, one of the rows expected blank below, so the test fails if the old
  // screen is not cleared.
  gotoxy(10, 10);
  cprintf("left over");
  farewell();

  EXPECT_EQ(testing::row_text(6), "Alors, Ecrivez Moi A:" + std::string(59, ' '));
  for (int column = 1; column <= 80; ++column) {
    SCOPED_TRACE(column);
    // 0x4E is yellow (14) on red (4). The colour stops with the text, at column 21 here and 77 on
    // row 8.
    EXPECT_EQ(testing::attr_at(column, 6), column <= 21 ? 0x4E : 0x07);
    EXPECT_EQ(testing::attr_at(column, 8), column <= 77 ? 0x4E : 0x07);
  }
  EXPECT_EQ(testing::char_at(77, 8), ' ') << "the contact line ends in a blank";
  for (const int row : {1, 2, 3, 4, 5, 7, 9, 10, 11, 12}) {
    EXPECT_EQ(testing::row_text(row), std::string(80, ' ')) << "row " << row;
  }

  const std::string goodbye = testing::row_text(13);
  EXPECT_EQ(goodbye.rfind("Bye Et Merci D'Avoir Essayé ZOLT De ", 0), 0U) << goodbye;
  // Checked by column because the accented letter takes two bytes in UTF-8, so the string's length
  // is not its width.
  EXPECT_EQ(testing::row_text(13, 72), std::string(9, ' ')) << "32 + 39 characters: columns 1-71";
  EXPECT_NE(testing::char_at(71, 13), ' ');
  EXPECT_EQ(testing::attr_at(1, 13), 0x07) << "standard output keeps the cells' colours";

  EXPECT_EQ(testing::row_text(25, 70, 80), " Ver:1.711 ");
  EXPECT_EQ(screen().cursor_x(), 1);
  EXPECT_EQ(screen().cursor_y(), 14);
  EXPECT_EQ(screen().cursor_type(), kCursorNormal);
}

}  // namespace
}  // namespace zolt
