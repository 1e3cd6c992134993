// Video mode set and the palette fade.
#include "platform/pc/video.h"

#include "platform/pc/devices.h"
#include "platform/pc/helpers.h"
#include "platform/pc/services.h"

namespace zolt {

namespace {

constexpr unsigned kModeMask = 0xFF;
constexpr int kFadePasses = 21;
constexpr int kPaletteEntries = 256;
constexpr std::uint8_t kFadeFloor = 5;  // a level at or below this goes to 0
constexpr std::uint8_t kFadeStep = 3;
constexpr unsigned kPlainDosPauseMs = 20;
constexpr int kWindowsPauseUnits = 1;

std::uint8_t dimmed(std::uint8_t level) {
  return level <= kFadeFloor ? 0 : static_cast<std::uint8_t>(level - kFadeStep);
}

void fade_pass() {
  for (int pal_reg = 0; pal_reg < kPaletteEntries; ++pal_reg) {
    RGB_color_typ color;
    Get_Palette_Register(pal_reg, &color);
    color.red = dimmed(color.red);
    color.green = dimmed(color.green);
    color.blue = dimmed(color.blue);
    Set_Palette_Register(pal_reg, &color);
  }
}

}  // namespace

// Only the text mode exists here; other modes leave the display as it is.
void setmode(unsigned mode) {
  Devices& d = devices();
  d.use();
  if ((mode & kModeMask) != kTextMode) return;
  d.screen().clear();
  d.palette().reset();
}

void Set_Palette_Register(int index, RGB_color_ptr color) {
  if (color == nullptr) return;
  devices().palette().set(index, *color);
}

void Get_Palette_Register(int index, RGB_color_ptr color) {
  if (color == nullptr) return;
  *color = devices().palette().get(index);
}

// Without a display nothing can be seen fading: the table still goes black
// pass by pass, but the pauses, which only pace what the eye sees, are left
// out, so a run with its output in a file or a pipe does not idle needlessly.
void Fade(int windows_version) {
  Devices& d = devices();
  d.use();
  const bool shown = d.backend().has_view();
  d.set_cursor_hidden(true);  // no cursor shows over a fading screen
  for (int index = 0; index < kFadePasses; ++index) {
    fade_pass();
    d.refresh();  // each pass is one frame on the display
    if (!shown) continue;
    if (windows_version != 0) {
      wait(kWindowsPauseUnits);
    } else {
      delay(kPlainDosPauseMs);
    }
  }
  d.set_cursor_hidden(false);
}

}  // namespace zolt
