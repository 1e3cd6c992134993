// The device models glued to the installed backend.
#include "platform/pc/devices.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/model/cp437.h"
#include "platform/model/input_decoder.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/sgr_colour.h"
#include "platform/terminal/terminal_palette.h"

namespace zolt {

namespace {

constexpr std::string_view kBell = "\a";
constexpr std::uint8_t kEscCode = 27;
// A motion report's button when none is held.
constexpr int kNoMouseButton = 3;

std::unique_ptr<Devices>& installed() {
  static std::unique_ptr<Devices> instance;
  return instance;
}

}  // namespace

Devices::Devices(std::unique_ptr<Backend> backend)
    : backend_(std::move(backend)),
      decoder_(std::make_unique<InputDecoder>()),
      renderer_(std::make_unique<Renderer>(detect_color_depth(*backend_))),
      questions_(*decoder_, palette_) {}

Devices::~Devices() {
  try {
    shutdown();
  } catch (...) {  // a destructor must not throw; the terminal is given back best-effort
  }
}

void Devices::use() {
  if (taken_) return;
  taken_ = true;
  backend_->take();
  renderer_->invalidate();  // the first frame draws every cell
  ask_terminal();
}

void Devices::ask_terminal() {
  TerminalQuestions::Terminal terminal;
  terminal.view = backend_->has_view();
  terminal.keyboard = backend_->has_keyboard();
  terminal.syntax = palette_syntax_to_try(*backend_);
  terminal.true_colour = detect_color_depth(*backend_) == ColorDepth::kTrueColor;
  const std::string questions = questions_.ask(terminal, backend_->now_us() / kUsPerMs);
  apply_decisions();
  if (!questions.empty()) backend_->write_display(questions);
}

// The restore is in place before the bytes that change the terminal's table
// are written: a signal then puts it back.
void Devices::apply_decisions() {
  const TerminalDecisions& now = questions_.decisions();
  if (now == applied_) return;
  if (now.shown && now.shown != applied_.shown) renderer_->set_shown_colours(*now.shown);
  if (now.restore != applied_.restore) backend_->set_extra_restore(now.restore);
  if (now.cursor_styles != applied_.cursor_styles) renderer_->use_cursor_styles(now.cursor_styles);
  if (now.palette != applied_.palette) renderer_->use_terminal_palette(now.palette);
  applied_ = now;
}

void Devices::route(const std::vector<InputEvent>& events) {
  for (const InputEvent& e : events) {
    switch (e.kind) {
      case InputEvent::Kind::kKey:
        route_key(e.key);
        break;
      case InputEvent::Kind::kMouse:
        route_mouse(e.mouse);
        break;
      case InputEvent::Kind::kColourReport:
      case InputEvent::Kind::kDeviceAttributes:
      case InputEvent::Kind::kStatusString: {
        const std::string bytes = questions_.take(e, backend_->now_us() / kUsPerMs);
        apply_decisions();
        if (!bytes.empty()) backend_->write_display(bytes);
        break;
      }
    }
  }
}

// A key typed is a sign the user has seen the view as it is: a doubted size
// of the display is believed from now on.
void Devices::route_key(const KeyEvent& key) {
  if (key.pasted) {
    if (field_open_) keyboard_.push(key);
    return;
  }
  if (key == KeyEvent{kEscCode, 0} && renderer_->showing_request()) leave_asked_ = true;
  renderer_->user_acted();
  keyboard_.push(key);
}

void Devices::route_mouse(MouseReport report) {
  if (report.action == MouseAction::kMotion) {
    pointer_moved_ = true;
  } else if (!pointer_moved_ && !pointer_placed_) {
    if (report.action == MouseAction::kPress) pointer_placed_ = true;
    report.action = MouseAction::kMotion;
    report.button = kNoMouseButton;
  } else if (report.action == MouseAction::kPress) {
    renderer_->user_acted();
  }
  mouse_.report(report);
}

bool Devices::take_leave_request() {
  const bool asked = leave_asked_;
  leave_asked_ = false;
  return asked;
}

void Devices::idle() {
  std::uint64_t wait_us = kWaitForever;
  if (const auto deadline_ms = decoder_->deadline_ms()) {
    const std::uint64_t deadline_us = *deadline_ms * kUsPerMs;
    const std::uint64_t now = backend_->now_us();
    wait_us = deadline_us > now ? deadline_us - now : 0;
  }
  refresh();
  read_input(wait_us);
}

void Devices::take_in() {
  read_input(0);
}

void Devices::discard_keys() {
  take_in();
  keyboard_.drop_typed();
  refresh();
}

void Devices::close_field() {
  field_open_ = false;
  keyboard_.drop_pasted();
}

void Devices::read_input(std::uint64_t timeout_us) {
  if (input_ended_) return;  // nothing will arrive again: never block
  std::string bytes;
  const ReadResult result = backend_->read_input(bytes, timeout_us);
  const std::uint64_t now_ms = backend_->now_us() / kUsPerMs;
  std::vector<InputEvent> events;
  if (!bytes.empty()) decoder_->feed(bytes, now_ms, events);
  decoder_->tick(now_ms, events);
  if (result == ReadResult::kEnd) {
    decoder_->finish(events);
    input_ended_ = true;
  }
  route(events);
}

void Devices::refresh() {
  draw(false);
}

// The final frame shows no pointer, and its colours are those of the colour
// depth: it stays on the screen once the terminal's table is given back.
void Devices::draw(bool final_frame) {
  if (backend_->take_redraw_request()) renderer_->invalidate();
  if (!backend_->has_view() || !taken_) return;
  last_refresh_us_ = backend_->now_us();
  Frame frame{&screen_, &palette_, mouse_.pointer_cell(), cursor_hidden_,
              last_refresh_us_ / kUsPerMs};
  if (final_frame) frame.pointer.reset();
  frame.last = final_frame;
  const std::string bytes = renderer_->render(frame, backend_->display_size());
  if (!bytes.empty()) backend_->write_display(bytes);
}

void Devices::refresh_if_due() {
  if (!backend_->has_view() || !taken_) return;
  if (backend_->now_us() - last_refresh_us_ >= kProgressRefreshUs) refresh();
}

std::uint64_t Devices::clock_origin_us() {
  if (!clock_origin_us_) clock_origin_us_ = backend_->now_us();
  return *clock_origin_us_;
}

void Devices::sleep_us(std::uint64_t us) {
  refresh();
  backend_->sleep_us(us);
}

void Devices::bell() {
  if (backend_->has_view()) backend_->write_display(kBell);
}

// As text, standard output has no cursor to move: when the console cursor
// stands at column 1 (after a mode set, say) while the text so far ends
// mid-line, the text starts a line of its own, as it does on the screen.
void Devices::write_stdout(std::string_view cp437) {
  put_stdout(cp437, false);
}

void Devices::write_stdout_shown(std::string_view cp437) {
  put_stdout(cp437, true);
}

void Devices::put_stdout(std::string_view cp437, bool shown) {
  if (cp437.empty()) return;
  const bool starts_line = screen_.cursor_x() == 1 && (shown || cp437.front() != '\n');
  for (const char ch : cp437) {
    const auto code = static_cast<std::uint8_t>(ch);
    if (shown) {
      screen_.put_glyph_keep_attribute(code);
    } else {
      screen_.put_keep_attribute(code);
    }
  }
  if (backend_->has_view() && taken_) return;
  send_stdout_text(shown ? cp437_shown_as_utf8(cp437) : cp437_to_utf8(cp437), starts_line);
}

void Devices::send_stdout_text(std::string text, bool starts_line) {
  if (starts_line && !stdout_at_line_start_) text.insert(0, 1, '\n');
  stdout_at_line_start_ = text.back() == '\n';
  backend_->write_stdout(text);
}

void Devices::write_plain_stdout(std::string_view utf8) {
  if (utf8.empty()) return;
  stdout_at_line_start_ = utf8.back() == '\n';
  backend_->write_stdout(utf8);
}

void Devices::end_stdout_line() {
  if (backend_->has_view() || stdout_at_line_start_) return;
  stdout_at_line_start_ = true;
  backend_->write_stdout("\n");
}

void Devices::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  end_stdout_line();
  if (!taken_) return;  // nothing was changed on the terminal
  if (backend_->has_view()) {
    backend_->show_normal_screen();
    renderer_->use_terminal_palette(PaletteSyntax::kNone);
    draw(true);
  }
  backend_->release(screen_.cursor_x(), screen_.cursor_y());
}

Devices& devices() {
  auto& instance = installed();
  if (!instance) {
    std::fputs("zolt: device used before install_devices\n", stderr);
    std::abort();
  }
  return *instance;
}

void install_devices(std::unique_ptr<Backend> backend) {
  uninstall_devices();
  installed() = std::make_unique<Devices>(std::move(backend));
}

void uninstall_devices() {
  auto& instance = installed();
  if (!instance) return;
  instance->shutdown();
  instance.reset();
}

}  // namespace zolt
