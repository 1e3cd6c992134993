/*
 * Shows the closing notice in two stages: the contact rows are placed by absolute position, then
 * the goodbye goes out as console output that continues from where the last row left the cursor.
 * Changing the rows or the order of the calls therefore moves the goodbye.
 */
#include "shell/farewell.h"

#include "platform/model/cp437.h"
#include "platform/pc/console.h"
#include "platform/pc/helpers.h"
#include "platform/pc/video.h"
#include "ui/desk.h"

namespace zolt {

namespace {

constexpr int kNoticeColour = 14;
constexpr int kNoticeBackground = 4;

constexpr auto kWriteTo = "Alors, Ecrivez Moi A:"_cp;
constexpr auto kContact =
    "NoZe (Gaël Trémeur) 17, Allée Des Brumes - 29999 Ploukerzel-Sur-Mer - FRANCE "_cp;
static_assert(kContact.size() == 77);

constexpr auto kGoodbye = "Bye Et Merci D'Avoir Essayé ZOLT"_cp;
// The leading space parts the credit from kGoodbye, since both print on one line.
constexpr auto kCredit = " De NoZe, 1997, Pour Zolt Softworks !!!"_cp;
static_assert(kCredit.size() == 39);
static_assert(kCredit.view().substr(0, 4) == " De ");

// The notice rows, each written at column 1; row 7 stays empty.
struct NoticeRow {
  int row;
  const char* text;
};
constexpr NoticeRow kNoticeRows[] = {
    {1, ""}, {2, ""}, {3, ""}, {4, ""}, {5, ""}, {6, kWriteTo}, {8, kContact},
};

}  // namespace

void farewell() {
  eff_souris();
  vide_buffer();
  setmode(kTextMode);
  put_ver();
  set_colours(kNoticeColour, kNoticeBackground);
  for (const NoticeRow& row : kNoticeRows) {
    cgotoxy(1, row.row);
    cprintf("%s", row.text);
  }
  // The last row is 8, so five line breaks bring the goodbye to row 13.
  console_print("\n\n\n\n\n");
  console_print("%s", kGoodbye.c_str());
  console_print("%s", kCredit.c_str());
  console_print("\n");
  cursor_on();
}

}  // namespace zolt
