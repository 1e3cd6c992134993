// Support for the end-to-end tests: running the real binary as a child
// process, driving it in a tmux pane of 80x25, and reading the pane back
// with its colours.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zolt::e2e {

// The program under test: $ZOLT_BINARY (set by the test registration).
std::string zolt_binary();

// Fixture of every test that runs the program: skipped where the run was not
// told where the program is.
class ZoltBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (zolt_binary().empty()) GTEST_SKIP() << "ZOLT_BINARY is not set";
  }
};

struct ProcessResult {
  int status = -1;         // exit status; 128 + signal when killed by one
  bool timed_out = false;  // killed at the deadline
  std::string output;      // standard output (and error, unless it went to a file)
};

struct ProcessOptions {
  std::filesystem::path cwd;
  std::string stdin_path = "/dev/null";
  // Standard error to this file (created or emptied); empty: with standard output.
  std::string stderr_path;
  std::chrono::milliseconds timeout{60'000};
};

// Runs argv[0] (searched in PATH) with the arguments; never outlives the timeout.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options);

// Whether a tmux client can be run on this machine.
bool tmux_available();

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

inline constexpr int kPaneColumns = 80;
inline constexpr int kPaneRows = 25;

// One cell of a captured pane: its glyph (UTF-8) and its 24-bit colours when
// the pane holds them as such.
struct PaneCell {
  std::string glyph = " ";
  std::optional<Rgb> fg;
  std::optional<Rgb> bg;
};

// A captured pane: 25 rows of 80 cells, read from `capture-pane -p -e -N`.
class PaneShot {
 public:
  static PaneShot parse(const std::string& captured);
  // Row (from 1), columns from..to (from 1) as UTF-8.
  std::string text(int row, int from = 1, int to = 80) const;
  const PaneCell& cell(int column, int row) const;
  bool row_contains(int row, const std::string& needle) const;
  std::string dump() const;  // every row, for failure messages

 private:
  std::vector<std::vector<PaneCell>> rows_;
};

// True when the two colours differ by at most `tolerance` in every channel
// (renderers round the 6-bit VGA levels to 8 bits in slightly different ways).
bool near(const std::optional<Rgb>& actual, Rgb expected, int tolerance = 8);

// The standard VGA text colours, as 8-bit levels.
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kRed{170, 0, 0};
inline constexpr Rgb kCyan{0, 170, 170};
inline constexpr Rgb kBrown{170, 85, 0};
inline constexpr Rgb kGreen{0, 170, 0};
inline constexpr Rgb kLightGrey{170, 170, 170};
inline constexpr Rgb kLightGreen{85, 255, 85};
inline constexpr Rgb kLightBlue{85, 85, 255};
inline constexpr Rgb kYellow{255, 255, 85};

// A private tmux server (its own -L socket, no configuration) with one
// detached 80x25 session running a shell command. Killed on destruction.
class TmuxPane {
 public:
  TmuxPane();
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // Starts `command` (a sh command line) in `cwd`. To read the last screen of
  // a program that ends, either the command keeps the pane alive after it, or
  // `remain_on_exit` keeps the dead pane for final_shot().
  bool start(const std::filesystem::path& cwd, const std::string& command,
             bool remain_on_exit = false);
  // Keys by tmux name (Up, Enter, Escape, Tab, Space, ...).
  void keys(const std::vector<std::string>& names);
  // Bytes sent as they are (text, SGR mouse reports).
  void literal(const std::string& text);
  // `text` pasted as tmux pastes a buffer: between the paste's brackets when
  // the program asked for them (paste-buffer -p), its line breaks as CR.
  void paste(const std::string& text);
  // Left button pressed or released at a cell (column, row from 1).
  void press(int column, int row);
  void release(int column, int row);
  void click(int column, int row);

  PaneShot shot();
  // The pane as tmux shows it now, with its colours (capture-pane -e).
  std::string capture();
  // Polls the pane until `ready` holds or the deadline passes; the last shot
  // is kept for the failure message.
  bool wait_for(const std::function<bool(const PaneShot&)>& ready,
                std::chrono::milliseconds deadline = std::chrono::milliseconds(15'000));
  bool wait_for_text(int row, const std::string& needle,
                     std::chrono::milliseconds deadline = std::chrono::milliseconds(15'000));
  const PaneShot& last() const { return last_; }

  // The process id of the shell's child: the program under test, or -1.
  int program_pid();
  // A tmux format expanded for the pane (`#{alternate_on}`, `#{cursor_flag}`,
  // `#{mouse_any_flag}`, ...), without its line break.
  std::string format(const std::string& text);
  // Stops the program as a user would: Ctrl+C typed in the pane, or else a
  // SIGTERM sent to it. False when no program could be found to signal.
  bool interrupt_program(bool ctrl_c);

  // For a pane started with `remain_on_exit`: waits until its command has
  // ended and tmux reports the pane dead, which it does once it has read all
  // the command wrote, then captures it. The 25 rows the command left,
  // wherever tmux's own closing line moved them; none when the pane did not
  // die before the deadline.
  std::optional<PaneShot> final_shot(
      std::chrono::milliseconds deadline = std::chrono::milliseconds(15'000));
  // For such a pane: whether tmux reports it dead.
  bool dead();

 private:
  ProcessResult tmux(std::vector<std::string> args);
  std::string socket_;
  bool started_ = false;
  PaneShot last_;
};

// Polls `ready`, `poll` apart, until it holds or `deadline` has passed;
// whether it held.
bool poll_until(const std::function<bool()>& ready, std::chrono::milliseconds deadline,
                std::chrono::milliseconds poll);

// Waits until `path` exists with content, up to the deadline; the content or nullopt.
std::optional<std::string> wait_for_file(const std::filesystem::path& path,
                                         std::chrono::milliseconds deadline);

// Deterministic bytes that differ from part to part.
std::string pattern_bytes(std::size_t n, std::uint32_t seed);
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// What `sha256sum` itself writes for files of these names and bytes, in this
// order (each written to a folder of its own and summed there): the lines a
// split's sum file must hold for those parts.
std::string sha256sum_lines(const std::vector<std::pair<std::string, std::string>>& files);
// The same for files that stand in `folder` under these names.
std::string sha256sum_of(const std::filesystem::path& folder,
                         const std::vector<std::string>& names);

}  // namespace zolt::e2e
