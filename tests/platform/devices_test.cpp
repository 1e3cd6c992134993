// The device glue: taking the terminal, the two output paths, input routing, frames.
#include "platform/pc/devices.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/pc/console.h"
#include "platform/pc/helpers.h"
#include "support/test_devices.h"

namespace zolt {
namespace {

class DevicesTest : public testing::DevicesFixture {};

void backend_input_now(ScriptBackend& backend, std::string_view bytes) {
  backend.input_at(backend.now(), bytes);
}

TEST_F(DevicesTest, TheTerminalIsTakenAtTheFirstDeviceUseOnly) {
  console_print("loading\n");
  EXPECT_FALSE(backend().taken());
  EXPECT_EQ(backend().stdout_output(), "loading\n");
  EXPECT_EQ(testing::row_text(1, 1, 7), "loading");  // the grid holds it too
  gotoxy(1, 5);
  EXPECT_TRUE(backend().taken());
  console_print("shown \x82");
  EXPECT_EQ(backend().stdout_output(), "loading\n") << "the view shows it: not on stdout";
  EXPECT_EQ(testing::row_text(5, 1, 7), "shown é");
}

TEST_F(DevicesTest, HeadlessStandardOutputIsUtf8) {
  ScriptBackend::Options headless;
  headless.view = false;
  headless.keyboard = false;
  install(headless);
  gotoxy(1, 1);
  console_print("Essay\x82 \xB0\n");
  EXPECT_EQ(backend().stdout_output(), "Essayé ░\n");
  EXPECT_EQ(backend().display_writes(), 0);
}

TEST_F(DevicesTest, HeadlessTextAtColumnOneAfterAMidLineEndStartsALineOfItsOwn) {
  ScriptBackend::Options headless;
  headless.view = false;
  headless.keyboard = false;
  install(headless);
  console_print("\nLoading");
  gotoxy(1, 1);  // as a mode set leaves the cursor
  console_print("Hoo");
  console_print("\nnext");  // already a line of its own
  gotoxy(1, 5);
  console_print("\n");
  console_print("flush left");  // after a line end: nothing added
  EXPECT_EQ(backend().stdout_output(), "\nLoading\nHoo\nnext\nflush left");
}

// Keys typed once the new frame is on the display must survive the discard
// that comes before every key wait: the frame goes out after the discard.
class OrderRecorder : public ScriptBackend {
 public:
  ReadResult read_input(std::string& out, std::uint64_t timeout_us) override {
    log += 'r';
    return ScriptBackend::read_input(out, timeout_us);
  }
  void write_display(std::string_view bytes) override {
    log += 'w';
    ScriptBackend::write_display(bytes);
  }
  std::string log;
};

TEST_F(DevicesTest, DiscardingKeysDrawsTheFrameOnlyAfterTakingInWhatArrived) {
  auto recorder = std::make_unique<OrderRecorder>();
  OrderRecorder* seen = recorder.get();
  install_devices(std::move(recorder));
  cprintf("prompt");
  backend_input_now(*seen, "ab");
  vide_buffer();
  EXPECT_EQ(seen->log, "wrw") << "the take's questions, then the read, then the frame";
  EXPECT_TRUE(devices().keyboard().empty());
  EXPECT_FALSE(seen->display_output().empty());
}

TEST_F(DevicesTest, FramesAreWrittenOnlyOnceTakenAndOnlyWhenSomethingChanged) {
  devices().refresh();
  EXPECT_EQ(backend().display_writes(), 0);
  cprintf("hello");
  devices().refresh();
  EXPECT_EQ(backend().display_writes(), 2);  // the take's questions, then the frame
  devices().refresh();
  devices().take_in();
  EXPECT_EQ(backend().display_writes(), 2);
  cprintf("!");
  kbhit();
  inputt();
  clic_souris();
  x_souris();
  EXPECT_EQ(backend().display_writes(), 2) << "key and mouse queries never draw";
  devices().sleep_us(10);  // sleeping brings the view up to date
  EXPECT_EQ(backend().display_writes(), 3);
  cprintf("?");
  devices().idle();  // so does a wait for input
  EXPECT_EQ(backend().display_writes(), 4);
}

TEST_F(DevicesTest, RedrawRequestDrawsTheWholeGridAgain) {
  cprintf("x");
  devices().refresh();
  const auto writes = backend().display_writes();
  backend().resize(DisplaySize{100, 30});
  devices().take_in();
  EXPECT_EQ(backend().display_writes(), writes) << "taking in input never draws";
  backend().clear_display_output();
  devices().refresh();
  EXPECT_EQ(backend().display_writes(), writes + 1);
  EXPECT_NE(backend().display_output().find('x'), std::string::npos) << "the grid drawn again";
}

TEST_F(DevicesTest, KeysBeforeTheEndOfInputAreStillRead) {
  backend().input("q");
  devices().take_in();
  EXPECT_FALSE(devices().input_ended());
  devices().take_in();
  EXPECT_TRUE(devices().input_ended());
  EXPECT_EQ(getch(), 'q');
  EXPECT_EQ(getch(), 27);
}

// The cursor style asked at the take: where the terminal reports it, the
// cursor types set the style and the reported one is put back on the way out;
// where it does not, no style is ever sent.
TEST_F(DevicesTest, TheCursorStyleIsSetOnlyWhereItWasReported) {
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    std::string answers;
    bool asked;
    std::string restore;
  } cases[] = {
      {"reported", {{"COLORTERM", "truecolor"}}, "\x1bP1$r2 q\x1b\\\x1b[?64c", true, "\x1b[2 q"},
      {"reported, 16 colours", {{"TERM", "xterm"}}, "\x1bP1$r4 q\x1b\\\x1b[?64c", true, "\x1b[4 q"},
      {"not known", {{"COLORTERM", "truecolor"}}, "\x1bP0$r\x1b\\\x1b[?64c", true, ""},
      {"not answered", {{"COLORTERM", "truecolor"}}, "\x1b[?64c", true, ""},
      {"not a style", {{"COLORTERM", "truecolor"}}, "\x1bP1$r2 x q\x1b\\\x1b[?64c", true, ""},
      {"the Linux console", {{"TERM", "linux"}}, "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptBackend::Options options;
    options.env = c.env;
    options.answers_device_attributes = false;
    options.end_when_exhausted = false;
    install(options);
    devices().use();
    EXPECT_EQ(backend().display_output().starts_with("\x1bP$q q\x1b\\"), c.asked);
    backend().input(c.answers);
    devices().take_in();
    EXPECT_FALSE(devices().keyboard().has_code()) << "an answer became a key";
    EXPECT_TRUE(backend().extra_restore().ends_with(c.restore)) << backend().extra_restore();
    cursor_on();
    devices().refresh();
    _setcursortype(1);
    devices().refresh();
    const bool styled = !c.restore.empty();
    const std::string& out = backend().display_output();
    EXPECT_EQ(out.find("\x1b[3 q") != std::string::npos, styled) << "underline";
    EXPECT_EQ(out.find("\x1b[1 q") != std::string::npos, styled) << "block";
    for (char style = '0'; style <= '6' && !styled; ++style) {
      EXPECT_EQ(out.find(std::string("\x1b[") + style + " q"), std::string::npos) << style;
    }
  }
}

TEST_F(DevicesTest, ShutdownGivesTheTerminalBackOnceAndOnlyIfTaken) {
  devices().shutdown();
  EXPECT_FALSE(backend().released());
  ScriptBackend::Options options;
  install(options);
  gotoxy(3, 4);
  ScriptBackend& b = backend();
  devices().shutdown();
  EXPECT_TRUE(b.released());
  devices().shutdown();  // idempotent
}

// The colour questions asked at the take are told to the decoder: answers
// cut by a pause longer than the Esc timeout, as a slow link delivers them,
// are still answers, and no key.
TEST_F(DevicesTest, AnswersCutBySlowLinkAreNoKeys) {
  ScriptBackend::Options options;
  options.env = {{"TERM", "xterm"}};
  options.end_when_exhausted = false;
  options.answers_device_attributes = false;  // the script answers, cut
  install(options);
  devices().use();
  constexpr std::uint64_t kPauseUs = 51'000;
  std::string answers;
  for (int i = 0; i < kTerminalColours; ++i) {
    answers += "\x1b]4;" + std::to_string(i) + ";rgb:aaaa/0000/0000\x1b\\";
  }
  answers += "\x1b[?64;1;22c";
  // Cut after the first head, inside an ST and after the attributes' head.
  const std::size_t cuts[] = {3, answers.find("\x1b\\", 200) + 1, answers.find("\x1b[?") + 3};
  const std::uint64_t pauses_us[] = {kPauseUs, 200'000, 300'000};
  std::uint64_t last = backend().now();
  std::size_t from = 0;
  for (std::size_t k = 0; k < std::size(cuts); ++k) {
    backend().input_at(last, answers.substr(from, cuts[k] - from));
    from = cuts[k];
    last += pauses_us[k];
  }
  backend().input_at(last, answers.substr(from));
  for (int reads = 0; reads < 1000 && backend().now() < last; ++reads) devices().idle();
  devices().take_in();
  EXPECT_FALSE(devices().keyboard().has_code()) << "an answer became a key";
  EXPECT_NE(backend().extra_restore(), "") << "the answers were taken";
  backend_input_now(backend(), "\x1bP");
  devices().take_in();
  EXPECT_TRUE(devices().keyboard().has_code()) << "Alt+P once nothing is outstanding";
}

}  // namespace
}  // namespace zolt
