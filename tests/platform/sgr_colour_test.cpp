// The colours drawn where the terminal's table is not set: the nearest of
// the depth, kept legible against the background as the terminal shows them.
#include "platform/terminal/sgr_colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/model/palette.h"
#include "platform/terminal/terminal_palette.h"

namespace zolt {
namespace {

// rxvt-unicode's own table: a second usual one, unlike xterm's in 4, 7, 8 and 12.
// clang-format off
constexpr TerminalColours kRxvtColours = {{
    {0, 0, 0},    {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
    {0, 0, 205},  {205, 0, 205}, {0, 205, 205}, {250, 235, 215},
    {64, 64, 64}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},  {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
}};
// clang-format on

// xterm's 256 colours from 16 on, as the 256-colour drawing assumes them.
Rgb cube_colour(int index) {
  // Holds for indexes 16 to 255; a lower one would make i negative. From 232 on come the greys, 8
  // to 238 in steps of 10. Below that, i is a base-6 number of red, green and blue: 130 gives i =
  // 114, digits 3, 1, 0, so {175, 95, 0}.
  if (index >= 232) {
    const int v = 8 + 10 * (index - 232);
    return {v, v, v};
  }
  constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  const int i = index - 16;
  return {kLevels[i / 36], kLevels[i / 6 % 6], kLevels[i % 6]};
}

// The first 16 indexes depend on the terminal's table, the rest are fixed. The index must not be
// negative, as the cast would turn it into a huge subscript; the caller asserts this first.
Rgb shown_of(const Ink& ink, const TerminalColours& table) {
  return ink.index < 16 ? table[static_cast<std::size_t>(ink.index)] : cube_colour(ink.index);
}

TEST(SgrColour, TheVgaPairsBelowThreeToOne) {
  const Palette vga;
  const struct {
    const char* name;
    int fg;
    int bg;
    double ratio;
  } cases[] = {{"yellow on green", 14, 2, 2.92},
               {">Ok<: light green on green", 10, 2, 2.34},
               {"red on light blue", 4, 9, 1.52},
               {"white on black", 15, 0, 21.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Rgb fg = text_colour_rgb(vga, c.fg);
    const Rgb bg = text_colour_rgb(vga, c.bg);
    EXPECT_NEAR(contrast_ratio(fg, bg), c.ratio, 0.005);
    EXPECT_NEAR(contrast_ratio(bg, fg), c.ratio, 0.005);
    // The floor is 3, or 0.8 of the pair's own ratio where that is less, so a pair that is faint
    // by design need not become stronger. Red on light blue needs 0.8 x 1.52 = 1.216, while white
    // on black is capped at 3.
    EXPECT_NEAR(legible_floor(fg, bg), std::min(3.0, 0.8 * c.ratio), 0.005);
  }
}

// Every pair of the 16 text colours on every background, on two usual
// tables: the pair as shown reaches the floor; in 16 colours the background
// keeps its hue always, the text wherever its own hue reaches the floor.
TEST(SgrColour, EveryPairReachesItsFloorAndKeepsItsHueWhereItCan) {
  const Palette vga;
  const struct {
    const char* name;
    TerminalColours table;
  } tables[] = {{"xterm", kXtermDefaultColours}, {"rxvt", kRxvtColours}};
  // Counts the pairs whose own hue misses the floor. If it stayed at 0, the branch that allows
  // another text colour would never have been reached.
  int moved = 0;
  for (const auto& t : tables) {
    for (const ColorDepth depth : {ColorDepth::kAnsi16, ColorDepth::kXterm256}) {
      for (int bg = 0; bg < 16; ++bg) {
        for (int fg = 0; fg < 16; ++fg) {
          SCOPED_TRACE(::testing::Message() << t.name << " depth " << static_cast<int>(depth)
                                            << " colour " << fg << " on " << bg);
          const Rgb f = text_colour_rgb(vga, fg);
          const Rgb b = text_colour_rgb(vga, bg);
          const InkPair inks = legible_inks(depth, f, b, t.table);
          ASSERT_GE(inks.fg.index, 0);
          ASSERT_GE(inks.bg.index, 0);
          // Measured on the colours the terminal shows, while the floor comes from the VGA colours
          // asked for; the two tables can give the same index different ratios.
          const double shown =
              contrast_ratio(shown_of(inks.fg, t.table), shown_of(inks.bg, t.table));
          // The small margin absorbs floating-point rounding when a pair sits exactly on its
          // floor.
          EXPECT_GE(shown, legible_floor(f, b) - 1e-9);
          if (depth != ColorDepth::kAnsi16) continue;
          // Text colours and terminal indexes are numbered differently: text colour 4, red, is
          // index 1, and 14, yellow, is index 11.
          const int own_fg = terminal_index_of_text_colour(fg);
          const int own_bg = terminal_index_of_text_colour(bg);
          EXPECT_EQ(inks.bg.index, own_bg);
          const double own = contrast_ratio(t.table[static_cast<std::size_t>(own_fg)],
                                            t.table[static_cast<std::size_t>(own_bg)]);
          if (own >= legible_floor(f, b)) {
            EXPECT_EQ(inks.fg.index, own_fg) << "a hue moved that passed";
          } else {
            ++moved;
          }
        }
      }
    }
  }
  EXPECT_GT(moved, 0) << "no pair needed moving: the tables test nothing";
}

// On xterm's table yellow on olive has a ratio of about 1.59 against a floor of 3, and red on
// olive about 3.4, so the text turns red. Light green on green has about 1.57 against 1.87, and
// yellow reaches about 2.0. The last two pairs exceed 3 already and keep their yellow.
TEST(SgrColour, TheScreensUnreadablePairsOnXtermsTable) {
  const Palette vga;
  const struct {
    const char* name;
    int fg;
    int bg;
    int fg_index;
  } cases[] = {
      {"bars: yellow on brown, to red on olive", 14, 6, 1},
      {">Ok<: light green on green, to yellow", 10, 2, 11},
      {"farewell: yellow on red, kept", 14, 4, 11},
      {"menu label: yellow on magenta, kept", 14, 5, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const InkPair inks = legible_inks(ColorDepth::kAnsi16, text_colour_rgb(vga, c.fg),
                                      text_colour_rgb(vga, c.bg), kXtermDefaultColours);
    EXPECT_EQ(inks.fg.index, c.fg_index);
    EXPECT_EQ(inks.bg.index, terminal_index_of_text_colour(c.bg));
  }
}

TEST(SgrColour, TwentyFourBitDrawsTheColoursAsTheyAre) {
  const Rgb fg{85, 255, 85};
  const Rgb bg{0, 170, 0};
  const InkPair inks = legible_inks(ColorDepth::kTrueColor, fg, bg, kXtermDefaultColours);
  // The inner parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(inks, (InkPair{Ink{fg}, Ink{bg}}));
  std::string out;
  append_colour(out, ColorDepth::kTrueColor, inks.fg, false);
  EXPECT_EQ(out, "38;2;85;255;85");
  out.clear();
  // The last argument picks background (48) over text (38). At this depth the index is written and
  // the Rgb beside it is not.
  append_colour(out, ColorDepth::kXterm256, Ink{Rgb{}, 130}, true);
  EXPECT_EQ(out, "48;5;130");
}

// Each channel has one to four hex digits and is scaled by the largest value of its width: f/8/0
// gives 8 x 255 / 15 = 136, and 888 gives 2184 x 255 / 4095 = 136 too. Five digits, an empty
// channel, or more or fewer than three channels give nullopt.
TEST(TerminalPaletteAnswers, ReportedColoursAreReadInAnyWidth) {
  const struct {
    const char* value;
    std::optional<Rgb> rgb;
  } cases[] = {
      {"rgb:cdcd/0000/0000", Rgb{205, 0, 0}},
      {"rgb:aa/55/00", Rgb{170, 85, 0}},
      {"rgb:f/8/0", Rgb{255, 136, 0}},
      {"rgb:FFF/000/888", Rgb{255, 0, 136}},
      {"rgb:12345/0/0", std::nullopt},
      {"rgb:zz/00/00", std::nullopt},
      {"rgb:00/00", std::nullopt},
      {"rgb:00/00/00/00", std::nullopt},
      {"rgb://00/00", std::nullopt},
      {"#ff0000", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parse_reported_colour(c.value), c.rgb);
  }
  ReportedColours reported{};
  reported[1] = "rgb:0000/0000/eeee";
  reported[9] = "not a colour";
  const TerminalColours shown = shown_colours(reported);
  // eeee scales to 238, which shows that the reported value replaced the default in this entry
  // alone.
  EXPECT_EQ(shown[1], (Rgb{0, 0, 238}));
  EXPECT_EQ(shown[9], kXtermDefaultColours[9]) << "an entry not read keeps xterm's";
  EXPECT_EQ(shown[2], kXtermDefaultColours[2]);
}

TEST(TerminalPaletteAnswers, TheTableTookWhenBothEntriesReadBackAsSet) {
  // Just entries 6 and 14 are filled in, here and in the answers, so the verdict has to rest on
  // these two.
  TerminalColours set{};
  set[6] = {0, 170, 170};
  set[14] = {85, 255, 255};
  const struct {
    const char* name;
    const char* six;
    const char* fourteen;
    bool took;
  } cases[] = {
      {"as set, 16 bits", "rgb:0000/aaaa/aaaa", "rgb:5555/ffff/ffff", true},
      {"as set, 8 bits", "rgb:00/aa/aa", "rgb:55/ff/ff", true},
      {"one off by a little", "rgb:0101/a9a9/aaaa", "rgb:5555/ffff/ffff", true},
      {"as before", "rgb:0000/cdcd/cdcd", "rgb:0000/ffff/ffff", false},
      {"one as before", "rgb:0000/aaaa/aaaa", "rgb:0000/ffff/ffff", false},
      {"one not answered", "rgb:0000/aaaa/aaaa", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReportedColours back{};
    back[6] = c.six;
    back[14] = c.fourteen;
    // Both entries must match, with room for rounding: 0101 and a9a9 read as 1 and 169, each one
    // off from 0 and 170, and still pass. The old cdcd reads as 205, 35 away, and fails, as does
    // an empty answer.
    EXPECT_EQ(palette_took(set, back), c.took);
  }
}

}  // namespace
}  // namespace zolt
