// The text console as the program uses it: cursor, colours, formatted output
// into the cells, keys without echo, line input, and standard output that
// shares the console cursor. Texts are CP437.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/model/keyboard_buffer.h"

namespace zolt {

void gotoxy(int x, int y);  // cursor to column x, row y (from 1)
int wherex();
int wherey();

void textcolor(int colour);       // text colour = colour & 15; bit 7 = colour & 128
void textbackground(int colour);  // background = colour & 7; bit 7 unchanged
void intensevideo();              // until the next mode set: bit 7 = bright background

// Formats as printf (vsnprintf) and writes the characters into the cells at
// the cursor in the current attribute. Returns the number of characters.
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the CP437 bytes into the cells at the cursor in the current
// attribute, each as its glyph: a control code in a name neither moves the
// cursor nor rings the bell. Returns the number of characters.
int cputs_shown(std::string_view cp437);

// Standard output as console_print, for a name: each code as its glyph, on
// the screen and as text alike.
void print_shown(std::string_view cp437);

void _setcursortype(int type);  // 0 hidden, 1 solid block, 2 normal underline

int kbhit();  // non-zero when a key is waiting (takes in what has arrived first)
// Waits for one key, no echo, and gives it whole. At end of input: Esc.
KeyEvent read_key();
// The same key as the BIOS pair: its code, or 0 for an extended key whose
// scan code the next call returns. At end of input: Esc (27).
int getch();

// The console's line input: one line typed with echo at the cursor in the
// current colours; Backspace edits; Enter ends. Stores at most size - 1
// characters and a terminator (further keys are refused). At end of input,
// ends with what was typed.
// Precondition: size >= 1.
char* console_read_line(char* buffer, std::size_t size);
template <std::size_t N>
char* console_read_line(char (&buffer)[N]) {
  return console_read_line(buffer, N);
}

// The console's standard output, formatted as printf formats: at the console
// cursor, leaving the cells' colours alone; \n to column 1 of the next row.
// An empty format prints nothing.
int console_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Standard output without buffering (each print shows at once).
void unbuffer_stdout();

}  // namespace zolt
