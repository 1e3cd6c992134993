// The terminal's own colour table: asked for at the take, the answers taken
// in, its 16 entries set to the colour table's levels, a fade as 21 changes
// of entries, and the table put back on the way out.
#include "platform/terminal/terminal_palette.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/console.h"
#include "platform/pc/video.h"
#include "platform/terminal/renderer.h"
#include "support/test_devices.h"

#include "support/vterm_view.h"

namespace zolt {
namespace {

constexpr DisplaySize kFull{kScreenColumns, kScreenRows};
constexpr std::string_view kSetHead = "\x1b]4;";
constexpr std::string_view kSt = "\x1b\\";

// Every setting of entries in `bytes`, in order: each a run of xterm
// sequences with nothing between them, each sequence one (index, rgb); queries
// ("?") are not settings. A sequence that sets several entries fails the test.
std::vector<std::vector<std::pair<int, Rgb>>> settings_in(std::string_view bytes) {
  std::vector<std::vector<std::pair<int, Rgb>>> all;
  std::size_t last_end = std::string_view::npos;
  for (std::size_t at = bytes.find(kSetHead); at != std::string_view::npos;
       at = bytes.find(kSetHead, at + 1)) {
    const std::size_t end = bytes.find(kSt, at);
    if (end == std::string_view::npos) break;
    const std::string body(bytes.substr(at + kSetHead.size(), end - at - kSetHead.size()));
    int index = 0;
    unsigned r = 0;
    unsigned g = 0;
    unsigned b = 0;
    int used = 0;
    if (std::sscanf(body.c_str(), "%d;rgb:%x/%x/%x%n", &index, &r, &g, &b, &used) != 4) continue;
    EXPECT_EQ(static_cast<std::size_t>(used), body.size()) << "one entry a sequence: " << body;
    if (at != last_end || all.empty()) all.emplace_back();
    all.back().emplace_back(index,
                            Rgb{static_cast<int>(r), static_cast<int>(g), static_cast<int>(b)});
    last_end = end + kSt.size();
  }
  return all;
}

std::map<int, Rgb> as_map(const std::vector<std::pair<int, Rgb>>& entries) {
  return {entries.begin(), entries.end()};
}

TEST(TerminalPalette, TextColoursKeepTheirHueInTheTerminalsOrder) {
  // VGA: 1 blue, 4 red, 6 brown; the terminal: 1 red, 4 blue, 3 yellow-brown.
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int c = 0; c < 16; ++c) EXPECT_EQ(terminal_index_of_text_colour(c), expected[c]) << c;
}

TEST(TerminalPalette, RestoreSetsWhatWasReportedAndResetsTheRest) {
  ReportedColours reported{};
  reported[0] = "rgb:0000/0000/0000";
  reported[3] = "rgb:cdcd/cdcd/0000";
  std::string expected;
  for (int i = 0; i < 16; ++i) {
    if (i == 0) {
      expected += "\x1b]4;0;rgb:0000/0000/0000\x1b\\";
    } else if (i == 3) {
      expected += "\x1b]4;3;rgb:cdcd/cdcd/0000\x1b\\";
    } else {
      expected += "\x1b]104;" + std::to_string(i) + "\x1b\\";
    }
  }
  EXPECT_EQ(palette_restore(PaletteSyntax::kXterm, reported), expected);
  EXPECT_EQ(palette_restore(PaletteSyntax::kLinuxConsole, reported), "\x1b]R");
}

// A scripted backend with the given environment.
ScriptBackend with_env(std::map<std::string, std::string> env) {
  ScriptBackend::Options options;
  options.env = std::move(env);
  return ScriptBackend(options);
}

TEST(TerminalPalette, TheLinuxConsoleOnlyWithoutAMultiplexer) {
  using Env = std::map<std::string, std::string>;
  const struct {
    Env env;
    PaletteSyntax syntax;
  } cases[] = {
      {{{"TERM", "linux"}}, PaletteSyntax::kLinuxConsole},
      {{{"TERM", "linux"}, {"STY", "1234.pts-0"}}, PaletteSyntax::kNone},
      {{{"TERM", "linux"}, {"TMUX", "/tmp/tmux-0/default,1,0"}}, PaletteSyntax::kNone},
      {{{"TERM", "xterm"}}, PaletteSyntax::kXterm},
      {{{"TERM", "xterm-256color"}}, PaletteSyntax::kXterm},
      {{}, PaletteSyntax::kXterm},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "TERM=" << (c.env.count("TERM") ? c.env.at("TERM") : "")
                                      << " multiplexed " << (c.env.size() > 1));
    EXPECT_EQ(palette_syntax_to_try(with_env(c.env)), c.syntax);
  }
}

// The devices on a 16-colour terminal: what it answers is scripted.
class PaletteDevicesTest : public testing::DevicesFixture {
 protected:
  void install_terminal(std::map<std::string, std::string> env) {
    ScriptBackend::Options options;
    options.env = std::move(env);
    options.end_when_exhausted = false;
    options.answers_device_attributes = false;
    install(options);
  }
  // Fills the grid with 'Y' in yellow on blue.
  void fill() {
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        screen().at(column, row) = {'Y', 0x1E};
      }
    }
  }
  // An xterm's answers for entries 0-14 (not 15), then its device attributes.
  static std::string xterm_answers() {
    std::string answers;
    for (int i = 0; i < 15; ++i) {
      answers += "\x1b]4;" + std::to_string(i) +
                 ";rgb:" + (i == 3 ? "cdcd/cdcd/0000" : "1111/2222/3333") + "\x1b\\";
    }
    return answers + "\x1b[?64;1;2;6;22c";
  }
  // The answers to the two entries asked back: as the VGA table set them
  // (cyan, light cyan), or as they were before (the table did not take).
  static std::string read_back(bool as_set) {
    return as_set ? "\x1b]4;6;rgb:0000/aaaa/aaaa\x1b\\\x1b]4;14;rgb:5555/ffff/ffff\x1b\\\x1b[?64c"
                  : "\x1b]4;6;rgb:1111/2222/3333\x1b\\\x1b]4;14;rgb:1111/2222/3333\x1b\\\x1b[?64c";
  }
  // The take, the answers, and the entries asked back answered.
  void answer_all(bool took) {
    devices().use();
    backend().input(xterm_answers());
    devices().take_in();
    backend().input(read_back(took));
    devices().take_in();
  }
};

TEST_F(PaletteDevicesTest, AnAnsweringTerminalShowsTheVgaLevelsAndFadesThroughItsTable) {
  install_terminal({{"TERM", "xterm"}});
  devices().use();
  EXPECT_EQ(backend().display_output(), "\x1bP$q q\x1b\\" + palette_query())
      << "the cursor style, then the entries, in one write";
  EXPECT_NE(palette_query().find("\x1b]4;15;?\a\x1b[c"), std::string::npos);
  backend().clear_display_output();
  backend().input(xterm_answers());
  devices().take_in();
  // The table is set, and two of its entries asked back.
  const std::string trial = backend().display_output();
  EXPECT_EQ(palette_check_query(), "\x1b]4;6;?\a\x1b]4;14;?\a\x1b[c");
  ASSERT_TRUE(trial.ends_with(palette_check_query())) << trial;
  ASSERT_EQ(settings_in(trial).size(), 1U);
  EXPECT_EQ(settings_in(trial)[0].size(), 16U);
  backend().input(read_back(true));
  devices().take_in();
  EXPECT_FALSE(devices().keyboard().has_code()) << "an answer became a key";
  EXPECT_EQ(backend().extra_restore(), palette_restore(PaletteSyntax::kXterm, [] {
              ReportedColours r{};
              for (std::size_t i = 0; i < 15; ++i)
                r[i] = i == 3 ? "rgb:cdcd/cdcd/0000" : "rgb:1111/2222/3333";
              return r;
            }()));
  EXPECT_NE(backend().extra_restore().find("\x1b]104;15\x1b\\"), std::string::npos);

  fill();
  backend().clear_display_output();
  devices().refresh();
  const std::string first = backend().display_output();
  const auto settings = settings_in(first);
  ASSERT_EQ(settings.size(), 1U) << "one setting of the 16 entries";
  const std::map<int, Rgb> set = as_map(settings[0]);
  ASSERT_EQ(set.size(), 16U);
  EXPECT_EQ(set.at(0), (Rgb{0, 0, 0}));
  EXPECT_EQ(set.at(1), (Rgb{170, 0, 0}));   // the terminal's red shows VGA red
  EXPECT_EQ(set.at(3), (Rgb{170, 85, 0}));  // brown, not olive
  EXPECT_EQ(set.at(4), (Rgb{0, 0, 170}));
  EXPECT_EQ(set.at(10), (Rgb{85, 255, 85}));
  EXPECT_EQ(set.at(11), (Rgb{255, 255, 85}));
  EXPECT_EQ(set.at(15), (Rgb{255, 255, 255}));
  EXPECT_LT(first.find(kSetHead), first.find('Y')) << "the entries are set before the cells";
  EXPECT_EQ(first.find("\x1b]P"), std::string::npos) << "the Linux console's form elsewhere";
  testing::VtermView view;
  view.feed(first);
  const VTermScreenCell cell = view.cell(40, 12);
  ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.fg));
  ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.bg));
  EXPECT_EQ(cell.fg.indexed.idx, 11);
  EXPECT_EQ(cell.bg.indexed.idx, 4);

  backend().clear_display_output();
  const int writes_before = backend().display_writes();
  Fade(kNoWindows);
  EXPECT_EQ(backend().display_writes() - writes_before, 21);
  const std::string fade = backend().display_output();
  EXPECT_EQ(fade.find('Y'), std::string::npos) << "a fade step redrew cells";
  // Beyond its settings, each step moves the cursor to where it stands (the
  // first hides it): some terminals show a new table only once output follows.
  std::string beyond = fade;
  for (std::size_t at; (at = beyond.find(kSetHead)) != std::string::npos;) {
    beyond.erase(at, beyond.find(kSt, at) + kSt.size() - at);
  }
  const std::string here = "\x1b[" + std::to_string(screen().cursor_y()) + ";" +
                           std::to_string(screen().cursor_x()) + "H";
  std::string nudges = "\x1b[?25l";
  for (int pass = 2; pass <= 21; ++pass) nudges += here;
  EXPECT_EQ(beyond, nudges);
  view.feed(fade);
  EXPECT_EQ(view.cursor(), (std::pair<int, int>{screen().cursor_x(), screen().cursor_y()}));
  EXPECT_EQ(view.glyph(40, 12), U'Y');
  const auto steps = settings_in(fade);
  ASSERT_EQ(steps.size(), 21U);
  for (int pass = 1; pass <= 21; ++pass) {
    SCOPED_TRACE(pass);
    const std::map<int, Rgb> step = as_map(steps[static_cast<std::size_t>(pass - 1)]);
    const int level = (std::max(63 - 3 * pass, 0) * 255 + 31) / 63;
    const int blue = (std::max(21 - 3 * pass, 0) * 255 + 31) / 63;
    ASSERT_EQ(step.count(11), 1U);
    EXPECT_EQ(step.at(11), (Rgb{level, level, blue}));  // yellow, (63,63,21) to black
  }
  EXPECT_EQ(fade.find("\x1b[?25h"), std::string::npos) << "a cursor shown during the fade";
  EXPECT_EQ(as_map(steps.back()).at(15), (Rgb{0, 0, 0}));

  // A continue after a stop (which gave the table back) sets the current step again.
  backend().resize(kFull);
  backend().clear_display_output();
  devices().refresh();
  const auto again = settings_in(backend().display_output());
  ASSERT_EQ(again.size(), 1U);
  EXPECT_EQ(again[0].size(), 16U);
  EXPECT_EQ(as_map(again[0]).at(11), (Rgb{0, 0, 0}));

  setmode(kTextMode);
  backend().clear_display_output();
  devices().refresh();
  const auto back = settings_in(backend().display_output());
  ASSERT_EQ(back.size(), 1U);
  EXPECT_EQ(as_map(back[0]).at(11), (Rgb{255, 255, 85}));
}

TEST_F(PaletteDevicesTest, WithoutAnAnswerTheColoursAreTheNearestAsBefore) {
  install_terminal({{"TERM", "xterm"}});
  devices().use();
  backend().input("\x1b[?1;2c");  // device attributes only: no table to set
  devices().take_in();
  EXPECT_EQ(backend().extra_restore(), "");
  fill();
  backend().clear_display_output();
  devices().refresh();
  const std::string drawn = backend().display_output();
  EXPECT_TRUE(settings_in(drawn).empty());
  EXPECT_NE(drawn.find("\x1b[25;93;44mYYYY"), std::string::npos) << "nearest of the 16 colours";
}

// A terminal that answers but does not keep what is set (its entries read
// back as before): its table is put back at once, and the nearest colours are
// drawn, kept legible on the entries it reported.
TEST_F(PaletteDevicesTest, ATableThatDoesNotTakeIsPutBackAndNotUsed) {
  install_terminal({{"TERM", "xterm"}});
  devices().use();
  backend().input(xterm_answers());
  devices().take_in();
  backend().clear_display_output();
  backend().input(read_back(false));
  devices().take_in();
  EXPECT_TRUE(backend().display_output().ends_with(backend().extra_restore()))
      << "put back at once";
  fill();
  backend().clear_display_output();
  devices().refresh();
  const std::string drawn = backend().display_output();
  EXPECT_TRUE(settings_in(drawn).empty());
  // Yellow on blue, where both entries are reported as the same dark grey:
  // the text moves to the entry nearest to yellow that shows legibly on it,
  // the reported olive of entry 3.
  EXPECT_NE(drawn.find("\x1b[25;33;44mYYYY"), std::string::npos) << drawn;
}

TEST_F(PaletteDevicesTest, TheLinuxConsoleIsSetAtOnceAndResetOnTheWayOut) {
  install_terminal({{"TERM", "linux"}});
  devices().use();
  EXPECT_EQ(backend().extra_restore(), "\x1b]R");
  fill();
  devices().refresh();
  const std::string& out = backend().display_output();
  EXPECT_EQ(out.find("\x1b]4;"), std::string::npos) << "no questions for the console";
  EXPECT_NE(out.find("\x1b]P3aa5500"), std::string::npos);  // brown
  EXPECT_NE(out.find("\x1b]Pbffff55"), std::string::npos);  // yellow
}

TEST_F(PaletteDevicesTest, TheFinalFrameIsOnTheNormalScreenWithoutThePointer) {
  install_terminal({{"TERM", "xterm"}});
  answer_all(true);
  backend().input("\x1b[<35;10;5M");
  devices().take_in();
  devices().mouse().reset(true, nullptr);
  devices().mouse().show();
  fill();
  devices().refresh();
  const std::size_t before_end = backend().display_output().size();
  devices().shutdown();
  ASSERT_EQ(backend().normal_screen_at(), before_end);
  const std::string final_frame = backend().display_output().substr(before_end);
  EXPECT_TRUE(backend().released());
  EXPECT_TRUE(settings_in(final_frame).empty()) << "the final frame sets no entry";
  testing::VtermView view;
  view.feed(final_frame);
  EXPECT_EQ(view.glyph(10, 5), U'Y');
  EXPECT_EQ(view.fg(10, 5), view.fg(11, 5)) << "the pointer's cell drawn inverted";
  EXPECT_EQ(view.bg(10, 5), view.bg(11, 5));
}

}  // namespace
}  // namespace zolt
