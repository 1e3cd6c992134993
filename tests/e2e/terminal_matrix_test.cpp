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

#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <sstream>
#include <string>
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
constexpr int kFadeLevelsWanted = 12;
// The fade's pause in the run whose fade is measured, for the grabs to see
// every step: 200 ms, not 20. A grab takes 5-15 ms, urxvt's repaint of a
// whole screen longer, and on a loaded machine (a build beside the tests)
// some 100 ms: at 80 ms a pass, both fades of a run were seen missing steps.
constexpr int kSlowFadePauseMs = 200;
// What a slowed fade adds to a step's deadline: its 21 passes, and room.
constexpr auto kSlowFade = milliseconds(25 * kSlowFadePauseMs);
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
// after. Every prompt is counted in a file.
std::string rc_file() {
  return counted_prompt_rc() +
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

  // The program started and shown its presentation screen; `slow`: its
  // fades slowed down for the grabs.
  pid_t start(const std::string& run, bool slow = false) {
    const std::string setting =
        slow ? std::string("ZOLT_TEST_FADE_PAUSE_MS=") + std::to_string(kSlowFadePauseMs) + " "
             : std::string();
    session_->type(setting + "z " + run + "\n");
    const pid_t pid = program_pid(run);
    EXPECT_TRUE(grab_until([&](const XwdImage& i) { return presentation_shown(i); },
                           slow ? kStepDeadline + kSlowFade : kStepDeadline))
        << "no presentation screen";
    return pid;
  }

  // A key, and the fade it starts grabbed as fast as it goes, until `done`
  // shows (after a black frame, `through_black`: `done` holds during the
  // fade too): the distinct mean brightness levels up to the first black frame.
  int fade_levels(const std::string& key, const std::function<bool(const XwdImage&)>& done,
                  bool through_black = false) {
    session_->key(key);
    std::set<long> levels;
    std::string seen;
    bool black = false;
    const auto deadline = Clock::now() + kStepDeadline + kSlowFade;
    while (Clock::now() < deadline) {
      const auto image = session_->grab();
      if (!image) continue;
      const double mean = cells_brightness(*image, *grid_);
      if ((black || !through_black) && mean >= 1.0 && done(*image)) {
        std::printf("%s after %s: %s\n", GetParam().name, key.c_str(), seen.c_str());
        return static_cast<int>(levels.size());
      }
      if (black) continue;
      seen += std::to_string(std::lround(mean)) + " ";
      levels.insert(std::lround(mean * 10));
      black = mean < 1.0;
    }
    ADD_FAILURE() << "the fade after " << key << " did not end as expected";
    return 0;
  }
  int fade_to_desk() {
    return fade_levels("space", [&](const XwdImage& i) { return desk_shown(i); });
  }

  // The bar's and >Ok<'s colours: the VGA's backgrounds on the palette path,
  // else each pair legible to its floor.
  void check_desk_colours() {
    const auto desk = grab_until([&](const XwdImage& i) { return desk_shown(i); });
    ASSERT_TRUE(desk);
    const Palette vga;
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
    const pid_t pid = start("esc", true);
    ASSERT_GT(pid, 0);
    int levels = fade_to_desk();
    if (GetParam().table_settable && levels < kFadeLevelsWanted) {
      // One retry, on the desk's fade to the help screen: the grabs may fall
      // behind on a loaded machine.
      levels = fade_levels(
          "F1", [&](const XwdImage& i) { return !desk_shown(i); }, true);
      fade_to_desk();
    }
    RecordProperty("fade_levels", levels);
    std::printf("%s: fade levels %d\n", GetParam().name, levels);
    if (GetParam().table_settable) {
      EXPECT_GE(levels, kFadeLevelsWanted);
    }
    check_desk_colours();
    session_->key("Escape");
    ASSERT_TRUE(wait_gone(pid, kStepDeadline + kSlowFade))
        << "Esc at the desk did not end the program";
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
