// The 80x25 text screen as video memory holds it: cells of (CP437 code,
// attribute), one cursor, the current attribute and the meaning of bit 7.
// Pure model: no output happens here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/model/units.h"

namespace zolt {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

inline constexpr std::uint8_t kDefaultAttribute = 0x07;
enum CursorType : int { kCursorHidden = 0, kCursorSolid = 1, kCursorNormal = 2 };

class Screen {
 public:
  Screen() { clear(); }

  // Blanks in 07h, cursor to (1, 1), attribute 07h, bit 7 blinks, normal cursor.
  void clear();

  // Cell at column x, row y, both from 1. Precondition: 1 <= x <= 80, 1 <= y <= 25.
  Cell& at(int x, int y) { return cells_[index(x, y)]; }
  const Cell& at(int x, int y) const { return cells_[index(x, y)]; }
  const std::array<Cell, kScreenColumns * kScreenRows>& cells() const { return cells_; }

  int cursor_x() const { return cursor_x_; }
  int cursor_y() const { return cursor_y_; }
  // Clamps to the screen.
  void move_cursor(int x, int y);

  std::uint8_t attribute() const { return attribute_; }
  void set_attribute(std::uint8_t a) { attribute_ = a; }

  bool intense() const { return intense_; }
  void set_intense(bool on) { intense_ = on; }

  int cursor_type() const { return cursor_type_; }
  void set_cursor_type(int t) { cursor_type_ = t; }

  // Writes one character at the cursor in the current attribute and advances:
  // after column 80 to column 1 of the next row; leaving row 25 scrolls up.
  // The console's control characters: \n next row (same column), \r column 1,
  // \b one back, \a nothing here (the bell is the caller's).
  void put_console(std::uint8_t ch);

  // Standard-output path: writes the character keeping the cell's attribute;
  // \n goes to column 1 of the next row; scrolls at the bottom.
  void put_keep_attribute(std::uint8_t ch);

  // Moves every row up one, blanking row 25 in the current attribute.
  void scroll_up();

 private:
  static std::size_t index(int x, int y) {
    return static_cast<std::size_t>((y - 1) * kScreenColumns + (x - 1));
  }
  void advance();
  bool control(std::uint8_t ch, int newline_column);

  std::array<Cell, kScreenColumns * kScreenRows> cells_{};
  int cursor_x_ = 1;
  int cursor_y_ = 1;
  std::uint8_t attribute_ = kDefaultAttribute;
  bool intense_ = false;
  int cursor_type_ = kCursorNormal;
};

}  // namespace zolt
