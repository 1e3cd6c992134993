// Test support: a terminal emulator (libvterm) that the view's bytes are fed
// to, read back as glyphs, RGB colours and the cursor.
#pragma once

#include <vterm.h>

#include <ostream>
#include <string_view>
#include <utility>

namespace zolt::testing {

// Holds plain ints, so a failed comparison prints numbers; a byte-sized channel would go to the
// stream as a character.
struct ViewRgb {
  int r = 0;
  int g = 0;
  int b = 0;
  bool operator==(const ViewRgb&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when it prints a mismatch, so it has to stay
// in the namespace of ViewRgb.
inline std::ostream& operator<<(std::ostream& os, const ViewRgb& c) {
  return os << '(' << c.r << ',' << c.g << ',' << c.b << ')';
}

// Bytes given to feed change libvterm's own screen, which the cell readers query afresh on each
// call. Cursor visibility and shape, mouse mode and the alternate screen come as property
// callbacks instead, and the last value of each is kept here.
class VtermView {
 public:
  // `alternate_screen` false: a terminal that has none and ignores 1049, as
  // GNU screen does by default.
  explicit VtermView(int rows = 25, int columns = 80, bool alternate_screen = true)
      : vt_(vterm_new(rows, columns)), rows_(rows), columns_(columns) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = &VtermView::on_termprop;
    // libvterm keeps both pointers rather than copies, so the callback table is a member and the
    // object must stay at its address; this is also why copying is deleted.
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_enable_altscreen(screen_, alternate_screen ? 1 : 0);
    // The reset comes after the callbacks are set, so the property values it announces reach
    // on_termprop.
    vterm_screen_reset(screen_, 1);
  }
  ~VtermView() { vterm_free(vt_); }
  VtermView(const VtermView&) = delete;
  VtermView& operator=(const VtermView&) = delete;

  // The parser keeps its state between calls, so an escape sequence may be split over two feeds.
  void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // Column and row from 1.
  VTermScreenCell cell(int column, int row) const {
    VTermScreenCell c{};
    // VTermPos takes the row first and counts from 0: column 80, row 25 becomes {24, 79}.
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
    return c;
  }
  char32_t glyph(int column, int row) const {
    const auto c = cell(column, row);
    // A cell with nothing written in it holds 0 and reads as a space; of a cell with combining
    // marks only the base character is returned.
    return c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
  }
  ViewRgb fg(int column, int row) const { return rgb(cell(column, row).fg); }
  ViewRgb bg(int column, int row) const { return rgb(cell(column, row).bg); }
  bool blink(int column, int row) const { return cell(column, row).attrs.blink != 0; }
  // Every cell blank.
  bool blank() const {
    for (int row = 1; row <= rows_; ++row) {
      for (int column = 1; column <= columns_; ++column) {
        if (glyph(column, row) != U' ') return false;
      }
    }
    return true;
  }

  bool cursor_visible() const { return cursor_visible_; }
  bool on_alternate_screen() const { return alternate_; }
  int cursor_shape() const { return cursor_shape_; }
  int mouse_mode() const { return mouse_mode_; }
  // Column and row from 1.
  std::pair<int, int> cursor() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return {p.col + 1, p.row + 1};
  }

 private:
  ViewRgb rgb(VTermColor c) const {
    // The conversion overwrites its argument, hence the parameter by value; an indexed colour
    // comes back as its palette's RGB.
    vterm_screen_convert_color_to_rgb(screen_, &c);
    return {c.rgb.red, c.rgb.green, c.rgb.blue};
  }
  static int on_termprop(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<VtermView*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = val->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) self->cursor_shape_ = val->number;
    if (prop == VTERM_PROP_MOUSE) self->mouse_mode_ = val->number;
    if (prop == VTERM_PROP_ALTSCREEN) self->alternate_ = val->boolean != 0;
    return 1;
  }

  VTerm* vt_;
  int rows_;
  int columns_;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  bool cursor_visible_ = true;
  bool alternate_ = false;
  int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
  int mouse_mode_ = VTERM_PROP_MOUSE_NONE;
};

}  // namespace zolt::testing
