#include "ui/plain_lines.h"

#include <cstdio>

#include "platform/files/stream.h"
#include "platform/model/cp437.h"
#include "platform/pc/console.h"
#include "platform/pc/devices.h"

namespace zolt {

namespace {

constexpr double kBytesPerMegabyte = 1'000'000.0;
constexpr int kPercent = 100;
constexpr std::size_t kProgressRoom = 160;
// Back to the first column, then clear to the line's end, so a shorter redraw leaves no tail of a
// longer one.
constexpr std::string_view kEraseLine = "\r\x1b[K";

Backend& backend() {
  return devices().backend();
}

// A failure's lines in UTF-8: the fixed text with its line breaks, the name
// in it as its glyphs.
std::string failure_text(const Failure& failure) {
  const std::string_view message = failure.message;
  if (failure.file_at == std::string::npos) return cp437_to_utf8(message);
  // The name is cut out by position, so file_at plus its length must not pass the end of the
  // message, or substr throws.
  const std::size_t name_end = failure.file_at + failure.file.size();
  return cp437_to_utf8(message.substr(0, failure.file_at)) +
         cp437_shown_as_utf8(message.substr(failure.file_at, failure.file.size())) +
         cp437_to_utf8(message.substr(name_end));
}

// "BIG.003: No space left on device"; the reason alone when no file failed.
// A reason in the program's own words is the whole line.
std::string reason_line(const Failure& failure) {
  if (!failure.reason.empty()) return cp437_shown_as_utf8(failure.reason);
  std::string reason = system_reason(failure.error);
  if (failure.file.empty()) return reason;
  return cp437_shown_as_utf8(failure.file) + ": " + reason;
}

}  // namespace

std::string failure_lines(const Failure& failure) {
  std::string lines = failure_text(failure) + "\n";
  if (failure.error != 0 || !failure.reason.empty()) lines += reason_line(failure) + "\n";
  return lines;
}

// An unseen desk gives kStreams whether or not there is a keyboard; the keyboard matters only when
// the desk is in view.
PlainMode plain_mode_for(bool command_line, bool view, bool keyboard) {
  if (!command_line) return PlainMode::kOff;
  if (!view) return PlainMode::kStreams;
  return keyboard ? PlainMode::kOff : PlainMode::kAfterFarewell;
}

// Assigning a fresh object in place also drops kept lines and progress left by an earlier run,
// while references from plain_lines() stay valid.
void PlainLines::start(PlainMode mode) {
  *this = PlainLines();
  mode_ = mode;
}

// Standard output's lines start with their line break, as the loading line
// does; the last one is ended before a line on standard error and at the end.
void PlainLines::result(std::string_view cp437, bool kept) {
  if (mode_ == PlainMode::kAfterFarewell && kept) kept_.emplace_back(cp437);
  if (mode_ != PlainMode::kStreams) return;
  devices().write_plain_stdout("\n" + cp437_shown_as_utf8(cp437));
}

void PlainLines::note(std::string_view cp437) {
  if (mode_ == PlainMode::kAfterFarewell) kept_.emplace_back(cp437);
  if (mode_ != PlainMode::kStreams) return;
  end_progress();
  devices().end_stdout_line();
  backend().write_stderr(cp437_shown_as_utf8(cp437) + "\n");
}

void PlainLines::refusal(std::string_view cp437, std::string_view detail) {
  if (mode_ == PlainMode::kAfterFarewell) kept_.emplace_back(cp437);
  if (mode_ != PlainMode::kStreams) return;
  end_progress();
  devices().end_stdout_line();
  std::string lines = cp437_shown_as_utf8(cp437) + "\n";
  if (!detail.empty()) lines += cp437_shown_as_utf8(detail) + "\n";
  backend().write_stderr(lines);
}

bool PlainLines::failure(const Failure& failure) {
  if (mode_ != PlainMode::kStreams) return false;
  end_progress();
  devices().end_stdout_line();
  backend().write_stderr(failure_lines(failure));
  return true;
}

bool PlainLines::shows_progress() const {
  return mode_ == PlainMode::kStreams && backend().has_error_view();
}

// The engine numbers parts from 0 (as their names do); the line counts them
// from 1 to their number.
void PlainLines::part_begun(int number, int last) {
  part_ = number + 1;
  last_part_ = last + 1;
}

void PlainLines::bytes_done(std::uint64_t done, std::uint64_t total) {
  if (!shows_progress()) return;
  done_ = done;
  total_ = total;
  const std::uint64_t now = backend().now_us();
  if (!progress_started_) {
    progress_started_ = true;
    started_us_ = now;
    draw_progress(now);
    return;
  }
  if (now - drawn_us_ >= kProgressRefreshUs) draw_progress(now);
}

// "  42%  12600000 of 30000000 bytes, part 8 of 20, 95.3 MB/s"; without a
// known total, the bytes alone.
void PlainLines::draw_progress(std::uint64_t now_us) {
  drawn_us_ = now_us;
  const double seconds = static_cast<double>(now_us - started_us_) / kUsPerSecond;
  const double rate = seconds > 0 ? static_cast<double>(done_) / kBytesPerMegabyte / seconds : 0;
  char line[kProgressRoom];
  if (total_ > 0) {
    // Multiplying before the integer division keeps the fraction, which is then cut: 29999999 of
    // 30000000 gives 99%, and 100% needs every byte.
    std::snprintf(line, sizeof line, "%3llu%%  %llu of %llu bytes, part %d of %d, %.1f MB/s",
                  static_cast<unsigned long long>(done_ * kPercent / total_),
                  static_cast<unsigned long long>(done_), static_cast<unsigned long long>(total_),
                  part_, last_part_, rate);
  } else {
    std::snprintf(line, sizeof line, "%llu bytes, part %d of %d, %.1f MB/s",
                  static_cast<unsigned long long>(done_), part_, last_part_, rate);
  }
  backend().write_stderr(std::string(kEraseLine) + line);
  progress_shown_ = true;
}

void PlainLines::end_progress() {
  // Erases only what was drawn, so no escape codes reach a standard error without a view.
  if (progress_shown_) backend().write_stderr(kEraseLine);
  progress_shown_ = false;
  progress_started_ = false;
}

void PlainLines::repeat_kept() {
  if (mode_ != PlainMode::kAfterFarewell) return;
  for (const std::string& line : kept_) {
    print_shown(line);
    console_print("\n");
  }
  kept_.clear();
}

PlainLines& plain_lines() {
  static PlainLines instance;
  return instance;
}

}  // namespace zolt
