/*
 * Draws the help over a shaded fill, waits for a key or a click and fades out. It does not bring
 * back the screen it replaced: the menu calls desk again afterwards.
 */
#include "ui/help_screen.h"

#include "platform/pc/console.h"
#include "platform/pc/devices.h"
#include "platform/pc/helpers.h"
#include "platform/pc/video.h"
#include "ui/desk.h"

namespace zolt {

namespace {

constexpr int kFillColour = 7;
constexpr int kFillBackground = 1;
constexpr int kTitleColour = 10;
constexpr int kTitleBackground = 4;

void draw_help_line(const texts::HelpLine& line) {
  // A kSame line keeps the colours set before it, so the order of the table matters.
  if (line.colour != texts::kSame) set_colours(line.colour, line.background);
  cgotoxy(1, line.row);
  // A null text marks the one line built at run time, around the limit on part files.
  if (line.text != nullptr) {
    cprintf("%s", line.text);
  } else {
    cprintf("%s%i%s", texts::kHelpPartsHead.c_str(), texts::kMaxPartFiles,
            texts::kHelpPartsTail.c_str());
  }
}

void draw_help() {
  shade_fill(1, texts::kLongFillRuns, kFillColour, kFillBackground);
  cgotoxy(texts::kHelpTitleColumn, 1);
  set_colours(kTitleColour, kTitleBackground);
  cprintf("%s", texts::kHelpTitle.c_str());
  for (const texts::HelpLine& line : texts::kHelpLines) draw_help_line(line);
  put_ver();
}

// Until any key, or either button wherever the pointer is.
void wait_for_key_or_click() {
  for (;;) {
    if (inputt() != 0) return;
    if (clic_souris() != 0) return;
    // Neither query waits for input, so the loop idles the devices between passes.
    devices().idle();
  }
}

}  // namespace

void help_zolt(int windows_version) {
  setmode(kTextMode);
  draw_help();
  vide_buffer();
  wait_for_key_or_click();
  // Drops what is left of the input, so that it does not act on the menu.
  vide_buffer();
  Fade(windows_version);
}

}  // namespace zolt
