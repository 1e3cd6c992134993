// The plain view of a command-line run off the desk: what the desk shows,
// written as whole UTF-8 lines on the standard streams, and the progress line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/outcome.h"

namespace zolt {

enum class PlainMode {
  kOff,            // interactive, or the desk is seen and answered: nothing more
  kStreams,        // standard output is no terminal: results there, refusals on stderr
  kAfterFarewell,  // the desk is seen but nobody answers its waits: repeated at the end
};

// A failure as the plain view writes it: its block, then the reason line
// ("BIG.003: No space left on device", or the reason alone when no file
// failed), in UTF-8, each line ended.
std::string failure_lines(const Failure& failure);

// The mode of a run: command line or not, standard output and input terminals or not.
PlainMode plain_mode_for(bool command_line, bool view, bool keyboard);

// The one plain view of the run; off until start(). Precondition of every
// call but start: the devices are installed.
class PlainLines {
 public:
  void start(PlainMode mode);
  PlainMode mode() const { return mode_; }
  // Standard output is no terminal in a command-line run: there is no screen
  // to read, so the key wait that ends its split or merge is skipped.
  bool no_screen() const { return mode_ == PlainMode::kStreams; }

  // A result line (the selected file, a part, the joining line, work done);
  // `kept` lines are also repeated after the farewell. Every line of the
  // plain view shows its codes as the screen does: a control code or 7Fh in
  // a name comes out as its glyph, never as itself.
  void result(std::string_view cp437, bool kept);
  // A note of what the operation did beside its results (a part rebuilt),
  // as one whole line on standard error.
  void note(std::string_view cp437);
  // A refusal, as one whole line, and the line that tells why when the
  // refusal has one (`detail`, empty: none).
  void refusal(std::string_view cp437, std::string_view detail = {});
  // The lines of a failure on standard error, and one line more when it has
  // a reason: its own words, or when a system call failed the file and the
  // system's reason; false when the mode is
  // not kStreams (the desk shows it).
  bool failure(const Failure& failure);

  // Progress on standard error when it is a terminal and standard output is
  // not: the first line at the first bytes told, then at most ten redraws a
  // second, erased by end_progress. `number` and
  // `last` are part numbers (from 0); the line says "part k of n" from 1 to n.
  void part_begun(int number, int last);
  void bytes_done(std::uint64_t done, std::uint64_t total);
  void end_progress();

  // After the farewell: the kept lines and the refusal once more (kAfterFarewell).
  void repeat_kept();

 private:
  bool shows_progress() const;
  void draw_progress(std::uint64_t now_us);

  PlainMode mode_ = PlainMode::kOff;
  std::vector<std::string> kept_;
  int part_ = 0;
  int last_part_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t started_us_ = 0;
  std::uint64_t drawn_us_ = 0;
  bool progress_shown_ = false;
  bool progress_started_ = false;
};

PlainLines& plain_lines();

// An operation's progress told to the plain view alone (its lines are the
// caller's to print): for `--check` and `--repair`, which never draw the desk.
class PlainProgress : public OperationReport {
 public:
  void part_begun(int number, int last, const std::string&) override {
    plain_lines().part_begun(number, last);
  }
  void bytes_done(std::uint64_t done, std::uint64_t total) override {
    plain_lines().bytes_done(done, total);
  }
  void line(ReportLine, const std::string&) override {}
};

}  // namespace zolt
