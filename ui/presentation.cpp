#include "ui/presentation.h"

#include "platform/pc/console.h"
#include "platform/pc/devices.h"
#include "platform/pc/helpers.h"
#include "platform/pc/video.h"
#include "ui/desk.h"

namespace zolt {

namespace {

constexpr int kTitleColour = 0;
constexpr int kTitleBackground = 3;
constexpr int kFillColour = 0;
constexpr int kFillBackground = 15;
// The mouse row of the OK bar: 8 units per text row, from 0.
constexpr int kOkBarY = 8 * (texts::kPresentOkRow - 1);

void draw_presentation(const CommandLine& line) {
  cgotoxy(1, 1);
  set_colours(kTitleColour, kTitleBackground);
  draw_runs(texts::kPresentTitle);
  shade_fill(2, texts::kShortFillRuns, kFillColour, kFillBackground);
  for (const texts::Piece& piece : texts::kPresentPieces) draw_piece(piece, line.nocfg);
  if (line.nocfg) {
    // Standard output keeps the cells' colours: the label shows in the fill's.
    cgotoxy(1, texts::kBottomRow);
    console_print("%s", texts::kPresentNocfg.c_str());
  }
  put_ver();
}

// Until any key, or a button held with the pointer on the OK bar's row.
void wait_for_key_or_ok_row() {
  for (;;) {
    if (inputt() != 0) return;
    if (tst_y(kOkBarY) != 0) return;
    devices().idle();
  }
}

}  // namespace

void present(const CommandLine& line, int windows_version) {
  init_souris();  // the answer is not needed: without a mouse the keys end the wait
  eff_souris();
  Fade(windows_version);
  setmode(kTextMode);
  draw_presentation(line);
  vide_buffer();
  aff_souris();
  wait_for_key_or_ok_row();
  Fade(windows_version);
}

}  // namespace zolt
