// Mouse, keyboard and cursor helpers over the console and the mouse driver.
#include "platform/pc/helpers.h"

#include <algorithm>

#include "platform/pc/console.h"
#include "platform/pc/devices.h"
#include "platform/pc/services.h"

namespace zolt {

namespace {

constexpr std::uint16_t kButtonMask = 3;
// A sleep of pause_units() never spans more than this, so a tick is seen promptly.
constexpr std::uint64_t kWaitStepUs = 10'000;

MouseState query(MouseQuery what) {
  Devices& d = devices();
  d.use();
  d.take_in();
  return d.mouse().query(what);
}

}  // namespace

void cursor_off() {
  _setcursortype(kCursorHidden);
}

void cursor_on() {
  _setcursortype(kCursorNormal);
}

std::uint8_t init_souris() {
  Devices& d = devices();
  d.use();
  std::uint16_t buttons = 0;
  const std::uint16_t ax = d.mouse().reset(d.backend().has_keyboard(), &buttons);
  if (ax == 0) return 0;
  d.mouse().show();
  return static_cast<std::uint8_t>(buttons & 0xFF);
}

void aff_souris() {
  Devices& d = devices();
  d.use();
  d.mouse().show();
}

void eff_souris() {
  Devices& d = devices();
  d.use();
  d.mouse().hide();
}

std::uint16_t clic_souris() {
  return query(MouseQuery::kButtons).buttons & kButtonMask;
}

std::uint16_t x_souris() {
  return static_cast<std::uint16_t>(query(MouseQuery::kPosition).cx >> 1);
}

std::uint16_t y_souris() {
  return query(MouseQuery::kPosition).dx;
}

std::uint8_t tst_y(int y) {
  if (y_souris() != y) return 0;
  return clic_souris() != 0 ? 1 : 0;
}

std::uint8_t tst_xy(int x, int y) {
  if (y_souris() != y) return 0;
  if (x_souris() != x) return 0;
  return clic_souris() != 0 ? 1 : 0;
}

void vide_buffer() {
  Devices& d = devices();
  d.use();
  d.discard_keys();
}

KeyCode inputt() {
  if (kbhit() == 0) return 0;
  return key_code(read_key());
}

KeyCode inputf() {
  Devices& d = devices();
  d.use();
  if (const auto pasted = d.keyboard().pop_pasted()) return key_code(*pasted);
  return inputp();
}

OpenField::OpenField() {
  devices().open_field();
}

OpenField::~OpenField() {
  devices().close_field();
}

// At the end of the input kbhit always reports a key, yet none is buffered:
// inputp then reads (Esc) instead of answering 0, or a caller that waits for a
// key after emptying the buffer would poll for ever.
KeyCode inputp() {
  kbhit();
  if (devices().keyboard().has_code()) return 0;
  return key_code(read_key());
}

// A wait paces what is shown on the display (a label, a beep, a fade).
// Without a display there is nothing to pace, and the wait ends at once.
void pause_units(int units) {
  if (!devices().backend().has_view()) return;
  const long target = tick_clock() + units;
  while (tick_clock() < target) devices().sleep_us(std::min(us_to_next_tick(), kWaitStepUs));
}

}  // namespace zolt
