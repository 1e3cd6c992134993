// Colours as SGR parameters.
#include "platform/terminal/sgr_colour.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace zolt {

namespace {

constexpr int kMaxLevel = 63;
constexpr int kMaxByte = 255;

void append_number(std::string& out, int n) {
  out += std::to_string(n);
}

// A colour level 0-63 on the 0-255 scale, rounded: 21 -> 85, 42 -> 170, 63 -> 255.
int level_to_byte(int level) {
  return (level * kMaxByte + kMaxLevel / 2) / kMaxLevel;
}

int distance(const Rgb& a, const Rgb& b) {
  const int dr = a.r - b.r;
  const int dg = a.g - b.g;
  const int db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// The xterm 256-colour table from 16 on: a 6x6x6 cube, then 24 greys.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};
constexpr int kCubeFirst = 16;
constexpr int kCubeSide = 6;
constexpr int kGreyFirst = 232;
constexpr int kGreyCount = 24;
constexpr int kGreyBase = 8;
constexpr int kGreyStep = 10;

Rgb xterm_colour(int index) {
  if (index >= kGreyFirst) {
    const int v = kGreyBase + kGreyStep * (index - kGreyFirst);
    return {v, v, v};
  }
  const int i = index - kCubeFirst;
  return {kCubeLevels[static_cast<std::size_t>(i / (kCubeSide * kCubeSide))],
          kCubeLevels[static_cast<std::size_t>(i / kCubeSide % kCubeSide)],
          kCubeLevels[static_cast<std::size_t>(i % kCubeSide)]};
}

int nearest_xterm(const Rgb& c) {
  int best = kCubeFirst;
  for (int i = kCubeFirst; i < kGreyFirst + kGreyCount; ++i) {
    if (distance(c, xterm_colour(i)) < distance(c, xterm_colour(best))) best = i;
  }
  return best;
}

// The 16 ANSI colours in their SGR order, with the usual VGA values.
// clang-format off
constexpr std::array<Rgb, 16> kAnsiColours = {{
    {0, 0, 0},    {170, 0, 0},   {0, 170, 0},   {170, 85, 0},
    {0, 0, 170},  {170, 0, 170}, {0, 170, 170}, {170, 170, 170},
    {85, 85, 85}, {255, 85, 85}, {85, 255, 85}, {255, 255, 85},
    {85, 85, 255}, {255, 85, 255}, {85, 255, 255}, {255, 255, 255},
}};
// clang-format on
constexpr int kAnsiBright = 8;
constexpr int kSgrForeground = 30;
constexpr int kSgrBrightForeground = 90;
constexpr int kSgrBackgroundOffset = 10;

int nearest_ansi(const Rgb& c) {
  int best = 0;
  for (int i = 1; i < static_cast<int>(kAnsiColours.size()); ++i) {
    if (distance(c, kAnsiColours[static_cast<std::size_t>(i)]) <
        distance(c, kAnsiColours[static_cast<std::size_t>(best)])) {
      best = i;
    }
  }
  return best;
}

void append_indexed(std::string& out, int index, bool background) {
  const int base = index < kAnsiBright ? kSgrForeground : kSgrBrightForeground;
  append_number(out, base + index % kAnsiBright + (background ? kSgrBackgroundOffset : 0));
}

}  // namespace

Rgb text_colour_rgb(const Palette& palette, int colour) {
  const RGB_color_typ e = palette.get(Palette::entry_of_text_colour(colour));
  return {level_to_byte(e.red), level_to_byte(e.green), level_to_byte(e.blue)};
}

ColorDepth detect_color_depth(const Backend& env) {
  const std::string colorterm = env.environment("COLORTERM");
  const std::string term = env.environment("TERM");
  constexpr std::string_view kDirect = "-direct";
  if (colorterm == "truecolor" || colorterm == "24bit" || !env.environment("TMUX").empty() ||
      std::string_view(term).ends_with(kDirect)) {
    return ColorDepth::kTrueColor;
  }
  if (term.find("256color") != std::string::npos) return ColorDepth::kXterm256;
  return ColorDepth::kAnsi16;
}

// The SGR parameters that set a foreground (or background) colour.
void append_colour(std::string& out, ColorDepth depth, const Ink& ink, bool background) {
  if (ink.index >= 0) {
    append_indexed(out, ink.index, background);
    return;
  }
  const Rgb& c = ink.rgb;
  switch (depth) {
    case ColorDepth::kTrueColor:
      out += background ? "48;2;" : "38;2;";
      append_number(out, c.r);
      out += ';';
      append_number(out, c.g);
      out += ';';
      append_number(out, c.b);
      return;
    case ColorDepth::kXterm256:
      out += background ? "48;5;" : "38;5;";
      append_number(out, nearest_xterm(c));
      return;
    case ColorDepth::kAnsi16:
      append_indexed(out, nearest_ansi(c), background);
      return;
  }
}

}  // namespace zolt
