// Brings a terminal from one frame of the text screen to the next: changed
// cells only, in one string. Pure: it holds the last frame it drew.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/model/palette.h"
#include "platform/model/screen.h"
#include "platform/terminal/backend.h"
#include "platform/terminal/sgr_colour.h"
#include "platform/terminal/terminal_palette.h"

namespace zolt {

struct Frame {
  const Screen* screen = nullptr;
  const Palette* palette = nullptr;
  // Cell under the mouse pointer (column, row from 1), drawn with its
  // attribute XOR 77h; never part of the grid.
  std::optional<std::pair<int, int>> pointer;
  // No cursor is shown, whatever the screen's type (during a fade).
  bool cursor_hidden = false;
  // When it is drawn, in milliseconds of the monotonic clock: a size the
  // display reports is weighed against the time of the resize request.
  std::uint64_t now_ms = 0;
  // The last frame, left on the screen once the program has gone: on a
  // display too small for the grid it shows what of the grid fits, not the
  // request for a larger window.
  bool last = false;
};

class Renderer {
 public:
  explicit Renderer(ColorDepth depth);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // The bytes that bring the display from the last frame drawn to `frame`.
  // Empty when nothing changed. A display smaller than 80x25 gets a request
  // for a larger window instead, wrapped to its width (and the first time, a
  // resize request). The size drawn for is `reported` as SizeTrust believes it.
  std::string render(const Frame& frame, DisplaySize reported);

  // A key or a click came: the user has seen the display as it is, so the
  // size it reports from now on is believed (a window that was doubted and
  // then made 80x25 tells no new size).
  void user_acted();

  // The last frame drawn shows the request for a larger window.
  bool showing_request() const;

  // The next render draws every cell again (after a resize or a continue),
  // and sets the terminal's colour table again when it is used.
  void invalidate();

  // From the next render on, cells are drawn in the 16 indexed colours and
  // the terminal's table is set to the program's colours in `syntax`; kNone
  // goes back to the nearest colours of the colour depth. Draws everything again.
  void use_terminal_palette(PaletteSyntax syntax);

  // With `styles`, the cursor types shown are set as a block or an underline
  // (DECSCUSR); without (the default), the terminal's own cursor is shown for
  // both and its style never changed.
  void use_cursor_styles(bool styles);

  // What the terminal's 16 entries show, against which the nearest colours
  // are kept legible (xterm's own table until told). Draws everything again.
  void set_shown_colours(const TerminalColours& shown);

 private:
  ColorDepth depth_;
  PaletteSyntax syntax_ = PaletteSyntax::kNone;
  bool cursor_styles_ = false;
  // What the terminal shows: the last frame drawn, its colours and cursor. Owned.
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zolt
