// Colours as SGR parameters: the colour depth of the terminal, the levels a
// text colour shows through the colour table, and the parameters that draw
// them, either as the nearest colour of the depth or as one of the 16
// indexed colours.
#pragma once

#include <string>

#include "platform/model/palette.h"
#include "platform/terminal/backend.h"
#include "platform/terminal/terminal_palette.h"

namespace zolt {

enum class ColorDepth { kAnsi16, kXterm256, kTrueColor };

// 24-bit when COLORTERM is truecolor/24bit, or TMUX is set, or TERM ends in
// -direct; 256 colours when TERM contains 256color; else 16.
ColorDepth detect_color_depth(const Backend& env);

// The 0-255 levels that text colour 0-15 shows through the colour table.
Rgb text_colour_rgb(const Palette& palette, int colour);

// What the terminal's 16 entries must show for its indexed colours to show
// the colour table: each the levels of the entry its text colour is shown through.
TerminalColours terminal_colours_of(const Palette& palette);

// A colour as drawn: one of the terminal's indexed colours when `index` is
// set (0-15 the 16 colours, 16-255 xterm's cube and greys), else the levels
// `rgb` in the colour depth.
struct Ink {
  Rgb rgb;
  int index = -1;
  bool operator==(const Ink&) const = default;
};

// Appends the SGR parameters that set `ink` as the foreground (or background).
void append_colour(std::string& out, ColorDepth depth, const Ink& ink, bool background);

// The WCAG contrast ratio of two colours, from 1 (the same) to 21.
double contrast_ratio(const Rgb& a, const Rgb& b);

// The least contrast a pair drawn in the nearest colours keeps: at most 3,
// and never below 0.8 of what the same pair shows in `fg` and `bg`.
double legible_floor(const Rgb& fg, const Rgb& bg);

struct InkPair {
  Ink fg;
  Ink bg;
  bool operator==(const InkPair&) const = default;
};

// How the colours `fg` on `bg` are drawn in the colour depth. 24-bit: as they
// are. Otherwise each becomes the nearest colour of the depth (judged on the
// VGA's values of the 16, so each keeps its hue), unless the pair as the
// terminal shows it (its 16 entries in `shown`) falls below legible_floor():
// then the foreground is the colour nearest to `fg` that reaches the floor.
InkPair legible_inks(ColorDepth depth, const Rgb& fg, const Rgb& bg, const TerminalColours& shown);

}  // namespace zolt
