// The device models glued to the installed backend.
#include "platform/pc/devices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/model/cp437.h"
#include "platform/model/input_decoder.h"
#include "platform/terminal/renderer.h"

namespace zolt {

namespace {

constexpr std::string_view kBell = "\a";
// DECRQSS for the cursor style (DECSCUSR), and the device attributes that
// tell when no answer is coming.
constexpr std::string_view kCursorStyleQuery = "\x1bP$q q\x1b\\";
constexpr std::string_view kDeviceAttributesQuery = "\x1b[c";
constexpr std::string_view kCsi = "\x1b[";

// A reported cursor style: a number, then " q" (xterm's steady block: "2 q").
bool is_cursor_style(std::string_view text) {
  constexpr std::string_view kFinal = " q";
  if (!text.ends_with(kFinal)) return false;
  text.remove_suffix(kFinal.size());
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

std::unique_ptr<Devices>& installed() {
  static std::unique_ptr<Devices> instance;
  return instance;
}

}  // namespace

Devices::Devices(std::unique_ptr<Backend> backend)
    : backend_(std::move(backend)),
      decoder_(std::make_unique<InputDecoder>()),
      renderer_(std::make_unique<Renderer>(detect_color_depth(*backend_))) {}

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

// One write: the cursor style, then the colour table's entries where it may
// be set, then the device attributes that every terminal answers last.
void Devices::ask_terminal() {
  if (!backend_->has_view()) return;
  const PaletteSyntax syntax = palette_syntax_to_try(*backend_);
  const bool true_colour = detect_color_depth(*backend_) == ColorDepth::kTrueColor;
  if (syntax == PaletteSyntax::kLinuxConsole) {
    // No questions: the console knows none of them and would show them.
    if (!true_colour) use_linux_console_palette();
    return;
  }
  if (!backend_->has_keyboard()) return;  // the answers would come in nowhere
  cursor_probe_ = true;
  std::string questions(kCursorStyleQuery);
  const bool ask_palette = !true_colour && syntax == PaletteSyntax::kXterm;
  if (ask_palette) palette_probe_ = PaletteProbe::kAsking;
  questions += ask_palette ? palette_query() : std::string(kDeviceAttributesQuery);
  backend_->write_display(questions);
  expect_answers(Query::kStatusString, 1);
  if (ask_palette) expect_answers(Query::kColour, kTerminalColours);
  expect_answers(Query::kDeviceAttributes, 1);
}

void Devices::use_linux_console_palette() {
  palette_restore_ = palette_restore(PaletteSyntax::kLinuxConsole, {});
  update_extra_restore();
  renderer_->use_terminal_palette(PaletteSyntax::kLinuxConsole);
}

void Devices::take_cursor_style(const StatusReport& report) {
  if (!cursor_probe_) return;
  cursor_probe_ = false;
  if (!report.valid || !is_cursor_style(report.text)) return;
  cursor_restore_ = std::string(kCsi) + report.text;
  update_extra_restore();
  renderer_->use_cursor_styles(true);
}

void Devices::update_extra_restore() {
  backend_->set_extra_restore(palette_restore_ + cursor_restore_);
}

void Devices::expect_answers(Query query, int count) {
  const std::uint64_t now_ms = backend_->now_us() / kUsPerMs;
  for (int i = 0; i < count; ++i) decoder_->expect_answer(query, now_ms);
}

void Devices::end_palette_probe() {
  palette_probe_ = PaletteProbe::kNone;
  const bool answered = std::any_of(reported_colours_.begin(), reported_colours_.end(),
                                    [](const std::string& value) { return !value.empty(); });
  if (!answered) return;
  renderer_->set_shown_colours(shown_colours(reported_colours_));
  // The restore is in place before the table changes: a signal puts it back.
  palette_restore_ = palette_restore(PaletteSyntax::kXterm, reported_colours_);
  update_extra_restore();
  trial_colours_ = terminal_colours_of(palette_);
  read_back_ = {};
  palette_probe_ = PaletteProbe::kChecking;
  backend_->write_display(palette_setting(PaletteSyntax::kXterm, trial_colours_, {}, false) +
                          palette_check_query());
  expect_answers(Query::kColour, static_cast<int>(kCheckedEntries.size()));
  expect_answers(Query::kDeviceAttributes, 1);
}

void Devices::end_palette_check() {
  palette_probe_ = PaletteProbe::kNone;
  if (palette_took(trial_colours_, read_back_)) {
    renderer_->use_terminal_palette(PaletteSyntax::kXterm);
  } else {
    backend_->write_display(palette_restore_);
  }
}

void Devices::take_colour_report(const ColourReport& report) {
  if (report.index < 0 || report.index >= kTerminalColours) return;
  const auto i = static_cast<std::size_t>(report.index);
  if (palette_probe_ == PaletteProbe::kAsking) reported_colours_[i] = report.value;
  if (palette_probe_ == PaletteProbe::kChecking) read_back_[i] = report.value;
}

void Devices::route(const std::vector<InputEvent>& events) {
  for (const InputEvent& e : events) {
    switch (e.kind) {
      case InputEvent::Kind::kKey:
        keyboard_.push(e.key);
        break;
      case InputEvent::Kind::kMouse:
        mouse_.report(e.mouse);
        break;
      case InputEvent::Kind::kColourReport:
        take_colour_report(e.colour);
        break;
      case InputEvent::Kind::kDeviceAttributes:
        cursor_probe_ = false;  // answered before, or not at all
        if (palette_probe_ == PaletteProbe::kAsking) {
          end_palette_probe();
        } else if (palette_probe_ == PaletteProbe::kChecking) {
          end_palette_check();
        }
        break;
      case InputEvent::Kind::kStatusString:
        take_cursor_style(e.status);
        break;
    }
  }
}

void Devices::idle() {
  std::uint64_t wait_us = kWaitForever;
  if (const auto deadline_ms = decoder_->deadline_ms()) {
    const std::uint64_t deadline_us = *deadline_ms * kUsPerMs;
    const std::uint64_t now = backend_->now_us();
    wait_us = deadline_us > now ? deadline_us - now : 0;
  }
  pump(wait_us);
}

void Devices::pump(std::uint64_t timeout_us) {
  refresh();
  take_in(timeout_us);
}

void Devices::discard_keys() {
  take_in(0);
  keyboard_.clear();
  refresh();
}

void Devices::take_in(std::uint64_t timeout_us) {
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
  const std::string bytes = renderer_->render(frame, backend_->display_size());
  if (!bytes.empty()) backend_->write_display(bytes);
}

void Devices::refresh_if_due() {
  if (!backend_->has_view() || !taken_) return;
  if (backend_->now_us() - last_refresh_us_ >= kProgressRefreshUs) refresh();
}

std::uint64_t Devices::now_us() {
  refresh();
  return backend_->now_us();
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
