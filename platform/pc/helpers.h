// Small operations over the mouse driver, the keyboard and the cursor, and
// one busy wait. The screens and engines reach the mouse and read single keys
// only through these.
#pragma once

#include <cstdint>

#include "platform/model/keyboard_buffer.h"

namespace zolt {

// The key codes the screens name (KeyCode: a character code, or an extended
// key's scan code negated in 8 bits).

inline constexpr KeyCode kKeyTab = 9;
inline constexpr KeyCode kKeyBackspace = 8;
inline constexpr KeyCode kKeyEnter = 13;
inline constexpr KeyCode kKeyEsc = 27;
inline constexpr KeyCode kKeyF1 = -59;
inline constexpr KeyCode kKeyUp = -72;
inline constexpr KeyCode kKeyDown = -80;
inline constexpr KeyCode kKeyDelete = -83;

void cursor_off();  // cursor type 0
void cursor_on();   // cursor type 2, the normal underline

// Driver reset; shows the pointer when a driver answers. Returns the low 8
// bits of the button count (255 for a two-button driver), 0 without a driver.
std::uint8_t init_souris();
void aff_souris();  // show the pointer
void eff_souris();  // hide the pointer

std::uint16_t clic_souris();  // one state query: buttons & 3
std::uint16_t x_souris();     // one state query: horizontal position (CX / 2)
std::uint16_t y_souris();     // one state query: vertical position (DX)

// Hit tests; each condition a fresh query, in order, the first that fails gives 0.
std::uint8_t tst_y(int y);          // row position = y, then a button pressed
std::uint8_t tst_xy(int x, int y);  // row = y, then column = x, then a button

void vide_buffer();  // discard every key typed ahead (mouse reports, a paste's keys are kept)

KeyCode inputt();  // poll: a key code, 0 when none waits
KeyCode inputp();  // 0 at once when a key waits; otherwise waits for one
KeyCode inputf();  // a field's key: a paste's next key when one waits, else as inputp

// While one lives, a field is open: a paste's characters come to its key
// reads as if typed, one by one, and vide_buffer keeps them. A paste that
// comes while none lives is dropped, and so is what is left of one at its end.
class OpenField {
 public:
  OpenField();
  ~OpenField();
  OpenField(const OpenField&) = delete;
  OpenField& operator=(const OpenField&) = delete;
};

// The screens' pause: until the tick clock has advanced `units` (a label
// shown, a beep, a fade step). Reads no input.
void pause_units(int units);

}  // namespace zolt
