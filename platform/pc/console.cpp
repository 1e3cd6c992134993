// The text console over the installed devices.
//
// Every operation but console_print and unbuffer_stdout is a device use: the first
// one takes the terminal. Key reads never hang: at the end of the input a key
// is always waiting and it is Esc.
#include "platform/pc/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/pc/devices.h"
#include "platform/pc/helpers.h"

namespace zolt {

namespace {

constexpr std::uint8_t kForegroundMask = 0x0F;
constexpr std::uint8_t kBackgroundMask = 0x70;
constexpr std::uint8_t kBit7 = 0x80;
constexpr int kBackgroundShift = 4;
constexpr int kColourMask = 7;
constexpr int kEsc = 27;
constexpr int kEnter = 13;
constexpr int kBackspace = 8;
constexpr int kFirstPrintable = 32;
constexpr char kBell = '\a';
constexpr std::size_t kInlineFormat = 256;

Devices& used() {
  Devices& d = devices();
  d.use();
  return d;
}

// vsnprintf into a string of any length; empty on an encoding error.
std::string format_text(const char* format, va_list args) {
  char inline_buffer[kInlineFormat];
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(inline_buffer, sizeof inline_buffer, format, args);
  std::string text;
  if (n < 0) {
    va_end(again);
    return text;
  }
  const auto length = static_cast<std::size_t>(n);
  if (length < sizeof inline_buffer) {
    text.assign(inline_buffer, length);
  } else {
    text.resize(length);
    std::vsnprintf(text.data(), length + 1, format, again);
  }
  va_end(again);
  return text;
}

// Takes in what has arrived, then idles until a key waits or the input ends.
void wait_for_key(Devices& d) {
  d.take_in();
  while (!d.keyboard().has_code() && !d.input_ended()) d.idle();
}

// Takes back the last echoed character: the cursor one cell back (to the end
// of the row above after a wrap) and that cell blanked in the current attribute.
void unecho(Screen& screen) {
  int x = screen.cursor_x() - 1;
  int y = screen.cursor_y();
  if (x < 1) {
    if (y == 1) return;
    x = kScreenColumns;
    --y;
  }
  screen.at(x, y) = Cell{' ', screen.attribute()};
  screen.move_cursor(x, y);
}

}  // namespace

void gotoxy(int x, int y) {
  used().screen().move_cursor(x, y);
}

int wherex() {
  return used().screen().cursor_x();
}

int wherey() {
  return used().screen().cursor_y();
}

void textcolor(int colour) {
  Screen& s = used().screen();
  const auto keep = static_cast<unsigned>(s.attribute() & kBackgroundMask);
  const auto set = static_cast<unsigned>(colour) & (kForegroundMask | kBit7);
  s.set_attribute(static_cast<std::uint8_t>(keep | set));
}

void textbackground(int colour) {
  Screen& s = used().screen();
  const auto keep = static_cast<unsigned>(s.attribute() & (kForegroundMask | kBit7));
  const auto set = (static_cast<unsigned>(colour) & kColourMask) << kBackgroundShift;
  s.set_attribute(static_cast<std::uint8_t>(keep | set));
}

void intensevideo() {
  used().screen().set_intense(true);
}

int cprintf(const char* format, ...) {
  Devices& d = used();
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  for (const char ch : text) {
    if (ch == kBell) d.bell();
    d.screen().put_console(static_cast<std::uint8_t>(ch));
  }
  return static_cast<int>(text.size());
}

int cputs_shown(std::string_view cp437) {
  Devices& d = used();
  for (const char ch : cp437) d.screen().put_glyph(static_cast<std::uint8_t>(ch));
  return static_cast<int>(cp437.size());
}

void print_shown(std::string_view cp437) {
  devices().write_stdout_shown(cp437);
}

void _setcursortype(int type) {
  used().screen().set_cursor_type(type);
}

int kbhit() {
  Devices& d = used();
  d.take_in();
  return d.keyboard().has_code() || d.input_ended() ? 1 : 0;
}

KeyEvent read_key() {
  Devices& d = used();
  wait_for_key(d);
  return d.keyboard().pop().value_or(KeyEvent{kEsc, 0});
}

int getch() {
  Devices& d = used();
  wait_for_key(d);
  if (!d.keyboard().has_code()) return kEsc;
  return d.keyboard().next_code();
}

char* console_read_line(char* buffer, std::size_t size) {
  Devices& d = used();
  if (size == 0) return buffer;  // no room even for the terminator
  const OpenField field;
  std::size_t length = 0;
  for (;;) {
    d.take_in();
    if (!d.keyboard().has_code() && d.input_ended()) break;
    const KeyEvent key = read_key();
    const int c = key.ascii;  // 0 for an extended key, which is ignored
    if (c == kEnter) {
      break;
    } else if (c == kBackspace) {
      if (length > 0) {
        --length;
        unecho(d.screen());
      }
    } else if (c >= kFirstPrintable && length + 1 < size) {
      buffer[length++] = static_cast<char>(c);
      d.screen().put_console(static_cast<std::uint8_t>(c));
    }
  }
  buffer[length] = '\0';
  return buffer;
}

int console_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  if (!text.empty()) devices().write_stdout(text);
  return static_cast<int>(text.size());
}

void unbuffer_stdout() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
}

}  // namespace zolt
