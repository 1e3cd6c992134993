// Colours as SGR parameters.
#include "platform/terminal/sgr_colour.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <vector>

namespace zolt {

namespace {

constexpr int kMaxLevel = 63;
constexpr int kMaxByte = 255;

void append_number(std::string& out, int n) {
  out += std::to_string(n);
}

// A colour level 0-63 on the 0-255 scale, rounded: 21 -> 85, 42 -> 170, 63 -> 255.
int level_to_byte(int level) {
  // Adding half the divisor, 31, before the integer division rounds a level of 0 or more to the
  // nearest byte: 32 gives 8191 / 63 = 130, where plain truncation would give 129.
  return (level * kMaxByte + kMaxLevel / 2) / kMaxLevel;
}

// The square of the distance is enough, since callers only compare results; for 0-255 levels it
// stays at or below 195075, well inside an int.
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

// Takes 16-255 only: a lower index makes `i` negative and reads outside kCubeLevels. Red is the
// most significant base-6 digit of the cube: 208 gives i = 192, digits 5, 2, 0, so (255, 135, 0).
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

// Entries 0-15 are left out because terminals let users change them. On a tie the lower index
// stays. (170, 85, 0) gives 130, which shows (175, 95, 0).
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

// Judged on the fixed VGA values, not on what the terminal shows; a tie keeps the lower index.
// Grey 128 gives 7, as 170 is 42 away per channel and 85 is 43.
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

// The first 16 use the short SGR codes: index 12 is 94 as foreground and 104 as background.
void append_indexed(std::string& out, int index, bool background) {
  if (index >= kTerminalColours) {
    out += background ? "48;5;" : "38;5;";
    append_number(out, index);
    return;
  }
  const int base = index < kAnsiBright ? kSgrForeground : kSgrBrightForeground;
  append_number(out, base + index % kAnsiBright + (background ? kSgrBackgroundOffset : 0));
}

// WCAG: the relative luminance of an sRGB colour.
double channel_light(int level) {
  // Levels up to 10 fall on the straight part of the curve, 11 and above on the power part.
  constexpr double kKnee = 0.04045;
  constexpr double kLinearSlope = 12.92;
  constexpr double kOffset = 0.055;
  constexpr double kGamma = 2.4;
  const double c = level / static_cast<double>(kMaxByte);
  return c <= kKnee ? c / kLinearSlope : std::pow((c + kOffset) / (1 + kOffset), kGamma);
}

// The weights add up to 1, so black gives 0 and white 1.
double luminance(const Rgb& c) {
  constexpr double kRed = 0.2126;
  constexpr double kGreen = 0.7152;
  constexpr double kBlue = 0.0722;
  return kRed * channel_light(c.r) + kGreen * channel_light(c.g) + kBlue * channel_light(c.b);
}

constexpr double kContrastCeiling = 3.0;
constexpr double kContrastShare = 0.8;
constexpr int kIndexedColours = 256;

// The colours a foreground may take in the depth: index and what it shows.
struct Candidate {
  int index;
  // What contrast and distance are measured on; only `index` reaches the terminal.
  Rgb shown;
};

// Never empty, which legible_inks relies on when it dereferences its choice. True colour must not
// come here: it would be treated as 16 colours.
std::vector<Candidate> candidates(ColorDepth depth, const TerminalColours& shown) {
  std::vector<Candidate> all;
  if (depth == ColorDepth::kXterm256) {
    for (int i = kCubeFirst; i < kIndexedColours; ++i) all.push_back({i, xterm_colour(i)});
  } else {
    for (int i = 0; i < kTerminalColours; ++i)
      all.push_back({i, shown[static_cast<std::size_t>(i)]});
  }
  return all;
}

// The nearest colour of the depth, by the values it stands for.
Candidate nearest(ColorDepth depth, const Rgb& c, const TerminalColours& shown) {
  if (depth == ColorDepth::kXterm256) {
    const int i = nearest_xterm(c);
    return {i, xterm_colour(i)};
  }
  // The index is picked by the VGA values, but the colour returned is the terminal's own, so
  // contrast is judged on what is seen.
  const int i = nearest_ansi(c);
  return {i, shown[static_cast<std::size_t>(i)]};
}

}  // namespace

double contrast_ratio(const Rgb& a, const Rgb& b) {
  // Keeps the divisor above zero for black; white on black gives 1.05 / 0.05 = 21.
  constexpr double kFlare = 0.05;
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + kFlare) / (std::min(la, lb) + kFlare);
}

double legible_floor(const Rgb& fg, const Rgb& bg) {
  // Black on white (21) is held to 3, a faint pair of ratio 2 only to 1.6, so text meant to be dim
  // may stay dim.
  return std::min(kContrastCeiling, kContrastShare * contrast_ratio(fg, bg));
}

InkPair legible_inks(ColorDepth depth, const Rgb& fg, const Rgb& bg, const TerminalColours& shown) {
  if (depth == ColorDepth::kTrueColor) return {Ink{fg}, Ink{bg}};
  // The background is settled first and never adjusted; only the foreground moves to gain
  // contrast.
  const Candidate back = nearest(depth, bg, shown);
  Candidate front = nearest(depth, fg, shown);
  const double floor = legible_floor(fg, bg);
  // Two colours can land on one entry: in 16 colours, grey 128 on grey 160 both become 7, contrast
  // 1 against a floor of about 1.2. If `shown` holds the VGA values, the text then moves to 8.
  if (contrast_ratio(front.shown, back.shown) < floor) {
    // The nearest that passes; where none does, the one of most contrast.
    const Candidate* best = nullptr;
    bool best_passes = false;
    const std::vector<Candidate> all = candidates(depth, shown);
    for (const Candidate& c : all) {
      const double ratio = contrast_ratio(c.shown, back.shown);
      const bool passes = ratio >= floor;
      if (best != nullptr) {
        // A colour that reaches the floor is never displaced by one that does not; the reverse
        // case passes both tests and replaces the best.
        if (best_passes && !passes) continue;
        if (best_passes == passes && (passes ? distance(c.shown, fg) >= distance(best->shown, fg)
                                             : ratio <= contrast_ratio(best->shown, back.shown))) {
          continue;
        }
      }
      best = &c;
      best_passes = passes;
    }
    // Copied here because `best` points into `all`, which ends with this block.
    front = *best;
  }
  // The levels stay zero so that inks of the same index compare equal, and the renderer repeats no
  // colour setting.
  return {Ink{Rgb{}, front.index}, Ink{Rgb{}, back.index}};
}

Rgb text_colour_rgb(const Palette& palette, int colour) {
  // The table is not indexed by text colour directly, so the entry is looked up first.
  const RGB_color_typ e = palette.get(Palette::entry_of_text_colour(colour));
  return {level_to_byte(e.red), level_to_byte(e.green), level_to_byte(e.blue)};
}

// Slots follow the terminal's colour order, not the text colour's. The renderer picks its indexed
// inks through the same mapping, so both must change together.
TerminalColours terminal_colours_of(const Palette& palette) {
  TerminalColours wanted{};
  for (int colour = 0; colour < kTerminalColours; ++colour) {
    wanted[static_cast<std::size_t>(terminal_index_of_text_colour(colour))] =
        text_colour_rgb(palette, colour);
  }
  return wanted;
}

ColorDepth detect_color_depth(const Backend& env) {
  const std::string colorterm = env.environment("COLORTERM");
  const std::string term = env.environment("TERM");
  constexpr std::string_view kDirect = "-direct";
  // Tested before TERM's 256color, so a TERM of xterm-256color with COLORTERM=truecolor still
  // gives 24-bit.
  if (colorterm == "truecolor" || colorterm == "24bit" || !env.environment("TMUX").empty() ||
      std::string_view(term).ends_with(kDirect)) {
    return ColorDepth::kTrueColor;
  }
  if (term.find("256color") != std::string::npos) return ColorDepth::kXterm256;
  return ColorDepth::kAnsi16;
}

// The SGR parameters that set a foreground (or background) colour.
void append_colour(std::string& out, ColorDepth depth, const Ink& ink, bool background) {
  // A set index wins over the depth, so indexed cells are drawn through the terminal's table even
  // in true colour. The caller writes any ';' between parameters.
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
      // Reached for inks given as levels, such as the black around the grid, which becomes 16
      // here.
      append_number(out, nearest_xterm(c));
      return;
    case ColorDepth::kAnsi16:
      append_indexed(out, nearest_ansi(c), background);
      return;
  }
}

}  // namespace zolt
