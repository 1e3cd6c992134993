// The view's bytes fed to a terminal emulator and read back: glyphs, colours
// through the colour table, bit 7, the cursor, the pointer, changed cells
// only, and displays of another size.
#include "platform/terminal/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/model/cp437.h"
#include "platform/pc/video.h"
#include "support/test_devices.h"
#include "support/vterm_view.h"

namespace zolt {
namespace {

using testing::ViewRgb;
using testing::VtermView;

// Exactly the size of the grid. Smaller displays get a notice instead of the cells, larger ones
// get black cells around them.
constexpr DisplaySize kFull{kScreenColumns, kScreenRows};
constexpr ViewRgb kBlack{0, 0, 0};
// The view's colours have 8 bits a part, the colour table's 6: a level turns into (level * 255 +
// 31) / 63, so 63 gives 255, 42 gives 170 and 21 gives 85. Brown, (42,21,0) in the table, is
// therefore (170,85,0) here.
constexpr ViewRgb kYellow{255, 255, 85};
constexpr ViewRgb kBlue{0, 0, 170};
constexpr ViewRgb kBrown{170, 85, 0};
constexpr ViewRgb kRed{170, 0, 0};
constexpr ViewRgb kDarkGrey{85, 85, 85};
constexpr ViewRgb kLightGrey{170, 170, 170};

// Takes CP437 bytes, one per cell, so text beyond ASCII has to be converted with _cp first.
// Columns and rows count from 1, and nothing here wraps, so the text must fit between `column` and
// the end of its row.
void put_text(Screen& s, int column, int row, std::string_view cp437, std::uint8_t attr) {
  for (char c : cp437) s.at(column++, row) = Cell{static_cast<std::uint8_t>(c), attr};
}

// A screen, its colour table and a renderer whose output goes to an emulator.
struct ViewFixture : ::testing::Test {
  Screen screen;
  Palette palette;
  // One renderer serves a whole test, because it remembers what it last drew and sends only the
  // difference. A test that needs a frame from scratch makes its own.
  Renderer renderer{ColorDepth::kTrueColor};
  VtermView view;
  // Empty means that no pointer is drawn.
  std::optional<std::pair<int, int>> pointer;

  // Feeds the view with the very bytes it returns, so a test can check the picture, the bytes or
  // both. The renderer assumes that its output arrived: a frame rendered but not fed would leave
  // the view behind it.
  std::string draw(DisplaySize size = kFull) {
    std::string bytes = renderer.render(Frame{&screen, &palette, pointer}, size);
    view.feed(bytes);
    return bytes;
  }
};

using RendererTest = ViewFixture;

TEST_F(RendererTest, ShowsTheGlyphsOfVideoMemory) {
  put_text(screen, 1, 1, "░▒■─┌é à ç Ü"_cp.view(), 0x07);
  // Codes 01h, 00h and 7Fh are control characters to a terminal. They must arrive as the glyphs
  // the PC shows for them, with 00h as a blank.
  screen.at(1, 2) = Cell{0x01, 0x07};
  screen.at(2, 2) = Cell{0x00, 0x07};
  screen.at(3, 2) = Cell{0x7F, 0x07};
  draw();
  // One char32_t per glyph, so index i belongs to column i + 1. In UTF-8 the accented letters and
  // the line characters would take several units each.
  const std::u32string expected = U"░▒■─┌é à ç Ü";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(view.glyph(static_cast<int>(i) + 1, 1), expected[i]) << "column " << i + 1;
  }
  EXPECT_EQ(view.glyph(1, 2), U'☺');
  EXPECT_EQ(view.glyph(2, 2), U' ');
  EXPECT_EQ(view.glyph(3, 2), U'⌂');
}

TEST_F(RendererTest, ColoursGoThroughTheColourTable) {
  struct Case {
    std::uint8_t attr;
    bool intense;
    ViewRgb fg, bg;
    bool blink;
  };
  // The low four bits are the text colour, bits 4 to 6 the background, and bit 7 is either blink
  // or a bright background. 84h is red text on entry 0 with bit 7 set: dark grey behind it when
  // intense, blinking on black when not.
  const Case cases[] = {
      {0x1E, false, kYellow, kBlue, false},
      {0x6E, false, kYellow, kBrown, false},  // brown is entry 20, not yellow
      {0x84, true, kRed, kDarkGrey, false},   // bright background after intensevideo
      {0x84, false, kRed, kBlack, true},      // blink before it
      {0x07, false, kLightGrey, kBlack, false},
      {0xFF, true, ViewRgb{255, 255, 255}, ViewRgb{255, 255, 255}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int{c.attr} << " intense " << c.intense);
    // Each case has its own screen, renderer and emulator, so no colour or blink state carries
    // over from the case before.
    Screen s;
    s.set_intense(c.intense);
    s.at(5, 5) = Cell{'X', c.attr};
    Renderer r(ColorDepth::kTrueColor);
    VtermView v;
    v.feed(r.render(Frame{&s, &palette, {}}, kFull));
    EXPECT_EQ(v.fg(5, 5), c.fg);
    EXPECT_EQ(v.bg(5, 5), c.bg);
    EXPECT_EQ(v.blink(5, 5), c.blink);
    EXPECT_EQ(v.glyph(5, 5), U'X');
  }
}

// Where the terminal reported its cursor style, the types are its block and
// underline.
TEST_F(RendererTest, CursorTypes) {
  renderer.use_cursor_styles(true);
  screen.move_cursor(12, 7);
  screen.set_cursor_type(kCursorNormal);
  draw();
  EXPECT_TRUE(view.cursor_visible());
  EXPECT_EQ(view.cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
  EXPECT_EQ(view.cursor(), (std::pair{12, 7}));

  screen.set_cursor_type(kCursorHidden);
  draw();
  EXPECT_FALSE(view.cursor_visible());

  screen.set_cursor_type(kCursorSolid);
  screen.move_cursor(80, 25);
  draw();
  EXPECT_TRUE(view.cursor_visible());
  EXPECT_EQ(view.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
  EXPECT_EQ(view.cursor(), (std::pair{80, 25}));

  // Drawing cells elsewhere leaves the cursor where the console's stands,
  // hidden or not.
  screen.at(3, 3).ch = 'a';
  // Writing a cell moves the terminal's cursor to it, so the frame has to put the cursor back
  // afterwards, even when nothing about the cursor itself changed.
  draw();
  EXPECT_EQ(view.cursor(), (std::pair{80, 25}));
  EXPECT_TRUE(view.cursor_visible());
  screen.set_cursor_type(kCursorHidden);
  screen.move_cursor(5, 9);
  screen.at(70, 20).ch = 'b';
  draw();
  EXPECT_FALSE(view.cursor_visible());
  EXPECT_EQ(view.cursor(), (std::pair{5, 9}));
}

// Elsewhere the terminal's own cursor serves both types: shown or hidden,
// its style never set.
TEST_F(RendererTest, WithoutCursorStylesNoTypeSetsTheStyle) {
  // Collects the bytes of every frame, so that one search at the end covers them all.
  std::string all;
  for (const int type : {kCursorNormal, kCursorHidden, kCursorSolid, kCursorNormal}) {
    screen.set_cursor_type(type);
    // The column depends on the type, so the cursor has to move in each frame and a position left
    // from the frame before cannot pass.
    screen.move_cursor(3 + type, 4);
    all += draw();
    EXPECT_EQ(view.cursor_visible(), type != kCursorHidden) << type;
    EXPECT_EQ(view.cursor(), (std::pair{3 + type, 4}));
  }
  // A full redraw sends everything again, and must leave the style out as well.
  renderer.invalidate();
  all += draw();
  // The sequence that sets the cursor style ends in a space and a q. The screen is blank, so no
  // text on it can match.
  EXPECT_EQ(all.find(" q"), std::string::npos) << ::testing::PrintToString(all);
  // Told later (the answer came after the first frames), the next frame sets it.
  renderer.use_cursor_styles(true);
  // Style 3 is the blinking underline. No cell changed since the last frame, so the new setting
  // alone must bring out the sequence.
  EXPECT_NE(draw().find("\x1b[3 q"), std::string::npos);
  EXPECT_EQ(view.cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
}

TEST_F(RendererTest, WritesChangedCellsOnly) {
  put_text(screen, 1, 1, "hello", 0x1E);
  draw();
  // Nothing changed, so the frame is empty: not even a cursor move is sent.
  EXPECT_EQ(draw(), "");
  screen.at(40, 12) = Cell{'Z', 0x4F};
  const std::string bytes = draw();
  // A redraw of the grid takes at least one byte for each of its 2000 cells, so a frame under 80
  // bytes cannot be one.
  EXPECT_LT(bytes.size(), 80U);
  EXPECT_EQ(view.glyph(40, 12), U'Z');
  EXPECT_EQ(view.bg(40, 12), kRed);
  EXPECT_EQ(view.glyph(1, 1), U'h');
  EXPECT_EQ(draw(), "");
}

// Every cell of the frame drawn after `change` is checked in a blank emulator
// that sees only that frame's bytes.
void expect_full_redraw(ViewFixture& f, const std::function<void()>& change) {
  // Brings the renderer up to date first. Without this the next frame would be its first, and
  // would be complete whatever `change` did.
  f.draw();
  change();
  VtermView fresh;
  fresh.feed(f.renderer.render(Frame{&f.screen, &f.palette, {}}, kFull));
  // Stands for the whole grid: callers must fill every cell with the same character, and see to it
  // that the background comes out brown after `change`.
  const Cell sample = f.screen.at(1, 1);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      ASSERT_EQ(fresh.glyph(column, row), cp437_glyph(sample.ch)) << column << "," << row;
      ASSERT_EQ(fresh.bg(column, row), kBrown) << column << "," << row;
    }
  }
}

TEST_F(RendererTest, ColourTableChangeRedrawsEveryCell) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) screen.at(column, row) = {'#', 0x1E};
  }
  // Entry 1 is the background of 1Eh and turns from blue to brown. The cells in video memory stay
  // the same, so comparing them alone would find nothing to draw.
  expect_full_redraw(*this, [&] { palette.set(1, RGB_color_typ{42, 21, 0}); });
}

TEST_F(RendererTest, InvalidateRedrawsEveryCell) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) screen.at(column, row) = {'#', 0x6E};
  }
  // Here the background is brown from the start (6Eh): neither cells nor colours change, and only
  // the call makes the renderer draw again.
  expect_full_redraw(*this, [&] { renderer.invalidate(); });
}

TEST_F(RendererTest, StandardOutputPathKeepsTheCellColours) {
  put_text(screen, 1, 3, "          ", 0x1E);
  draw();
  screen.move_cursor(1, 3);
  // A decoy: white on red must not show up anywhere, since the characters below take on the
  // colours already in their cells.
  screen.set_attribute(0x4F);
  // The newline also returns to column 1, which puts the x at (1,4), where the untouched cell is
  // black.
  for (char c : std::string_view("ok\nx")) screen.put_keep_attribute(static_cast<std::uint8_t>(c));
  draw();
  EXPECT_EQ(view.glyph(1, 3), U'o');
  EXPECT_EQ(view.glyph(2, 3), U'k');
  EXPECT_EQ(view.fg(2, 3), kYellow);
  EXPECT_EQ(view.bg(2, 3), kBlue);
  EXPECT_EQ(view.glyph(1, 4), U'x');
  EXPECT_EQ(view.bg(1, 4), kBlack);
}

TEST_F(RendererTest, PointerInvertsItsCellInTheViewOnly) {
  screen.at(10, 3) = Cell{'A', 0x1E};
  pointer = std::pair{10, 3};
  draw();
  EXPECT_EQ(view.glyph(10, 3), U'A');
  // The mask 77h flips the three colour bits of text and background and leaves bits 3 and 7 alone:
  // 69h is light blue on brown.
  EXPECT_EQ(view.fg(10, 3), (ViewRgb{85, 85, 255}));  // 1Eh ^ 77h = 69h
  EXPECT_EQ(view.bg(10, 3), (ViewRgb{170, 85, 0}));
  EXPECT_EQ(screen.at(10, 3).attr, 0x1E);
  // Video memory is the same as before, yet two cells must be drawn: the one the pointer left,
  // back in its own colours, and the one it entered.
  pointer = std::pair{11, 3};
  draw();
  EXPECT_EQ(view.fg(10, 3), kYellow);
  EXPECT_EQ(view.bg(10, 3), kBlue);
  EXPECT_EQ(view.bg(11, 3), kLightGrey);  // 07h ^ 77h = 70h
  pointer.reset();
  draw();
  EXPECT_EQ(view.bg(11, 3), kBlack);
}

TEST_F(RendererTest, NearestColoursWithoutTrueColour) {
  struct Case {
    ColorDepth depth;
    int fg_index, bg_index;
  };
  // 1Eh: (255,255,85) on (0,0,170).
  for (const Case c : {Case{ColorDepth::kXterm256, 227, 19}, Case{ColorDepth::kAnsi16, 11, 4}}) {
    SCOPED_TRACE(static_cast<int>(c.depth));
    screen.at(1, 1) = Cell{'Q', 0x1E};
    Renderer r(c.depth);
    VtermView v;
    v.feed(r.render(Frame{&screen, &palette, {}}, kFull));
    const VTermScreenCell cell = v.cell(1, 1);
    // The index may only be read from a colour of the indexed kind, so the test stops here if the
    // renderer sent RGB.
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.fg));
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.bg));
    EXPECT_EQ(cell.fg.indexed.idx, c.fg_index);
    EXPECT_EQ(cell.bg.indexed.idx, c.bg_index);
  }
}

TEST_F(RendererTest, SmallDisplayIsAskedOnceThenRedrawnWhenItFits) {
  put_text(screen, 1, 1, "desk", 0x1E);
  // The size is columns, then rows, while the sequence asking the terminal to resize has rows
  // first: 25;80.
  const std::string first = renderer.render(Frame{&screen, &palette, {}}, {80, 24});
  EXPECT_NE(first.find("\x1b[8;25;80t"), std::string::npos);
  EXPECT_NE(first.find("80 x 25"), std::string::npos);
  EXPECT_EQ(renderer.render(Frame{&screen, &palette, {}}, {80, 24}), "");
  screen.at(2, 2).ch = 'q';  // the program runs on meanwhile
  // Another size that is still too small draws the notice anew, but does not ask the terminal to
  // resize a second time.
  const std::string narrower = renderer.render(Frame{&screen, &palette, {}}, {60, 24});
  EXPECT_EQ(narrower.find("\x1b[8;25;80t"), std::string::npos);
  EXPECT_NE(narrower.find("ZOLT"), std::string::npos);
  // The view has seen none of the frames above, so whatever it shows now comes from this one: it
  // must hold the whole grid, including the q set while the notice was up.
  view.feed(renderer.render(Frame{&screen, &palette, {}}, kFull));
  EXPECT_EQ(view.glyph(1, 1), U'd');
  EXPECT_EQ(view.glyph(2, 2), U'q');
  EXPECT_EQ(view.fg(1, 1), kYellow);
  EXPECT_EQ(view.glyph(80, 25), U' ');
  EXPECT_EQ(view.bg(80, 25), kBlack);
}

// At any size from 20x3 up, the request fits: whole words, within the
// window's width and height.
TEST_F(RendererTest, TheRequestToEnlargeWrapsAtWordsToAnySmallWindow) {
  // The short text serves windows too small for the long one. At 20x3 it just fits, as "ZOLT needs
  // 80 x 25:", "please enlarge this" and "window."; the long one would need four rows.
  const std::vector<std::string> texts = {
      "ZOLT needs a window of at least 80 x 25 characters: please enlarge this one.",
      "ZOLT needs 80 x 25: please enlarge this window.",
  };
  for (int rows = 3; rows <= 25; ++rows) {
    for (int columns = 20; columns <= 80; ++columns) {
      // The only size in these ranges that holds the grid, so no notice is drawn.
      if (columns == 80 && rows == 25) continue;
      Renderer r(ColorDepth::kTrueColor);
      VtermView v(rows, columns);
      v.feed(r.render(Frame{&screen, &palette, {}}, {columns, rows}));
      std::string shown;
      for (int row = 1; row <= rows; ++row) {
        std::string line;
        for (int column = 1; column <= columns; ++column) {
          line += static_cast<char>(v.glyph(column, row));
        }
        // For a row of spaces the search gives npos, and npos + 1 is 0, so the whole line is
        // erased and then skipped as empty.
        line.erase(line.find_last_not_of(' ') + 1);
        if (line.empty()) continue;
        if (!shown.empty()) shown += ' ';
        shown += line;
      }
      // The rows were joined with single spaces, so a word split between two rows or cut off at an
      // edge no longer matches either text.
      const bool whole = std::find(texts.begin(), texts.end(), shown) != texts.end();
      ASSERT_TRUE(whole) << columns << "x" << rows << ": " << shown;
    }
  }
}

TEST_F(RendererTest, LargerDisplayShowsTheGridTopLeftAndBlackAround) {
  // The emulator takes rows first, the renderer's display size columns first.
  VtermView big(30, 100);
  big.feed("\x1b[47mjunk everywhere\x1b[2J\x1b[28;90Hjunk");  // what was there before
  for (int row = 1; row <= kScreenRows; ++row) screen.at(80, row) = Cell{'|', 0x1E};
  big.feed(renderer.render(Frame{&screen, &palette, {}}, {100, 30}));
  EXPECT_EQ(big.glyph(80, 25), U'|');
  EXPECT_EQ(big.bg(80, 1), kBlue);
  for (const auto& [column, row] : {std::pair{81, 1}, {100, 25}, {1, 26}, {90, 28}, {100, 30}}) {
    SCOPED_TRACE(::testing::Message() << column << "," << row);
    EXPECT_EQ(big.glyph(column, row), U' ');
    EXPECT_EQ(big.bg(column, row), kBlack);
  }
}

// Beyond the grid the cells are written as spaces on black: an erase would
// take the terminal's own default colour where it has no background erase.
TEST_F(RendererTest, CellsBeyondTheGridAreWrittenNotErased) {
  const std::string bytes = renderer.render(Frame{&screen, &palette, {}}, {100, 30});
  for (const std::string_view erase : {"\x1b[K", "\x1b[0K", "\x1b[J", "\x1b[0J"}) {
    EXPECT_EQ(bytes.find(erase), std::string::npos) << erase.substr(1);
  }
  VtermView big(30, 100);
  big.feed("\x1b[47m\x1b[2J\x1b[0m");  // white where a default erase would leave it
  big.feed(bytes);
  for (int row = 1; row <= 30; ++row) {
    // Beside the grid (rows 1 to 25) the check starts at column 81, below it at column 1.
    for (int column = row <= kScreenRows ? kScreenColumns + 1 : 1; column <= 100; ++column) {
      ASSERT_EQ(big.bg(column, row), kBlack) << column << "," << row;
    }
  }
}

// A window that did not grow after the request (konsole: 25 rows said, 24
// shown, the newest in view) gets the notice below the row it may not show,
// drawn again there once the doubted size comes; the last frame on a small
// display shows what of the grid fits (the farewell), not the notice.
TEST_F(RendererTest, TheNoticeStandsWhereTheWindowShowsItAndTheLastFrameIsTheGrid) {
  // The two sizes differ only in their rows, 24 and 25.
  const DisplaySize small{80, 24, 642, 408};
  const DisplaySize said{80, 25, 642, 408};
  // Plays the terminal's own 25 rows, of which the real window would show only rows 2 to 25.
  VtermView window(25, 80);
  window.feed(renderer.render(Frame{&screen, &palette, {}, false, 1000}, small));
  EXPECT_EQ(window.glyph(1, 1), U'Z');
  window.feed(renderer.render(Frame{&screen, &palette, {}, false, 1010}, said));
  EXPECT_EQ(window.glyph(1, 1), U' ') << "row 1 is out of view";
  EXPECT_EQ(window.glyph(1, 2), U'Z');
  put_text(screen, 1, 13, "Bye", 0x4E);
  put_text(screen, 1, 25, "last", 0x07);
  Frame last{&screen, &palette, {}, false, 1020};
  last.last = true;
  // A new emulator with the 24 rows really shown. It gets the last frame alone, so that frame must
  // draw all it needs without relying on earlier ones.
  VtermView shown(24, 80);
  shown.feed(renderer.render(last, small));
  EXPECT_EQ(shown.glyph(1, 13), U'B');
  EXPECT_EQ(shown.fg(1, 13), kYellow);
  // A terminal moves a position below its last row up to that row, so text sent for row 25 would
  // land on row 24.
  EXPECT_EQ(shown.glyph(1, 24), U' ') << "row 25 is not drawn over row 24";
  for (int column = 1; column <= 30; ++column) EXPECT_NE(shown.glyph(column, 2), U'Z');
}

// The text colours of every frame, in the order the frames set them.
std::vector<ViewRgb> foregrounds_set(const std::string& bytes) {
  std::vector<ViewRgb> out;
  // Blink off (25) followed by a 24-bit text colour (38;2), exactly as the renderer writes them. A
  // change in that order or grouping makes this search find nothing.
  constexpr std::string_view kTrueForeground = "\x1b[25;38;2;";
  for (std::size_t at = bytes.find(kTrueForeground); at != std::string::npos;
       at = bytes.find(kTrueForeground, at + 1)) {
    ViewRgb c;
    if (std::sscanf(bytes.c_str() + at + kTrueForeground.size(), "%d;%d;%d", &c.r, &c.g, &c.b) ==
        3) {
      out.push_back(c);
    }
  }
  return out;
}

using FadeOnTheTerminal = testing::DevicesFixture;

TEST_F(FadeOnTheTerminal, EachPassIsOneFrameThreeLevelsDarker) {
  devices().use();
  for (int row = 1; row <= kScreenRows; ++row) {
    // One attribute for the whole grid, so each frame sets its text colour once and the list has
    // one entry per frame.
    for (int column = 1; column <= kScreenColumns; ++column) screen().at(column, row) = {'Y', 0x0E};
  }
  devices().refresh();
  // Drops the frame that `refresh` just drew, so the output holds the frames of the fade only.
  backend().clear_display_output();
  const int writes_before = backend().display_writes();
  Fade(kNoWindows);
  // 63 levels in steps of 3 make 21 passes, each written to the display in one go.
  EXPECT_EQ(backend().display_writes() - writes_before, 21);
  // Yellow is (63,63,21): red and green step 60, 57, ... 0; blue 18 ... 6, 3, 0.
  const std::vector<ViewRgb> frames = foregrounds_set(backend().display_output());
  ASSERT_EQ(frames.size(), 21U);
  for (int pass = 1; pass <= 21; ++pass) {
    SCOPED_TRACE(pass);
    const int level = 63 - 3 * pass;
    // Blue starts at 21 and reaches 0 in pass 7, then stays there while red and green go on down.
    const int blue = std::max(21 - 3 * pass, 0);
    const int byte = (level * 255 + 31) / 63;
    EXPECT_EQ(frames[static_cast<std::size_t>(pass - 1)],
              (ViewRgb{byte, byte, (blue * 255 + 31) / 63}));
  }
  VtermView v;
  v.feed(backend().display_output());
  EXPECT_EQ(v.fg(40, 12), kBlack);
  EXPECT_EQ(v.bg(40, 12), kBlack);
  EXPECT_FALSE(v.cursor_visible()) << "a cursor over the fading screen";
  // Looks through all frames: a cursor shown in one and hidden again in a later one would pass the
  // check above.
  EXPECT_EQ(backend().display_output().find("\x1b[?25h"), std::string::npos);
}

// A backend that only answers environment questions.
class EnvBackend : public Backend {
 public:
  explicit EnvBackend(std::map<std::string, std::string> env) : env_(std::move(env)) {}
  ReadResult read_input(std::string&, std::uint64_t) override { return ReadResult::kEnd; }
  void write_display(std::string_view) override {}
  void write_stdout(std::string_view) override {}
  std::uint64_t now_us() override { return 0; }
  void sleep_us(std::uint64_t) override {}
  DisplaySize display_size() override { return {}; }
  bool has_view() const override { return false; }
  bool has_keyboard() const override { return false; }
  std::string environment(const char* name) const override {
    const auto it = env_.find(name);
    // A name that is not in the map reads as an empty string, so a variable left out and one set
    // to nothing look the same to the caller.
    return it == env_.end() ? std::string{} : it->second;
  }

 private:
  std::map<std::string, std::string> env_;
};

TEST(ColorDepthTest, FromTheEnvironment) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    ColorDepth depth;
  };
  // COLORTERM wins over TERM when it names true colour, and a value such as "yes" leaves the
  // choice to TERM. TMUX gives true colour even where TERM is a plain "screen". With nothing to go
  // by, 16 colours remain.
  const Case cases[] = {
      {{{"COLORTERM", "truecolor"}}, ColorDepth::kTrueColor},
      {{{"COLORTERM", "24bit"}, {"TERM", "xterm"}}, ColorDepth::kTrueColor},
      {{{"TMUX", "/tmp/tmux-0/default,1,0"}, {"TERM", "screen"}}, ColorDepth::kTrueColor},
      {{{"TERM", "xterm-direct"}}, ColorDepth::kTrueColor},
      {{{"TERM", "xterm-256color"}}, ColorDepth::kXterm256},
      {{{"TERM", "screen-256color"}, {"COLORTERM", "yes"}}, ColorDepth::kXterm256},
      {{{"TERM", "xterm"}}, ColorDepth::kAnsi16},
      {{}, ColorDepth::kAnsi16},
  };
  for (const Case& c : cases) {
    // `at` throws for a missing key, and some cases have no TERM, hence the count first.
    SCOPED_TRACE(::testing::Message() << "TERM=" << (c.env.count("TERM") ? c.env.at("TERM") : ""));
    EXPECT_EQ(detect_color_depth(EnvBackend(c.env)), c.depth);
  }
}

}  // namespace
}  // namespace zolt
