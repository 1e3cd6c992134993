// The text screen model: cells, cursor, current attribute, scrolling.
#include "platform/model/screen.h"

#include <algorithm>

namespace zolt {

namespace {

constexpr std::uint8_t kNewline = '\n';
constexpr std::uint8_t kCarriageReturn = '\r';
constexpr std::uint8_t kBackspace = '\b';
constexpr std::uint8_t kBell = '\a';
constexpr std::uint8_t kBlank = ' ';

}  // namespace

void Screen::clear() {
  cells_.fill(Cell{kBlank, kDefaultAttribute});
  cursor_x_ = 1;
  cursor_y_ = 1;
  attribute_ = kDefaultAttribute;
  intense_ = false;
  cursor_type_ = kCursorNormal;
}

void Screen::move_cursor(int x, int y) {
  cursor_x_ = std::clamp(x, 1, kScreenColumns);
  cursor_y_ = std::clamp(y, 1, kScreenRows);
}

void Screen::scroll_up() {
  std::copy(cells_.begin() + kScreenColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kScreenColumns, cells_.end(), Cell{kBlank, attribute_});
}

// Moves the cursor down one row, scrolling instead of leaving row 25.
static void line_feed(Screen& screen, int column) {
  if (screen.cursor_y() == kScreenRows) {
    screen.scroll_up();
    screen.move_cursor(column, kScreenRows);
  } else {
    screen.move_cursor(column, screen.cursor_y() + 1);
  }
}

void Screen::advance() {
  if (cursor_x_ < kScreenColumns) {
    ++cursor_x_;
    return;
  }
  line_feed(*this, 1);
}

// The control characters both output paths obey; false for a character to
// write. A line feed keeps the column on the console path and goes to column 1
// on the standard-output path (`newline_column`).
bool Screen::control(std::uint8_t ch, int newline_column) {
  switch (ch) {
    case kNewline:
      line_feed(*this, newline_column);
      return true;
    case kCarriageReturn:
      move_cursor(1, cursor_y_);
      return true;
    case kBackspace:
      move_cursor(cursor_x_ - 1, cursor_y_);
      return true;
    case kBell:
      return true;
    default:
      return false;
  }
}

void Screen::put_console(std::uint8_t ch) {
  if (control(ch, cursor_x_)) return;
  at(cursor_x_, cursor_y_) = Cell{ch, attribute_};
  advance();
}

void Screen::put_keep_attribute(std::uint8_t ch) {
  if (control(ch, 1)) return;
  at(cursor_x_, cursor_y_).ch = ch;
  advance();
}

void Screen::put_glyph(std::uint8_t ch) {
  at(cursor_x_, cursor_y_) = Cell{ch, attribute_};
  advance();
}

void Screen::put_glyph_keep_attribute(std::uint8_t ch) {
  at(cursor_x_, cursor_y_).ch = ch;
  advance();
}

}  // namespace zolt
