// The terminal matrix: the real program in real terminal emulators (xterm
// three ways, st, urxvt), each in a virtual X server of its own, read back
// as the user sees it: pixels grabbed with xwd, and the emulator's colour
// table and cursor style asked by a shell command before and after each run.
//
// Each emulator runs the program three times, left by Esc, by SIGTERM, and
// by Ctrl+Z, `fg` and Esc. Before each run the shell clears the screen,
// prints a marker line and writes the emulator's answers to a file.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/emulator_shell.h"
#include "e2e/x_session.h"
#include "e2e/xwd_image.h"
#include "platform/model/palette.h"
#include "platform/terminal/sgr_colour.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kStepDeadline = milliseconds(8'000);
constexpr auto kPoll = milliseconds(10);
constexpr auto kCursorBlinkGap = milliseconds(600);
// The cells after the prompt that a command typed there ("z esc") fills.
constexpr int kCommandCells = 8;
// The fewest steps a fade to black is to take, as set in the terminal's
// colour table (the program's own fade takes 21).
constexpr int kFadeStepsWanted = 12;
constexpr int kVgaTolerance = 8;

struct Emulator {
  const char* name;
  std::string program;
  std::vector<std::string> argv;  // up to the option before the command
  bool table_settable;            // the palette path is to be taken
  bool cursor_answers;            // it reports its cursor style
};

// GoogleTest looks this printer up by its own name.
void PrintTo(const Emulator& e, std::ostream* os) {  // NOLINT(readability-identifier-naming)
  *os << e.name;
}

const Emulator kEmulators[] = {
    {"xterm", "xterm", {"xterm", "-tn", "xterm", "-geometry", "80x25+0+0", "-e"}, true, true},
    {"xterm_256color",
     "xterm",
     {"xterm", "-tn", "xterm-256color", "-geometry", "80x25+0+0", "-e"},
     true,
     true},
    {"xterm_no_colour_ops",
     "xterm",
     {"xterm", "-tn", "xterm", "-xrm", "XTerm*allowColorOps: false", "-geometry", "80x25+0+0",
      "-e"},
     false,
     true},
    {"st", "st", {"st", "-g", "80x25+0+0", "-e"}, true, false},
    {"urxvt",
     "urxvt",
     {"urxvt", "-tn", "rxvt-unicode-256color", "+sb", "-geometry", "80x25+0+0", "-e"},
     true,
     false},
};

// The shell's functions: `b NAME` clears, prints the marker in red (entry 1
// of the table, so a table left changed shows in it) and writes the answers;
// `z NAME` runs the program, its pid in a file; `p NAME` writes the answers
// after; `r NAME` runs it as `z` does, all it writes kept. Every prompt is
// counted in a file.
std::string rc_file() {
  return counted_prompt_rc() + recorded_run_with_pid_rc() +
         "b() { clear; printf '\\033[31mZOLT-MARKER-LINE\\033[0m\\n'; \"$PROBE\" \"$D/before.$1\"; "
         "}\n" +
         run_with_pid_rc() +
         "p() { \"$PROBE\" \"$D/after.$1\"; }\n";
}

// The probe's answers: the colour and cursor lines, and the cursor's place.
struct Answers {
  std::string table_and_cursor;
  int row = 0;
  int column = 0;
};

std::optional<Answers> read_answers(const fs::path& path) {
  const auto text = wait_for_file(path, kStepDeadline);
  if (!text) return std::nullopt;
  Answers a;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("position ", 0) == 0) {
      std::istringstream(line.substr(9)) >> a.row >> a.column;
    } else {
      a.table_and_cursor += line + "\n";
    }
  }
  return a;
}

// The most steps in which one entry of the colour table was set darker and
// darker down to black, in what the program wrote to the terminal: the
// sequences ESC ] 4 ; N ; rgb:RR/GG/BB. Counted from the writes, not from
// screenshots, the count holds however late the emulator draws.
int fade_steps(const std::string& written) {
  constexpr int kEntries = 256;
  constexpr std::string_view kSet = "\x1b]4;";
  std::vector<int> last(kEntries, -1);
  std::vector<int> run(kEntries, 0);
  int most = 0;
  for (auto at = written.find(kSet); at != std::string::npos;
       at = written.find(kSet, at + kSet.size())) {
    int entry = 0;
    unsigned r = 0;
    unsigned g = 0;
    unsigned b = 0;
    if (std::sscanf(written.c_str() + at + kSet.size(), "%d;rgb:%2x/%2x/%2x", &entry, &r, &g,
                    &b) != 4 ||
        entry < 0 || entry >= kEntries) {
      continue;
    }
    const auto k = static_cast<std::size_t>(entry);
    const int brightness = static_cast<int>(r + g + b);
    run[k] = last[k] >= 0 && brightness < last[k] ? run[k] + 1 : 0;
    last[k] = brightness;
    if (brightness == 0) most = std::max(most, run[k]);
  }
  return most;
}

bool greenish(const Rgb& c) {
  return c.g > c.r + 40 && c.g > c.b + 40;
}
bool cyanish(const Rgb& c) {
  return c.g > c.r + 40 && c.b > c.r + 40;
}
bool near_rgb(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) <= kVgaTolerance && std::abs(a.g - b.g) <= kVgaTolerance &&
         std::abs(a.b - b.b) <= kVgaTolerance;
}
zolt::Rgb as_zolt(const Rgb& c) {
  return zolt::Rgb{c.r, c.g, c.b};
}

std::string describe(const Rgb& c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

class TerminalMatrix : public ::testing::TestWithParam<Emulator> {
 protected:
  void SetUp() override {
    const auto missing = missing_x_programs(GetParam().program);
    std::string names;
    for (const auto& m : missing) names += " " + m;
    ASSERT_TRUE(missing.empty()) << "not installed (make deps):" << names;
    dir_ = dir_holder_.path();
    session_ = std::make_unique<XSession>(dir_);
    ASSERT_TRUE(session_->running()) << "Xvfb did not start";
    write_file(dir_ / "rc", rc_file());
    ASSERT_TRUE(session_->start_terminal(
        running_bash(GetParam().argv, dir_ / "rc"),
        {{"D", dir_.string()}, {"PROBE", ZOLT_TERMINAL_PROBE}, {"ZOLT", zolt_binary()}}))
        << "no window";
    ASSERT_TRUE(wait_prompts(1));
  }

  int prompts() const { return prompts_shown(dir_); }
  bool wait_prompts(int n) const {
    return poll_until([&] { return prompts() >= n; }, kStepDeadline, kPoll);
  }
  // A command typed at the prompt, and the prompt back after it.
  bool command(const std::string& line) {
    const int before = prompts();
    session_->type(line + "\n");
    return wait_prompts(before + 1);
  }

  std::optional<XwdImage> grab_until(const std::function<bool(const XwdImage&)>& ready,
                                     milliseconds step = kStepDeadline) {
    const auto deadline = Clock::now() + step;
    while (Clock::now() < deadline) {
      auto image = session_->grab();
      if (image && grid_ && ready(*image)) return image;
      std::this_thread::sleep_for(kPoll);
    }
    return std::nullopt;
  }
  Rgb dominant(const XwdImage& image, int column, int row) const {
    return cell_colours(image, *grid_, column, row).front().first;
  }
  bool presentation_shown(const XwdImage& image) const { return cyanish(dominant(image, 40, 20)); }
  bool desk_shown(const XwdImage& image) const { return greenish(dominant(image, 78, 24)); }

  pid_t program_pid(const std::string& run) const { return run_pid(dir_, run, kStepDeadline); }
  static bool wait_gone(pid_t pid, milliseconds step = kStepDeadline) {
    return poll_until([&] { return ::kill(pid, 0) != 0; }, step, kPoll);
  }

  // The state before a run: its answers, the screen and the cursor's cell.
  struct Before {
    Answers answers;
    XwdImage screen;
    std::vector<std::pair<Rgb, int>> cursor_cell[2];
  };
  std::optional<Before> prepare(const std::string& run) {
    if (!command("b " + run)) return std::nullopt;
    auto answers = read_answers(dir_ / ("before." + run));
    if (!answers) return std::nullopt;
    if (!grid_) {
      const auto any = session_->grab();
      if (any) grid_ = CellGrid::of(*any);
    }
    if (!grid_) return std::nullopt;
    auto first = grab_until([&](const XwdImage& i) { return prompt_drawn(i, *answers); });
    if (!first) return std::nullopt;
    Before b{*answers, *first, {}};
    const int column = answers->column + 2;  // after the prompt "$ "
    b.cursor_cell[0] = cell_colours(*first, *grid_, column, answers->row);
    std::this_thread::sleep_for(kCursorBlinkGap);
    auto second = session_->grab();
    if (!second) return std::nullopt;
    b.cursor_cell[1] = cell_colours(*second, *grid_, column, answers->row);
    return b;
  }

  bool glyph_at(const XwdImage& image, int column, int row) const {
    return cell_colours(image, *grid_, column, row).size() > 1;
  }
  // The emulator draws the screen a moment after the shell counted the
  // prompt: the marker, the prompt "$ " where the answers put the cursor, and
  // nothing after it (the last frame drawn before showed the command typed
  // at the prompt below the marker).
  bool prompt_drawn(const XwdImage& image, const Answers& answers) const {
    if (!glyph_at(image, 1, 1) || !glyph_at(image, answers.column, answers.row)) return false;
    for (int column = answers.column + 3; column <= answers.column + kCommandCells; ++column) {
      if (glyph_at(image, column, answers.row)) return false;
    }
    return true;
  }

  // The program started and shown its presentation screen; `recorded`: run
  // by `r`, all it writes kept in out.RUN.
  pid_t start(const std::string& run, bool recorded = false) {
    session_->type(std::string(recorded ? "r " : "z ") + run + "\n");
    const pid_t pid = program_pid(run);
    EXPECT_TRUE(grab_until([&](const XwdImage& i) { return presentation_shown(i); }))
        << "no presentation screen";
    return pid;
  }

  // Space on the presentation screen, and the desk shown after its fade.
  void fade_to_desk() {
    session_->key("space");
    EXPECT_TRUE(grab_until([&](const XwdImage& i) {
      return cells_brightness(i, *grid_) >= 1.0 && desk_shown(i);
    })) << "no desk after the fade";
  }

  // The bar's and >Ok<'s colours: the VGA's backgrounds on the palette path,
  // else each pair legible to its floor.
  void check_desk_colours() {
    const Palette vga;
    // On the palette path the desk is read once its fade in has ended: >Ok<'s
    // background at its VGA colour.
    const zolt::Rgb ok_bg = text_colour_rgb(vga, 2);
    const auto desk = grab_until([&](const XwdImage& i) {
      return desk_shown(i) && (!GetParam().table_settable ||
                               near_rgb(dominant(i, 78, 24), Rgb{ok_bg.r, ok_bg.g, ok_bg.b}));
    });
    ASSERT_TRUE(desk) << "the desk not shown in its colours";
    const struct {
      const char* name;
      int from;
      int to;
      int row;
      int fg;
      int bg;
    } pieces[] = {{"split bar", 10, 27, 3, 14, 6}, {">Ok<", 77, 80, 24, 10, 2}};
    for (const auto& piece : pieces) {
      SCOPED_TRACE(piece.name);
      const zolt::Rgb vga_fg = text_colour_rgb(vga, piece.fg);
      const zolt::Rgb vga_bg = text_colour_rgb(vga, piece.bg);
      for (int column = piece.from; column <= piece.to; ++column) {
        const auto colours = cell_colours(*desk, *grid_, column, piece.row);
        const Rgb bg = colours.front().first;
        if (GetParam().table_settable) {
          EXPECT_TRUE(near_rgb(bg, Rgb{vga_bg.r, vga_bg.g, vga_bg.b}))
              << "column " << column << " background " << describe(bg);
        }
        if (GetParam().table_settable || colours.size() < 2) continue;  // blank cells too
        // The text: its fullest pixels, the ones most unlike the background
        // (where glyphs are smoothed, the others are blends).
        Rgb fg = colours[1].first;
        for (const auto& [c, n] : colours) {
          if (contrast_ratio(as_zolt(c), as_zolt(bg)) > contrast_ratio(as_zolt(fg), as_zolt(bg))) {
            fg = c;
          }
        }
        EXPECT_GE(contrast_ratio(as_zolt(fg), as_zolt(bg)), legible_floor(vga_fg, vga_bg) - 0.01)
            << "column " << column << ": " << describe(fg) << " on " << describe(bg);
      }
    }
  }

  // After a way out: the same answers, the cursor's cell as it was where the
  // style cannot be asked, and (unless the farewell covers it) the marker.
  void check_left_as_found(const std::string& run, const Before& before) {
    ASSERT_TRUE(command("p " + run));
    const auto after = read_answers(dir_ / ("after." + run));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->table_and_cursor, before.answers.table_and_cursor);
    if (GetParam().cursor_answers) return;
    const int column = after->column + 2;
    using Cell = std::vector<std::pair<Rgb, int>>;
    const auto looks_as_before = [](const Cell& now, const Cell& then) {
      if (now.size() != then.size()) return false;
      for (std::size_t i = 0; i < now.size(); ++i) {
        if (!near_rgb(now[i].first, then[i].first) || now[i].second != then[i].second) return false;
      }
      return true;
    };
    // The first frame once the prompt is drawn (the emulator draws it after
    // the shell counted it), the second 600 ms later.
    const auto first = grab_until([&](const XwdImage& i) {
      return looks_as_before(cell_colours(i, *grid_, column, after->row), before.cursor_cell[0]);
    });
    EXPECT_TRUE(first) << "the cursor's cell is not as it was before the start";
    std::this_thread::sleep_for(kCursorBlinkGap);
    const auto second = session_->grab();
    ASSERT_TRUE(second);
    EXPECT_TRUE(
        looks_as_before(cell_colours(*second, *grid_, column, after->row), before.cursor_cell[1]))
        << "the cursor's cell 600 ms later";
  }
  // The marker line above the prompt shows again as it was before the start:
  // the emulator draws it once the program has given the screen back, which
  // may come some frames after the shell saw the program go.
  void expect_marker(const Before& before) {
    const auto shown = grab_until(
        [&](const XwdImage& i) { return same_cells(i, before.screen, *grid_, 1, 1, 80); });
    EXPECT_TRUE(shown) << "the marker line";
  }

  testing::TempDir dir_holder_;
  fs::path dir_;
  std::unique_ptr<XSession> session_;
  std::optional<CellGrid> grid_;
};

TEST_P(TerminalMatrix, FadesInStepsAndLeavesTheTerminalAsFound) {
  const auto started = Clock::now();
  {
    SCOPED_TRACE("Esc");
    const auto before = prepare("esc");
    ASSERT_TRUE(before) << "the shell's answers or picture before the start";
    const int prompts_before = prompts();
    const pid_t pid = start("esc", true);
    ASSERT_GT(pid, 0);
    fade_to_desk();
    check_desk_colours();
    session_->key("Escape");
    ASSERT_TRUE(wait_gone(pid)) << "Esc at the desk did not end the program";
    // The recorder ends after the program, with all it wrote passed on.
    ASSERT_TRUE(wait_prompts(prompts_before + 1));
    const auto written = read_file(dir_ / "out.esc");
    const int steps = fade_steps(written);
    RecordProperty("fade_steps", steps);
    std::printf("%s: fade steps %d\n", GetParam().name, steps);
    if (GetParam().table_settable) {
      EXPECT_GE(steps, kFadeStepsWanted);
    }
    check_left_as_found("esc", *before);
  }
  {
    SCOPED_TRACE("SIGTERM");
    const auto before = prepare("term");
    ASSERT_TRUE(before);
    const int prompts_before = prompts();
    const pid_t pid = start("term");
    ASSERT_GT(pid, 0);
    fade_to_desk();
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(wait_gone(pid));
    ASSERT_TRUE(wait_prompts(prompts_before + 1));
    expect_marker(*before);
    check_left_as_found("term", *before);
  }
  {
    SCOPED_TRACE("Ctrl+Z, fg, Esc");
    const auto before = prepare("stop");
    ASSERT_TRUE(before);
    const int prompts_before = prompts();
    const pid_t pid = start("stop");
    ASSERT_GT(pid, 0);
    fade_to_desk();
    session_->key("ctrl+z");
    ASSERT_TRUE(wait_prompts(prompts_before + 1)) << "not stopped";
    expect_marker(*before);
    session_->type("fg\n");
    ASSERT_TRUE(grab_until([&](const XwdImage& i) { return desk_shown(i); }))
        << "the desk not drawn again";
    session_->key("Escape");
    ASSERT_TRUE(wait_gone(pid));
    check_left_as_found("stop", *before);
  }
  const auto seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf("%s: %.1f s\n", GetParam().name, seconds);
}

INSTANTIATE_TEST_SUITE_P(Emulators, TerminalMatrix, ::testing::ValuesIn(kEmulators),
                         [](const ::testing::TestParamInfo<Emulator>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace zolt::e2e
