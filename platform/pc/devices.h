// The devices of the PC as one set of models over one Backend.
//
// Owns the screen grid, the colour table, the keyboard buffer, the mouse
// driver, the input decoder and the view (renderer). Every console, key,
// mouse, clock and sleep operation goes through the one installed instance.
//
// Taking input and drawing are two steps. A key or mouse query takes in what
// has arrived and never draws. The view is brought up to date when the
// program waits (for input, in a sleep), when it asks (refresh), and when it
// ends; and only the cells that changed are sent, nothing when none did. So
// one pass of a polling loop that ends by idling draws at most one frame.
// The program runs on the terminal's alternate screen; its final frame (the
// farewell, a fatal stop's lines) is drawn on the normal one, where it stays.
//
// The terminal's answers to the questions asked when it is taken
// (TerminalQuestions: its colour table, its cursor style) come in with the
// input and are taken in as they arrive.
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
#include "platform/terminal/terminal_questions.h"

namespace zolt {

class Renderer;
class InputDecoder;
struct InputEvent;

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

  // Takes in what has arrived, without waiting and without drawing: keys
  // into the keyboard buffer, mouse reports into the driver, the terminal's
  // answers to its questions.
  void take_in();

  // Drops every key typed ahead (mouse reports and a paste's keys are kept):
  // takes in what has arrived, drops the typed keys, and only then brings the
  // view up to date, so a key typed after the new frame was seen is never dropped.
  void discard_keys();
  // While a field is open, a paste's characters reach the keyboard buffer as
  // pasted keys; while none is, a paste is dropped. Closing it drops what is
  // left of one.
  void open_field() { field_open_ = true; }
  void close_field();
  // The input has ended (a file or pipe at its end): key reads give Esc.
  bool input_ended() const { return input_ended_; }

  // A polling pass found nothing: bring the view up to date, then block
  // until a byte arrives, a signal asks for a redraw, or the input decoder
  // must decide on what it holds (a lone ESC), and take in what came. No
  // other timer runs.
  void idle();

  // Esc came while the view showed the request for a larger window: the
  // user asks to leave, having no screen to leave by. True once for each
  // such Esc; forget_leave_request() drops one not taken.
  bool take_leave_request();
  void forget_leave_request() { leave_asked_ = false; }

  // While true, the view shows no cursor (during a fade).
  void set_cursor_hidden(bool hidden) { cursor_hidden_ = hidden; }

  // Brings the view up to date now: changed cells only, one write.
  void refresh();
  // Brings the view up to date when the last refresh is at least
  // kProgressRefreshUs old: for progress shown during a long copy, so the
  // screen moves without costing the copy its speed.
  void refresh_if_due();

  std::uint64_t now_us() { return backend_->now_us(); }
  // The backend time of the first tick_clock() reading of these devices; fixed
  // by the first call. The PC clock counts from here.
  std::uint64_t clock_origin_us();
  // Brings the view up to date, then sleeps: what it shows stays meanwhile.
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
  // Keys to the keyboard buffer, mouse reports to the driver, answers to the
  // questions, in order.
  void route(const std::vector<InputEvent>& events);
  void route_key(const KeyEvent& key);
  void route_mouse(MouseReport report);
  // Reads, decodes and routes what has arrived, waiting at most `timeout_us`.
  void read_input(std::uint64_t timeout_us);
  // At the take: the terminal's questions written, and what they decide at once.
  void ask_terminal();
  // What the answers decided, brought to the view and the way out.
  void apply_decisions();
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
  bool field_open_ = false;
  bool shut_down_ = false;
  bool leave_asked_ = false;
  // A motion report has come: the terminal knows where the pointer is. The
  // first press before any is where the terminal last knew it (kitty: the
  // top left cell, the close box), not where the user clicked: it only
  // places the pointer, and so does its release. Later presses count, so a
  // terminal that reports no motion loses one click, never the mouse.
  bool pointer_moved_ = false;
  bool pointer_placed_ = false;
  // The text sent to standard output (when it is not the view) ends a line.
  bool stdout_at_line_start_ = true;
  std::optional<std::uint64_t> clock_origin_us_;
  std::uint64_t last_refresh_us_ = 0;
  bool cursor_hidden_ = false;
  TerminalQuestions questions_;
  // The decisions the view and the way out were last given.
  TerminalDecisions applied_;
};

// The installed devices. Precondition: install_devices was called.
Devices& devices();
// Installs devices over `backend`, shutting down the ones before.
void install_devices(std::unique_ptr<Backend> backend);
// Shuts down and removes the installed devices (no-op when none).
void uninstall_devices();

}  // namespace zolt
