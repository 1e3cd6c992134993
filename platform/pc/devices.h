// The devices of the PC as one set of models over one Backend.
//
// Owns the screen grid, the colour table, the keyboard buffer, the mouse
// driver, the input decoder and the view (renderer). Every console, key,
// mouse, clock and sleep operation goes through the one installed instance.
// The view is brought up to date whenever the program reads input, asks the
// clock or the mouse, sleeps, or ends. The program runs on the terminal's
// alternate screen; its final frame (the farewell, a fatal stop's lines) is
// drawn on the normal one, where it stays.
//
// Where the terminal's colour table can be set (the Linux console, or a
// terminal that answers the questions for its 16 entries asked when the
// terminal is taken, and shows two of them as set when asked again), the
// view shows the program's colours through it; the answers come in with the
// input and are taken in as they arrive. Elsewhere the nearest colours are
// kept legible on the entries the terminal reported (or xterm's own).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/model/keyboard_buffer.h"
#include "platform/model/mouse_driver.h"
#include "platform/model/palette.h"
#include "platform/model/screen.h"
#include "platform/terminal/backend.h"
#include "platform/terminal/terminal_palette.h"

namespace zolt {

class Renderer;
class InputDecoder;
struct InputEvent;
struct ColourReport;
struct StatusReport;
enum class Query;

// The least time between two progress refreshes during a copy.
inline constexpr std::uint64_t kProgressRefreshUs = 100'000;

class Devices {
 public:
  explicit Devices(std::unique_ptr<Backend> backend);
  ~Devices();
  Devices(const Devices&) = delete;
  Devices& operator=(const Devices&) = delete;

  Backend& backend() { return *backend_; }
  Screen& screen() { return screen_; }
  Palette& palette() { return palette_; }
  KeyboardBuffer& keyboard() { return keyboard_; }
  MouseDriver& mouse() { return mouse_; }

  // The first device use after the argument scan: takes the terminal, once.
  // Every operation but the standard-output path calls it.
  void use();
  bool taken() const { return taken_; }

  // Takes in what has arrived (waiting at most `timeout_us` for a first
  // byte): keys into the keyboard buffer, mouse reports into the driver.
  // Brings the view up to date first.
  void pump(std::uint64_t timeout_us = 0);

  // Drops every key typed ahead (mouse reports are kept): takes in what has
  // arrived, clears the keyboard buffer, and only then brings the view up to
  // date, so a key typed after the new frame was seen is never dropped.
  void discard_keys();
  // The input has ended (a file or pipe at its end): key reads give Esc.
  bool input_ended() const { return input_ended_; }

  // A polling pass found nothing: block until a byte arrives, a signal asks
  // for a redraw, or the input decoder must decide on what it holds (a lone
  // ESC). No other timer runs.
  void idle();

  // While true, the view shows no cursor (during a fade).
  void set_cursor_hidden(bool hidden) { cursor_hidden_ = hidden; }

  // Brings the view up to date now: changed cells only, one write.
  void refresh();
  // Brings the view up to date when the last refresh is at least
  // kProgressRefreshUs old: for progress shown during a long copy, so the
  // screen moves without costing the copy its speed.
  void refresh_if_due();

  std::uint64_t now_us();
  // The backend time of the first tick_clock() reading of these devices; fixed
  // by the first call. The PC clock counts from here.
  std::uint64_t clock_origin_us();
  void sleep_us(std::uint64_t us);
  // Rings the terminal bell once (nothing without a view).
  void bell();

  // The standard-output path: characters into the grid at the cursor keeping
  // the cells' attributes; also UTF-8 to standard output while the screen is
  // not the program's terminal view (headless, or before the terminal is taken).
  void write_stdout(std::string_view cp437);
  // The same for a name: each code, the control codes too, as its glyph.
  void write_stdout_shown(std::string_view cp437);
  // UTF-8 lines for standard output when it is not the screen (the plain
  // view), past the grid.
  void write_plain_stdout(std::string_view utf8);
  // Ends the line standard output has open, when it is not the screen: before
  // a line on standard error, and at the end of the run, so that every line
  // ends with a line break and the two streams read in order.
  void end_stdout_line();

  // Final frame, then the terminal given back. Idempotent.
  void shutdown();

 private:
  // Keys to the keyboard buffer, mouse reports to the driver, in order.
  void route(const std::vector<InputEvent>& events);
  // An entry of the terminal's table, as reported or read back.
  void take_colour_report(const ColourReport& report);
  // Reads, decodes and routes what has arrived, waiting at most `timeout_us`.
  void take_in(std::uint64_t timeout_us);
  // At the take, the terminal is asked its cursor style (DECRQSS) and,
  // unless it draws 24-bit colours, its 16 colour entries. The Linux
  // console, asked nothing, has its table set at once.
  void ask_terminal();
  void use_linux_console_palette();
  // Where the cursor style is reported, the cursor types are drawn as a
  // block and an underline and the style put back on every way out;
  // elsewhere the terminal's own cursor serves.
  void take_cursor_style(const StatusReport& report);
  // The extra restore: the colour table's, then the cursor style's.
  void update_extra_restore();
  // The terminal answered every question asked: where it reported an entry,
  // its table is set to the colour table and two entries are asked back.
  void end_palette_probe();
  // The entries asked back have come: the table is used if they show what was
  // set; otherwise it is put back, and the nearest colours are drawn.
  void end_palette_check();
  // `count` questions of kind `query` were just written: the decoder holds
  // their answers apart from the keys.
  void expect_answers(Query query, int count);
  void draw(bool final_frame);
  void put_stdout(std::string_view cp437, bool shown);
  void send_stdout_text(std::string text, bool starts_line);

  std::unique_ptr<Backend> backend_;
  Screen screen_;
  Palette palette_;
  KeyboardBuffer keyboard_;
  MouseDriver mouse_;
  std::unique_ptr<InputDecoder> decoder_;
  std::unique_ptr<Renderer> renderer_;
  bool taken_ = false;
  bool input_ended_ = false;
  bool shut_down_ = false;
  // The text sent to standard output (when it is not the view) ends a line.
  bool stdout_at_line_start_ = true;
  std::optional<std::uint64_t> clock_origin_us_;
  std::uint64_t last_refresh_us_ = 0;
  bool cursor_hidden_ = false;
  // The questions about the terminal's table: its entries, then the check.
  enum class PaletteProbe { kNone, kAsking, kChecking };
  PaletteProbe palette_probe_ = PaletteProbe::kNone;
  ReportedColours reported_colours_{};
  std::string palette_restore_;
  bool cursor_probe_ = false;
  std::string cursor_restore_;
  // The entries set to see whether the table takes them, and what came back.
  TerminalColours trial_colours_{};
  ReportedColours read_back_{};
};

// The installed devices. Precondition: install_devices was called.
Devices& devices();
// Installs devices over `backend`, shutting down the ones before.
void install_devices(std::unique_ptr<Backend> backend);
// Shuts down and removes the installed devices (no-op when none).
void uninstall_devices();

}  // namespace zolt
