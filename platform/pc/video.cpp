// Video mode set and the palette fade.
#include "platform/pc/video.h"

#include <cstdlib>
#include <string>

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
constexpr const char* kTestFadePauseVariable = "ZOLT_TEST_FADE_PAUSE_MS";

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

// The pause after each pass: 20 ms, or, for tests that grab the screen of a
// real terminal on a loaded machine, what ZOLT_TEST_FADE_PAUSE_MS says
// (1-1000 ms). The steps themselves never change.
unsigned plain_dos_pause_ms(const Backend& backend) {
  constexpr unsigned long kMaxTestPauseMs = 1000;
  const std::string value = backend.environment(kTestFadePauseVariable);
  char* end = nullptr;
  const unsigned long ms = std::strtoul(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || ms == 0 || ms > kMaxTestPauseMs) return kPlainDosPauseMs;
  return static_cast<unsigned>(ms);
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
  const unsigned pause_ms = plain_dos_pause_ms(d.backend());
  d.set_cursor_hidden(true);  // no cursor shows over a fading screen
  for (int index = 0; index < kFadePasses; ++index) {
    fade_pass();
    d.refresh();  // each pass is one frame on the display
    if (!shown) continue;
    if (windows_version != 0) {
      pause_units(kWindowsPauseUnits);
    } else {
      delay(pause_ms);
    }
  }
  d.set_cursor_hidden(false);
}

}  // namespace zolt
