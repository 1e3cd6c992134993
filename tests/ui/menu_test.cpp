#include "ui/menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/helpers.h"
#include "platform/pc/video.h"
#include "support/test_devices.h"
#include "ui/presentation.h"

namespace zolt {
namespace {

// The texts by which the display shows what ran: the prompts of the split
// and the merge, and a heading of the help screen.
constexpr const char* kSplitPrompt = "Name Of The File (Whith Extension)";
constexpr const char* kMergePrompt = "Name Of The File (Whithout Extension)";
constexpr const char* kHelpHeading = "Mode Split:";

constexpr std::uint64_t kMs = 1'000;
constexpr std::uint64_t kStartUs = 1'000 * kMs;

// A press comes after the pointer's motion onto its cell, as terminals send it.
std::string press(int column, int row) {
  const std::string cell = std::to_string(column) + ";" + std::to_string(row);
  return "\x1b[<35;" + cell + "M\x1b[<0;" + cell + "M";
}
std::string release(int column, int row) {
  return "\x1b[<0;" + std::to_string(column) + ";" + std::to_string(row) + "m";
}

// Input at a virtual time; a quick click is a press and a release together.
struct Event {
  std::uint64_t at_us;
  std::string bytes;
};

Event quick_click(std::uint64_t at_us, int column, int row) {
  return {at_us, press(column, row) + release(column, row)};
}

std::vector<Event> held_click(std::uint64_t at_us, int column, int row) {
  return {{at_us, press(column, row)}, {at_us + 300 * kMs, release(column, row)}};
}

constexpr const char* kUp = "\x1b[A";
constexpr const char* kDown = "\x1b[B";
constexpr const char* kF1 = "\x1bOP";
constexpr const char* kEnter = "\r";
constexpr const char* kEsc = "\x1b";

struct MenuCase {
  const char* name;
  std::vector<Event> events;
  bool split;
  bool merge;
  bool help;
  const char* label;  // row 3, columns 71-80, when the loop has ended
};

class MenuTest : public testing::DevicesFixture {
 protected:
  bool shown(const char* text) {
    return backend().display_output().find(text) != std::string::npos;
  }
  testing::TempDir dir_;
};

// Every case ends by the input's end, which reads as Esc. The scripted times
// are reached only because a pass that found nothing lets the clock move on.
TEST_F(MenuTest, KeysAndRegionsSelectStartOrOpenHelp) {
  const std::uint64_t t = kStartUs;
  const std::uint64_t later = t + 3'000 * kMs;  // after a fade and the help screen
  const MenuCase cases[] = {
      {"click row 3 column 75 only selects split",
       {quick_click(t, 75, 3)},
       false,
       false,
       false,
       "Split Mode"},
      {"click on the split bar released before the tick only selects",
       {quick_click(t, 10, 3)},
       false,
       false,
       false,
       "Split Mode"},
      {"click on the split bar held past the tick starts split", held_click(t, 10, 3), true, false,
       false, "Click Mode"},
      {"click on the merge row held past the tick starts merge", held_click(t, 60, 16), false, true,
       false, "Click Mode"},
      {"click row 1 column 77 does nothing",
       {quick_click(t, 77, 1)},
       false,
       false,
       false,
       "Click Mode"},
      {"click row 1 column 78 opens help",
       {quick_click(t, 78, 1)},
       false,
       false,
       true,
       "Click Mode"},
      {"click row 1 column 80 opens help",
       {quick_click(t, 80, 1)},
       false,
       false,
       true,
       "Click Mode"},
      {"Up, then a click on row 25 column 78 starts split",
       {{t, kUp}, quick_click(t + 200 * kMs, 78, 25)},
       true,
       false,
       false,
       "Click Mode"},
      {"Down, then a click on the Ok button starts merge",
       {{t, kDown}, quick_click(t + 200 * kMs, 77, 24)},
       false,
       true,
       false,
       "Click Mode"},
      {"Ok spot with nothing selected does nothing",
       {quick_click(t, 78, 25)},
       false,
       false,
       false,
       "Click Mode"},
      {"Enter with nothing selected does nothing",
       {{t, kEnter}},
       false,
       false,
       false,
       "Click Mode"},
      {"Up, Down, Enter starts merge",
       {{t, kUp}, {t + 200 * kMs, kDown}, {t + 400 * kMs, kEnter}},
       false,
       true,
       false,
       "Click Mode"},
      {"F1 with a selection opens help and drops the selection",
       {{t, kUp}, {t + 200 * kMs, kF1}, {later, "x"}, {later + 3'000 * kMs, kEnter}},
       false,
       false,
       true,
       "Click Mode"},
      {"Esc with a selection starts nothing",
       {{t, kUp}, {t + 200 * kMs, kEsc}, {t + 400 * kMs, kEnter}},
       false,
       false,
       false,
       "Split Mode"},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    install(ScriptBackend::Options{});
    for (const Event& e : c.events) backend().input_at(e.at_us, e.bytes);
    menu(CommandLine{}, kNoWindows);
    EXPECT_EQ(shown(kSplitPrompt), c.split);
    EXPECT_EQ(shown(kMergePrompt), c.merge);
    EXPECT_EQ(shown(kHelpHeading), c.help);
    EXPECT_EQ(testing::row_text(3, 71, 80), c.label);
  }
}

TEST_F(MenuTest, TheCloseBoxLeavesTheLoop) {
  backend().input_at(kStartUs, quick_click(kStartUs, 1, 1).bytes);
  backend().input_at(kStartUs + 20'000 * kMs, kUp);  // would select split if still polled
  menu(CommandLine{}, kNoWindows);
  EXPECT_LT(backend().now(), kStartUs + 20'000 * kMs);
}

// kitty reports a press after the pointer came in with no motion at the
// cell it last knew (the top left at first), not where the user clicked:
// the first press before any motion only places the pointer, and the close
// box is not clicked. Recorded from kitty 0.26.5 under Xvfb, a click at
// column 34, row 12: the press and release at 57,22, where the pointer had
// rested before it left the window. A press after a motion counts.
TEST_F(MenuTest, APressBeforeAnyMotionIsNoClickOnTheCloseBox) {
  for (const char* stale : {"\x1b[<0;1;1M\x1b[<0;1;1m", "\x1b[<0;57;22M\x1b[<0;57;22m"}) {
    SCOPED_TRACE(stale + 1);
    install(ScriptBackend::Options{});
    backend().input_at(kStartUs, stale);
    backend().input_at(kStartUs + 20'000 * kMs, kUp);
    menu(CommandLine{}, kNoWindows);
    EXPECT_GE(backend().now(), kStartUs + 20'000 * kMs);
  }
  install(ScriptBackend::Options{});
  backend().input_at(kStartUs, "\x1b[<35;40;12M\x1b[<0;1;1M\x1b[<0;1;1m");
  backend().input_at(kStartUs + 20'000 * kMs, kUp);
  menu(CommandLine{}, kNoWindows);
  EXPECT_LT(backend().now(), kStartUs + 20'000 * kMs) << "a press after a motion";
}

// While the view asks for a larger window, Esc leaves where the desk takes
// Esc: typed at the presentation, the menu leaves at once after it; typed in
// a split's prompt, it is the prompt's own and the desk stays.
TEST_F(MenuTest, EscAtTheNoticeLeavesAtTheDeskOnly) {
  const std::uint64_t later = kStartUs + 20'000 * kMs;
  ScriptBackend::Options small;
  small.size = DisplaySize{80, 24};
  small.end_when_exhausted = false;
  {
    SCOPED_TRACE("at the presentation");
    install(small);
    backend().input_at(kStartUs, kEsc);
    backend().input_at(later, kUp);
    backend().input_at(later * 2, kEsc);
    present(CommandLine{}, kNoWindows);
    menu(CommandLine{}, kNoWindows);
    EXPECT_LT(backend().now(), later);
  }
  {
    SCOPED_TRACE("in the split's prompt");
    install(small);
    backend().input_at(kStartUs, std::string(kUp) + kEnter);
    backend().input_at(kStartUs + 3'000 * kMs, kEsc);
    backend().input_at(later, kDown);
    backend().input_at(later * 2, kEsc);
    menu(CommandLine{}, kNoWindows);
    // Had the Esc left (at the prompt or at the desk), the menu ended before.
    EXPECT_GE(backend().now(), later);
  }
}

// A click where no hit test asks for the buttons must not keep the mouse from
// answering later: the close box still works after it.
TEST_F(MenuTest, AClickOutsideEveryRegionDoesNotStopTheMouse) {
  backend().input_at(kStartUs - 500 * kMs, quick_click(0, 40, 12).bytes);
  backend().input_at(kStartUs, quick_click(kStartUs, 1, 1).bytes);
  backend().input_at(kStartUs + 20'000 * kMs, kUp);  // would select split if still polled
  menu(CommandLine{}, kNoWindows);
  EXPECT_LT(backend().now(), kStartUs + 20'000 * kMs);
}

// Keeps the mode label as it stands at each pause of the program.
class LabelRecorder : public ScriptBackend {
 public:
  void sleep_us(std::uint64_t us) override {
    labels.push_back(testing::row_text(3, 71, 80));
    ScriptBackend::sleep_us(us);
  }
  std::vector<std::string> labels;
};

TEST_F(MenuTest, CommandLinePassShowsTheLabelDuringThePauseAndRunsTheOperation) {
  const std::string source = "\x01\x02\x03\x04\x05";
  dir_.write("A.BIN", source);
  const struct {
    Operation operation;
    const char* label;
  } passes[] = {{Operation::kSplit, "Split Mode"}, {Operation::kMerge, "Merge Mode"}};
  for (const auto& pass : passes) {
    SCOPED_TRACE(pass.label);
    auto owned = std::make_unique<LabelRecorder>();
    LabelRecorder& recorder = *owned;
    install_devices(std::move(owned));
    CommandLine line;
    line.operation = pass.operation;
    line.file = "A.BIN";
    line.size = "3";
    line.base = "A";
    if (pass.operation == Operation::kMerge) dir_.write("A.BIN", "");
    menu(line, kNoWindows);
    ASSERT_FALSE(recorder.labels.empty());
    EXPECT_EQ(recorder.labels.front(), pass.label) << "the first pause is the selection's";
  }
  EXPECT_EQ(dir_.read("A.000"), "\x01\x02\x03");
  EXPECT_EQ(dir_.read("A.001"), "\x04\x05");
  EXPECT_EQ(dir_.read("A.BIN"), source) << "the merge joined the split's parts";
}

// Splits the run at each wait for input (a read that may block): what the
// display was sent between two of them is what one idle pass drew.
class PassRecorder : public ScriptBackend {
 public:
  ReadResult read_input(std::string& out, std::uint64_t timeout_us) override {
    if (timeout_us > 0) passes.emplace_back();
    return ScriptBackend::read_input(out, timeout_us);
  }
  void write_display(std::string_view bytes) override {
    if (!passes.empty()) passes.back().emplace_back(bytes);
    ScriptBackend::write_display(bytes);
  }
  std::vector<std::vector<std::string>> passes;  // the writes of each pass
};

// The pointer moves to an empty cell, then reports the same cell again: the
// pass after the move draws it in one frame, the passes after the others draw
// nothing at all. (The last pass, ended by the input's end, also fades out.)
TEST_F(MenuTest, AnIdlePassDrawsAtMostOneFrameAndNothingWhenNothingChanged) {
  auto owned = std::make_unique<PassRecorder>();
  PassRecorder& recorder = *owned;
  install_devices(std::move(owned));
  init_souris();  // as the presentation screen leaves it: the pointer shown
  const std::string motion = "\x1b[<35;40;12M";
  for (std::uint64_t i = 0; i < 4; ++i) recorder.input_at(kStartUs + i * 1'000 * kMs, motion);
  menu(CommandLine{}, kNoWindows);
  ASSERT_EQ(recorder.passes.size(), 4U) << "one wait before each arrival";
  EXPECT_EQ(recorder.passes[0].size(), 1U) << "the pointer's move is drawn in one frame";
  EXPECT_TRUE(recorder.passes[1].empty()) << "the same cell again: nothing written";
  EXPECT_TRUE(recorder.passes[2].empty());
}

}  // namespace
}  // namespace zolt
