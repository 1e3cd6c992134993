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

// A colour as drawn: one of the 16 indexed colours when `index` is set,
// else the levels `rgb` in the colour depth.
struct Ink {
  Rgb rgb;
  int index = -1;
  bool operator==(const Ink&) const = default;
};

// Appends the SGR parameters that set `ink` as the foreground (or background).
void append_colour(std::string& out, ColorDepth depth, const Ink& ink, bool background);

}  // namespace zolt
