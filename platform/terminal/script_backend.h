// A Backend driven by a script, for tests: input bytes stamped with virtual
// times, a virtual clock that moves only when the program sleeps or waits
// for input, and the display and standard-output bytes captured.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "platform/terminal/backend.h"

namespace zolt {

class ScriptBackend : public Backend {
 public:
  struct Options {
    bool view = true;         // standard output is a terminal
    bool keyboard = true;     // standard input is a terminal (mouse present)
    bool error_view = false;  // standard error is a terminal
    DisplaySize size{kScreenColumns, kScreenRows};
    std::map<std::string, std::string> env{{"COLORTERM", "truecolor"}};
    std::string kernel_release = "6.1.0-amd64";
    std::uint8_t windows_enhanced_mode = 0;
    // When the scripted bytes are used up: true, the input ends (key reads
    // give Esc); false, reads time out forever (the clock still moves).
    bool end_when_exhausted = true;
    // As every terminal does, the device attributes asked (CSI c) are
    // answered at once, and nothing else is; false: the test answers.
    bool answers_device_attributes = true;
  };

  ScriptBackend() : ScriptBackend(Options{}) {}
  explicit ScriptBackend(Options options) : options_(std::move(options)) {}

  // `bytes` arrive at virtual time `at_us` (absolute); arrivals keep their order.
  void input_at(std::uint64_t at_us, std::string_view bytes);
  // `bytes` arrive `after_us` after the last scripted arrival (or after now).
  void input(std::string_view bytes, std::uint64_t after_us = 0);
  // The display changes size (as a SIGWINCH would tell).
  void resize(DisplaySize size);

  std::uint64_t now() const { return now_us_; }
  const std::string& display_output() const { return display_; }
  void clear_display_output() { display_.clear(); }
  const std::string& stdout_output() const { return stdout_; }
  const std::string& stderr_output() const { return stderr_; }
  int display_writes() const { return display_writes_; }
  bool taken() const { return taken_; }
  bool released() const { return released_; }
  std::uint64_t slept_us() const { return slept_us_; }
  // Where display_output() stood when the normal screen was shown; npos before.
  std::size_t normal_screen_at() const { return normal_screen_at_; }
  const std::string& extra_restore() const { return extra_restore_; }

  ReadResult read_input(std::string& out, std::uint64_t timeout_us) override;
  void write_display(std::string_view bytes) override;
  void write_stdout(std::string_view utf8) override;
  void write_stderr(std::string_view utf8) override { stderr_.append(utf8); }
  std::uint64_t now_us() override { return now_us_; }
  void sleep_us(std::uint64_t us) override;
  DisplaySize display_size() override { return options_.size; }
  bool has_view() const override { return options_.view; }
  bool has_keyboard() const override { return options_.keyboard; }
  bool has_error_view() const override { return options_.error_view; }
  void take() override { taken_ = true; }
  void release(int, int) override { released_ = true; }
  void show_normal_screen() override { normal_screen_at_ = display_.size(); }
  void set_extra_restore(std::string_view bytes) override { extra_restore_ = bytes; }
  bool take_redraw_request() override;
  std::string environment(const char* name) const override;
  std::string kernel_release() const override { return options_.kernel_release; }
  std::uint8_t windows_enhanced_mode() const override { return options_.windows_enhanced_mode; }

 private:
  struct Arrival {
    std::uint64_t at_us;
    std::string bytes;
  };
  Options options_;
  std::deque<Arrival> arrivals_;
  std::uint64_t now_us_ = 0;
  std::uint64_t slept_us_ = 0;
  std::string display_;
  std::string stdout_;
  std::string stderr_;
  std::string extra_restore_;
  std::size_t normal_screen_at_ = std::string::npos;
  int display_writes_ = 0;
  bool taken_ = false;
  bool released_ = false;
  bool redraw_ = false;
};

}  // namespace zolt
