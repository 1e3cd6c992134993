// The one seam between the program's device models and the outside world.
//
// Everything above it (the screen grid, the keyboard buffer, the mouse driver,
// the colour table) is a pure model; a Backend only moves bytes and time.
// The production backend is the process's terminal (or pipes); tests use the
// scripted backend, whose clock moves only when the program sleeps or waits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/model/units.h"

namespace zolt {

struct DisplaySize {
  int columns = 80;
  int rows = 25;
  // The window's size in pixels, where the terminal tells it; else 0.
  int pixel_width = 0;
  int pixel_height = 0;
};

// A read_input timeout that waits until input arrives or a signal comes.
inline constexpr std::uint64_t kWaitForever = UINT64_MAX;

enum class ReadResult {
  kData,     // bytes were appended
  kTimeout,  // nothing arrived within the timeout
  kEnd,      // the input has ended; nothing will ever arrive again
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Appends the keyboard/mouse bytes that have arrived to `out`, waiting at
  // most `timeout_us` for the first one (0: do not wait; kWaitForever: until
  // a byte arrives). A signal that asks for a redraw (a resize, a continue)
  // ends the wait early, with kTimeout.
  virtual ReadResult read_input(std::string& out, std::uint64_t timeout_us) = 0;

  // Bytes for the display (escape sequences and UTF-8), written in one go.
  // Only called when has_view().
  virtual void write_display(std::string_view bytes) = 0;

  // UTF-8 text for standard output when it is not the screen.
  virtual void write_stdout(std::string_view utf8) = 0;
  // UTF-8 text for standard error.
  virtual void write_stderr(std::string_view utf8) { (void)utf8; }
  // The system's error number of the first write_stdout that failed (the
  // text lost: a full disk, /dev/full, an I/O error); 0 while none has.
  virtual int stdout_error() const { return 0; }

  // Monotonic time in microseconds, and a sleep.
  virtual std::uint64_t now_us() = 0;
  virtual void sleep_us(std::uint64_t us) = 0;

  // Size of the display in cells.
  virtual DisplaySize display_size() = 0;

  // Standard output is a terminal: the grid is shown on it.
  virtual bool has_view() const = 0;
  // Standard input is a terminal: raw keys and mouse reports.
  virtual bool has_keyboard() const = 0;
  // Standard error is a terminal: a line there can be redrawn in place.
  virtual bool has_error_view() const { return false; }

  // Called once, at the first device use: raw mode, mouse reporting, cursor
  // under program control. Nothing changes on the terminal before.
  virtual void take() {}
  // Gives the terminal back as it was found. `cursor_row`/`cursor_column`
  // (1-based, screen cells) are where the console cursor stands. Idempotent.
  virtual void release(int cursor_column, int cursor_row) {
    (void)cursor_column;
    (void)cursor_row;
  }
  // Leaves the program's own screen: the user's screen is shown again, and
  // what is drawn from now on stays there once the program has ended. Called
  // once, just before the final frame.
  virtual void show_normal_screen() {}
  // Bytes that put back what the program changed in the terminal's own state
  // beyond the basics (its colour table, its cursor style). They are written on every way out,
  // signals included, before the rest of the restore; empty for none.
  virtual void set_extra_restore(std::string_view bytes) { (void)bytes; }
  // True once after the display changed size or the program was continued
  // after a stop: the whole grid must be drawn again.
  virtual bool take_redraw_request() { return false; }

  // What the system tells of itself for the Windows answers: the kernel's
  // release text, and AL of the enhanced-mode query AX = 1600h (0, "no
  // Windows in enhanced mode", is all a Unix system ever answers).
  virtual std::string kernel_release() const { return {}; }
  virtual std::uint8_t windows_enhanced_mode() const { return 0; }

  // Value of an environment variable, empty when unset (colour depth).
  virtual std::string environment(const char* name) const {
    (void)name;
    return {};
  }
};

}  // namespace zolt
