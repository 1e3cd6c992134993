// The terminal view of the text screen.
//
// The renderer keeps what it last drew in each cell (code and the attribute
// shown, the pointer included) and writes only the cells that differ. Every
// cell is drawn again after invalidate(), when the colour table or the
// meaning of bit 7 changed, and when a display that was too small fits again.
// What the terminal's colours and cursor are between frames is not assumed:
// each frame starts with a full colour setting and an absolute move.
//
// Cells are drawn in one of two ways. By default each colour is the one of
// the colour depth nearest to its table entry's levels, kept legible against
// its background as the terminal shows them (legible_inks), and a change of
// the table draws every cell again. Where the terminal's own table can be set,
// each text colour is drawn as one of the 16 indexed colours and the frame
// begins by setting the entries that no longer show the table's levels: a
// change of the table is then a change of entries only.
#include "platform/terminal/renderer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/model/cp437.h"
#include "platform/terminal/enlarge_request.h"
#include "platform/terminal/size_trust.h"

namespace zolt {

namespace {

constexpr std::uint8_t kPointerXor = 0x77;
constexpr std::uint8_t kBlinkBit = 0x80;
constexpr int kForegroundMask = 0x0F;
constexpr int kBackgroundShift = 4;
constexpr int kBackgroundMask = 0x07;
constexpr int kBrightBackground = 8;
constexpr std::size_t kCellCount = static_cast<std::size_t>(kScreenColumns) * kScreenRows;

constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kBlinkingBlock = "\x1b[1 q";
constexpr std::string_view kBlinkingUnderline = "\x1b[3 q";
constexpr std::string_view kResizeRequest = "\x1b[8;25;80t";
constexpr std::string_view kPlainColours = "\x1b[0m";
constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
void append_number(std::string& out, int n) {
  out += std::to_string(n);
}

void append_move(std::string& out, int column, int row) {
  out += kCsi;
  append_number(out, row);
  out += ';';
  append_number(out, column);
  out += 'H';
}

// What a cell looks like on the terminal.
struct Style {
  Ink fg;
  Ink bg;
  bool blink = false;
  bool operator==(const Style&) const = default;
};

struct DrawnCell {
  std::uint8_t ch = 0;
  std::uint8_t attr = 0;
  bool operator==(const DrawnCell&) const = default;
};

struct CursorShown {
  int type = -1;
  int x = 0;
  int y = 0;
  bool operator==(const CursorShown&) const = default;
};

// What the renderer knows of the terminal between frames.
struct ViewState {
  std::array<DrawnCell, kCellCount> drawn{};
  bool valid = false;  // `drawn` is what the terminal shows
  const Palette* palette = nullptr;
  std::uint64_t palette_generation = 0;
  bool intense = false;
  CursorShown cursor{};
  bool resize_asked = false;
  SizeTrust trust;
  bool too_small_shown = false;
  DisplaySize too_small_size{};
  DisplaySize too_small_reported{};
  // The terminal's 16 entries as last set (when `palette_known`).
  TerminalColours terminal_palette{};
  bool palette_known = false;
  // What the 16 entries show where the program does not set them, and the
  // inks chosen for each pair of colours drawn so far (by their levels).
  TerminalColours shown = kXtermDefaultColours;
  std::unordered_map<std::uint64_t, InkPair> inks;
};

}  // namespace

struct Renderer::State : ViewState {};

namespace {

// Builds one frame's bytes: cells in row order, colours changed only as needed.
class FrameWriter {
 public:
  FrameWriter(std::string& out, ColorDepth depth) : out_(out), depth_(depth) {}

  void cell(int column, int row, const DrawnCell& c, const Style& s) {
    if (row != row_ || column != column_) append_move(out_, column, row);
    set_style(s);
    append_utf8(out_, cp437_glyph(c.ch));
    row_ = row;
    column_ = column + 1;
  }

  // Paints what lies right of and below the grid black: spaces written on
  // black, not an erase, whose colour some terminals take from their own
  // default (GNU screen erases in the outer terminal's background).
  void blank_outside(DisplaySize size) {
    set_style(Style{});
    if (size.columns > kScreenColumns) {
      const std::string right(static_cast<std::size_t>(size.columns - kScreenColumns), ' ');
      for (int row = 1; row <= kScreenRows; ++row) {
        append_move(out_, kScreenColumns + 1, row);
        out_ += right;
      }
    }
    const std::string line(static_cast<std::size_t>(size.columns), ' ');
    for (int row = kScreenRows + 1; row <= size.rows; ++row) {
      append_move(out_, 1, row);
      out_ += line;
    }
    row_ = 0;
  }

 private:
  void set_style(const Style& s) {
    if (known_ && s == style_) return;
    out_ += kCsi;
    bool first = true;
    const auto separate = [&] {
      if (!first) out_ += ';';
      first = false;
    };
    if (!known_ || s.blink != style_.blink) {
      separate();
      out_ += s.blink ? "5" : "25";
    }
    if (!known_ || s.fg != style_.fg) {
      separate();
      append_colour(out_, depth_, s.fg, false);
    }
    if (!known_ || s.bg != style_.bg) {
      separate();
      append_colour(out_, depth_, s.bg, true);
    }
    out_ += 'm';
    style_ = s;
    known_ = true;
  }

  std::string& out_;
  ColorDepth depth_;
  Style style_{};
  bool known_ = false;
  int row_ = 0;
  int column_ = 0;
};

constexpr int kChannelBits = 8;
// The pairs of colours whose inks are kept; a fade draws a few hundred.
constexpr std::size_t kMaxInkPairs = 4096;

std::uint64_t pair_key(const Rgb& fg, const Rgb& bg) {
  std::uint64_t key = 0;
  for (const int level : {fg.r, fg.g, fg.b, bg.r, bg.g, bg.b}) {
    key = (key << kChannelBits) | static_cast<std::uint64_t>(level);
  }
  return key;
}

// How the cells of one frame are coloured: indexed through the terminal's
// table, or in the nearest legible colours of the depth.
struct Colouring {
  ViewState& st;
  const Palette& palette;
  ColorDepth depth;
  bool indexed;

  InkPair inks(int fg, int bg) const {
    if (indexed) {
      return {Ink{Rgb{}, terminal_index_of_text_colour(fg)},
              Ink{Rgb{}, terminal_index_of_text_colour(bg)}};
    }
    const Rgb fg_rgb = text_colour_rgb(palette, fg);
    const Rgb bg_rgb = text_colour_rgb(palette, bg);
    const std::uint64_t key = pair_key(fg_rgb, bg_rgb);
    const auto found = st.inks.find(key);
    if (found != st.inks.end()) return found->second;
    if (st.inks.size() >= kMaxInkPairs) st.inks.clear();
    return st.inks.emplace(key, legible_inks(depth, fg_rgb, bg_rgb, st.shown)).first->second;
  }

  Style style_of(std::uint8_t attr, bool intense) const {
    int background = (attr >> kBackgroundShift) & kBackgroundMask;
    const bool bit7 = (attr & kBlinkBit) != 0;
    if (intense && bit7) background += kBrightBackground;
    const InkPair pair = inks(attr & kForegroundMask, background);
    return {pair.fg, pair.bg, bit7 && !intense};
  }
};

// The setting of the entries that changed since the last frame, noted as set.
std::string update_terminal_palette(ViewState& st, const Palette& palette, PaletteSyntax syntax) {
  if (syntax == PaletteSyntax::kNone) return {};
  const TerminalColours wanted = terminal_colours_of(palette);
  std::string out = palette_setting(syntax, wanted, st.terminal_palette, st.palette_known);
  st.terminal_palette = wanted;
  st.palette_known = true;
  return out;
}

bool fits(DisplaySize size) {
  return size.columns >= kScreenColumns && size.rows >= kScreenRows;
}

// Without `styles` the terminal's own cursor serves every shown type: its
// style is never changed.
void append_cursor_shape(std::string& out, int type, bool styles) {
  if (type == kCursorHidden) {
    out += kHideCursor;
  } else if (styles) {
    out += type == kCursorSolid ? kBlinkingBlock : kBlinkingUnderline;
  }
}

void append_cursor_shown(std::string& out, const CursorShown& c) {
  append_move(out, c.x, c.y);
  out += kShowCursor;
}

// The rows at the top of the display that the window may not show: where
// the display reports more rows than are believed (a window that did not
// grow keeps the newest rows in view), the notice goes below them.
int rows_out_of_view(DisplaySize believed, DisplaySize reported) {
  return std::max(0, reported.rows - believed.rows);
}

// A display too small for the grid: asked once to resize, and shown the
// request for a larger window (again when its size, or the size reported,
// changes), where the window shows it.
std::string render_too_small(ViewState& st, DisplaySize size, DisplaySize reported,
                             std::uint64_t now_ms) {
  std::string out;
  if (!st.resize_asked) {
    out += kResizeRequest;
    st.resize_asked = true;
    st.trust.requested(now_ms);
  }
  const auto same_cells = [](DisplaySize a, DisplaySize b) {
    return a.columns == b.columns && a.rows == b.rows;
  };
  if (!st.too_small_shown || !same_cells(st.too_small_size, size) ||
      !same_cells(st.too_small_reported, reported)) {
    out += kPlainColours;
    out += kClearScreen;
    int row = 1 + rows_out_of_view(size, reported);
    for (std::string_view line : enlarge_request_lines(size)) {
      append_move(out, 1, row++);
      out += line;
    }
    st.too_small_shown = true;
    st.too_small_size = size;
    st.too_small_reported = reported;
  }
  st.valid = false;  // everything is drawn again once it fits
  return out;
}

// With the terminal's table in use, a change of the colour table changes
// entries, not cells.
bool needs_full_redraw(const ViewState& st, const Frame& frame, bool indexed) {
  const bool table_changed =
      st.palette != frame.palette || st.palette_generation != frame.palette->generation();
  return !st.valid || (table_changed && !indexed) || st.intense != frame.screen->intense();
}

// The cells that differ from what was drawn (all when `full`), noted as drawn.
// Only the cells within `shown` (the whole grid, or the part of it that a
// smaller display holds) are drawn.
std::string draw_cells(ViewState& st, const Frame& frame, bool full, ColorDepth depth, bool indexed,
                       DisplaySize shown) {
  const Screen& screen = *frame.screen;
  const Colouring colouring{st, *frame.palette, depth, indexed};
  std::string cells;
  FrameWriter writer(cells, depth);
  const int last_row = std::min(shown.rows, kScreenRows);
  const int last_column = std::min(shown.columns, kScreenColumns);
  for (int row = 1; row <= last_row; ++row) {
    for (int column = 1; column <= last_column; ++column) {
      DrawnCell c{screen.at(column, row).ch, screen.at(column, row).attr};
      if (frame.pointer && frame.pointer->first == column && frame.pointer->second == row) {
        c.attr ^= kPointerXor;
      }
      DrawnCell& drawn =
          st.drawn[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1)];
      if (!full && drawn == c) continue;
      writer.cell(column, row, c, colouring.style_of(c.attr, screen.intense()));
      drawn = c;
    }
  }
  return cells;
}

// `cells` framed by the cursor's handling: hidden while they are drawn, then
// its shape and place when they changed. Even hidden, the terminal's cursor is
// left at the console cursor: a signal's restore shows it there without
// knowing where that is.
std::string with_cursor(const ViewState& st, const std::string& cells, const CursorShown& cursor,
                        bool full, bool styles) {
  std::string out;
  const bool hide_while_drawing = !cells.empty() && (full || st.cursor.type != kCursorHidden);
  if (hide_while_drawing) out += kHideCursor;
  out += cells;
  const bool shape_changed = full || cursor.type != st.cursor.type;
  const bool moved = !cells.empty() || cursor.x != st.cursor.x || cursor.y != st.cursor.y;
  if (cursor.type == kCursorHidden) {
    if (shape_changed && !hide_while_drawing) out += kHideCursor;
    if (full || moved) append_move(out, cursor.x, cursor.y);
  } else {
    if (shape_changed) append_cursor_shape(out, cursor.type, styles);
    if (shape_changed || moved) append_cursor_shown(out, cursor);
  }
  return out;
}

}  // namespace

Renderer::Renderer(ColorDepth depth) : depth_(depth), state_(std::make_unique<State>()) {}

Renderer::~Renderer() = default;

void Renderer::invalidate() {
  state_->valid = false;
  state_->palette_known = false;
}

void Renderer::use_terminal_palette(PaletteSyntax syntax) {
  syntax_ = syntax;
  invalidate();
}

void Renderer::use_cursor_styles(bool styles) {
  cursor_styles_ = styles;
  state_->cursor.type = -1;  // the next frame sets the shape
}

void Renderer::set_shown_colours(const TerminalColours& shown) {
  state_->shown = shown;
  state_->inks.clear();
  invalidate();
}

std::string Renderer::render(const Frame& frame, DisplaySize reported) {
  ViewState& st = *state_;
  const DisplaySize size = st.trust.believed(reported, frame.now_ms);
  std::string out = update_terminal_palette(st, *frame.palette, syntax_);
  const bool stepped = !out.empty();
  const bool small = !fits(size);
  if (small && !frame.last) return out + render_too_small(st, size, reported, frame.now_ms);
  if (small) {
    // The last frame stays once the program has gone: what of the grid the
    // display holds, not the request, from a cleared display.
    out += kPlainColours;
    out += kClearScreen;
    st.valid = false;
  }
  st.too_small_shown = false;

  const bool indexed = syntax_ != PaletteSyntax::kNone;
  const bool full = needs_full_redraw(st, frame, indexed);
  std::string cells = draw_cells(st, frame, full, depth_, indexed, size);
  if (full && (size.columns > kScreenColumns || size.rows > kScreenRows)) {
    FrameWriter(cells, depth_).blank_outside(size);
  }
  const Screen& screen = *frame.screen;
  const int cursor_type = frame.cursor_hidden ? kCursorHidden : screen.cursor_type();
  const CursorShown cursor{cursor_type, std::min(screen.cursor_x(), size.columns),
                           std::min(screen.cursor_y(), size.rows)};
  std::string drawn = with_cursor(st, cells, cursor, full, cursor_styles_);
  // Some terminals (xterm) show a change of their table only once more
  // output follows: a move of the cursor to where it stands.
  if (stepped && drawn.empty()) append_move(drawn, cursor.x, cursor.y);
  out += drawn;

  st.valid = !small;
  st.palette = frame.palette;
  st.palette_generation = frame.palette->generation();
  st.intense = screen.intense();
  st.cursor = cursor;
  return out;
}

void Renderer::user_acted() {
  state_->trust.user_acted();
}

bool Renderer::showing_request() const {
  return state_->too_small_shown;
}

}  // namespace zolt
