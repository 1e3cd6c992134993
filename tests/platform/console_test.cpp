// The console: cells, cursor, colours, standard output in the grid, keys, line input.
#include "platform/pc/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/pc/helpers.h"
#include "support/test_devices.h"

namespace zolt {
namespace {

using testing::attr_at;
using testing::char_at;
using testing::row_text;

class ConsoleTest : public testing::DevicesFixture {};

// Columns and rows count from 1. An attribute holds the text colour in its low four bits, the
// background in bits 4 to 6 and the blink flag in bit 7.
struct CellExpect {
  int column;
  int row;
  char ch;
  int attr;  // -1: not checked
};

struct ConsoleCase {
  const char* name;
  std::function<void()> act;
  std::vector<CellExpect> cells;
  int cursor_x;
  int cursor_y;
};

TEST_F(ConsoleTest, CellsCursorAndColours) {
  const std::vector<ConsoleCase> cases = {
      {"wrap after column 80",
       [] {
         gotoxy(79, 1);
         cprintf("abc");
       },
       {{79, 1, 'a', 0x07}, {80, 1, 'b', 0x07}, {1, 2, 'c', 0x07}},
       2,
       2},
      {"a write at column 80 of row 25 scrolls the grid",
       [] {
         cprintf("top");
         gotoxy(1, 2);
         cprintf("second");
         gotoxy(80, 25);
         cprintf("Z");
       },
       {{1, 1, 's', -1}, {80, 24, 'Z', 0x07}, {80, 25, ' ', 0x07}},
       1,
       25},
      {"console_print keeps the attributes of the cells it writes over",
       [] {
         textcolor(14);
         textbackground(1);
         cprintf("xyz");
         textcolor(7);
         textbackground(0);
         gotoxy(1, 1);
         console_print("ab");
       },
       {{1, 1, 'a', 0x1E}, {2, 1, 'b', 0x1E}, {3, 1, 'z', 0x1E}},
       3,
       1},
      {"console_print newline goes to column 1 of the next row",
       [] {
         gotoxy(5, 3);
         console_print("a\nb");
       },
       {{5, 3, 'a', -1}, {1, 4, 'b', -1}},
       2,
       4},
      {"console_print scrolls at the bottom",
       [] {
         gotoxy(1, 25);
         console_print("a\nb");
       },
       {{1, 24, 'a', -1}, {1, 25, 'b', -1}},
       2,
       25},
      {"textcolor 132 is colour 4 with bit 7",
       [] {
         textcolor(132);
         cprintf("x");
       },
       {{1, 1, 'x', 0x84}},
       2,
       1},
      {"textbackground 14 gives 6 and keeps bit 7",
       [] {
         textcolor(132);
         textbackground(14);
         cprintf("x");
       },
       {{1, 1, 'x', 0xE4}},
       2,
       1},
      {"textbackground 15 gives 7, 8 gives 0",
       [] {
         textcolor(10);
         textbackground(15);
         cprintf("x");
         textbackground(8);
         cprintf("y");
       },
       {{1, 1, 'x', 0x7A}, {2, 1, 'y', 0x0A}},
       3,
       1},
      {"%ld of a negative number",
       [] {
         gotoxy(10, 5);
         cprintf("%ld|%i|%u|%s", -2147483647L, -7, 42U, "ok");
       },
       {{10, 5, '-', -1}, {20, 5, '7', -1}, {21, 5, '|', -1}, {22, 5, '-', -1}, {28, 5, 'o', -1}},
       30,
       5},
  };
  for (const ConsoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    install(ScriptBackend::Options{});
    c.act();
    for (const CellExpect& e : c.cells) {
      SCOPED_TRACE(::testing::Message() << "cell " << e.column << "," << e.row);
      EXPECT_EQ(char_at(e.column, e.row), static_cast<std::uint8_t>(e.ch));
      if (e.attr >= 0) {
        EXPECT_EQ(attr_at(e.column, e.row), e.attr);
      }
    }
    EXPECT_EQ(wherex(), c.cursor_x);
    EXPECT_EQ(wherey(), c.cursor_y);
  }
}

TEST_F(ConsoleTest, FormatsTextsOfAnyLength) {
  const std::string long_text(300, 'q');
  EXPECT_EQ(cprintf("%s!", long_text.c_str()), 301);
  // 301 characters: rows 1-3 full, 61 on row 4.
  EXPECT_EQ(row_text(3), std::string(80, 'q'));
  EXPECT_EQ(row_text(4, 60, 62), "q! ");
  EXPECT_EQ(wherex(), 62);
  EXPECT_EQ(wherey(), 4);
}

TEST_F(ConsoleTest, EmptyConsolePrintChangesNothing) {
  gotoxy(7, 9);
  const auto before = screen().cells();
  EXPECT_EQ(console_print("%s", ""), 0);
  EXPECT_EQ(screen().cells(), before);
  EXPECT_EQ(wherex(), 7);
  EXPECT_EQ(wherey(), 9);
  EXPECT_TRUE(backend().stdout_output().empty());
}

TEST_F(ConsoleTest, GetchGivesZeroThenTheScanCodeOfAnExtendedKey) {
  // ESC O P is what a terminal sends for F1, whose scan code is 59. The plain "a" behind it shows
  // that getch takes no more than the three bytes of the sequence.
  backend().input("\x1bOPa");
  EXPECT_NE(kbhit(), 0);
  EXPECT_NE(kbhit(), 0);  // kbhit reads nothing
  EXPECT_EQ(getch(), 0);
  EXPECT_NE(kbhit(), 0);  // the scan code is still to be read
  EXPECT_EQ(getch(), 59);
  EXPECT_EQ(getch(), 'a');
}

TEST_F(ConsoleTest, GetchWaitsForALateKey) {
  backend().input("k", 750'000);
  EXPECT_EQ(getch(), 'k');
  // The scripted clock counts microseconds. It stands exactly at the key's arrival, so getch
  // waited for the key and no longer.
  EXPECT_EQ(backend().now(), 750'000U);
}

TEST_F(ConsoleTest, LoneEscBecomesEscOnceItsTimeoutPasses) {
  ScriptBackend::Options options;
  // End of input also reads as 27, so it has to be kept out here, or the test could pass without
  // the timeout.
  options.end_when_exhausted = false;
  install(options);
  backend().input("\x1b");
  EXPECT_EQ(getch(), 27);
  EXPECT_GE(backend().now(), kEscTimeoutMs * 1000);
}

TEST_F(ConsoleTest, EndOfInputReadsEscForEver) {
  backend().input("x");
  EXPECT_EQ(getch(), 'x');
  for (int i = 0; i < 3; ++i) {
    // kbhit reports a key even at the end of input, so a loop that polls it before reading still
    // gets its Esc.
    EXPECT_NE(kbhit(), 0);
    EXPECT_EQ(getch(), 27);
    EXPECT_EQ(inputt(), kKeyEsc);
    EXPECT_EQ(inputp(), kKeyEsc);
  }
}

TEST_F(ConsoleTest, ConsoleReadLineStoresAtMostSizeMinusOneCharacters) {
  char buffer[24];
  std::memset(buffer, '#', sizeof buffer);
  backend().input("ABCDEFGHIJKLMNOPQRSTUVWXY\r");  // 25 characters
  console_read_line(buffer, 20);
  EXPECT_STREQ(buffer, "ABCDEFGHIJKLMNOPQRS");
  EXPECT_EQ(std::string(buffer + 20, 4), "####");
  EXPECT_EQ(row_text(1, 1, 21), "ABCDEFGHIJKLMNOPQRS  ");
  EXPECT_EQ(wherex(), 20);
}

// The line input is a field: a paste enters it as typed (its control codes
// press nothing, Enter included); what is left of a paste after Enter is
// dropped with it. Outside a field a paste is dropped.
TEST_F(ConsoleTest, APasteEntersTheLineInputAndNothingElse) {
  ScriptBackend::Options keep_waiting;
  keep_waiting.end_when_exhausted = false;
  install(keep_waiting);
  backend().input("1\x1b[200~44\r\n0\t0\x1b[201~0\r\x1b[200~99\x1b[201~");
  char buffer[20];
  console_read_line(buffer);
  EXPECT_STREQ(buffer, "144000");
  EXPECT_EQ(kbhit(), 0) << "the rest of a paste after the line";
  backend().input("\x1b[200~AB\x1b[201~C");
  EXPECT_EQ(inputt(), 'C');
  EXPECT_EQ(inputt(), 0);
}

// One line typed into console_read_line: where it starts, the keys, and what is stored,
// shown and where the cursor ends.
struct ReadLineCase {
  const char* what;
  int x, y;  // where the line starts
  const char* keys;
  const char* stored;
  int shown_from;  // row y from this column shows `shown`
  const char* shown;
  int end_x, end_y;  // the cursor afterwards
};

TEST_F(ConsoleTest, ConsoleReadLineEditsTheLineAndTheScreenAlike) {
  const ReadLineCase cases[] = {
      // Backspace on an empty line does nothing; 7Fh and 08h are both Backspace,
      // and the erased cell is blank in the current colours.
      {"backspace", 5, 2,
       "\x7f"
       "abcd\x7f\x7f\x08"
       "xy\r",
       "axy", 4, " axy  ", 8, 2},
      {"extended keys and control codes ignored", 1, 1, "a\x1b[Ab\t\x1bOPc\r", "abc", 1, "abc ", 4,
       1},
      {"end of input ends the line", 1, 1, "xy", "xy", 1, "xy ", 3, 1},
      {"backspace across a wrap", 79, 1, "abc\x7f\x7f\r", "a", 79, "a ", 80, 1},
  };
  for (const ReadLineCase& c : cases) {
    SCOPED_TRACE(c.what);
    install(ScriptBackend::Options{});
    textcolor(14);
    textbackground(3);
    gotoxy(c.x, c.y);
    backend().input(c.keys);
    char buffer[20];
    console_read_line(buffer);
    EXPECT_STREQ(buffer, c.stored);
    EXPECT_EQ(
        row_text(c.y, c.shown_from, c.shown_from + static_cast<int>(std::strlen(c.shown)) - 1),
        c.shown);
    EXPECT_EQ(attr_at(c.x, c.y), 0x3E);
    EXPECT_EQ(wherex(), c.end_x);
    EXPECT_EQ(wherey(), c.end_y);
  }
  EXPECT_EQ(char_at(1, 2), ' ');  // nothing spilled onto the next row after the wrap
}

}  // namespace
}  // namespace zolt
