#include "shell/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_devices.h"

namespace zolt {
namespace {

constexpr const char* kLoading = "\nLoading ZOLT... (/? For Help)";
constexpr const char* kPresentationOk = "/*OK*\\";  // only the presentation screen shows it
constexpr const char* kFarewell = "Alors, Ecrivez Moi A:";

class ProgramTest : public testing::DevicesFixture {
 protected:
  std::optional<int> run(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv{"zolt"};
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    int status = -1;
    const auto exit_status = testing::exit_status_of(
        [&] { status = run_program(static_cast<int>(argv.size() - 1), argv.data()); });
    return exit_status ? exit_status : std::optional<int>(status);
  }
  bool shown(const char* text) {
    return backend().display_output().find(text) != std::string::npos;
  }
  testing::TempDir dir_;
};

TEST_F(ProgramTest, CommandLineErrorsComeAfterTheLoadingLineOnAnUntouchedTerminal) {
  EXPECT_EQ(run({"/m"}), 2);
  EXPECT_EQ(backend().stdout_output(),
            std::string(kLoading) + "\nYou Must Give A File To Merge...");
  EXPECT_FALSE(backend().taken());
}

// Standard output no terminal: an argument error goes to standard error, as a
// whole line after the loading line, which stays on standard output.
TEST_F(ProgramTest, CommandLineErrorsGoToStandardErrorWhenStandardOutputIsNoTerminal) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* line;
  } cases[] = {
      {{"/m"}, 2, "You Must Give A File To Merge...\n"},
      {{"/s", "F"}, 3, "You Must Give The File And The Cutting Size...\n"},
      {{"/nocfg", "/m", "B"},
       10,
       "Sorry, But You Can't Use -nocfg With /s Or /m : Only For IDE...\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ScriptBackend::Options headless;
    headless.view = false;
    install(headless);
    EXPECT_EQ(run(c.args), c.status);
    EXPECT_EQ(backend().stdout_output(), std::string(kLoading) + "\n");
    EXPECT_EQ(backend().stderr_output(), c.line);
  }
}

// The desk is refused where nobody would see it: standard output no terminal
// and a person at standard input, or a switch mistyped. Otherwise it runs,
// headless on its input or on the screen.
TEST_F(ProgramTest, TheDeskStartsOnlyWhereItIsSeenOrDrivenByItsInput) {
  const struct {
    const char* what;
    bool view;
    bool keyboard;
    std::vector<std::string> args;
    bool refused;
  } cases[] = {
      {"a keyboard, no screen", false, true, {}, true},
      {"/nocfg, a keyboard, no screen", false, true, {"/nocfg"}, true},
      {"/S, no terminal", false, false, {"/S", "F", "disk"}, true},
      {"-s, no terminal", false, false, {"-s", "F", "disk"}, true},
      {"no terminal", false, false, {}, false},
      {"/nocfg, no terminal", false, false, {"/nocfg"}, false},
      {"-s on a screen", true, false, {"-s", "F", "disk"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptBackend::Options options;
    options.view = c.view;
    options.keyboard = c.keyboard;
    install(options);
    EXPECT_EQ(run(c.args), c.refused ? 4 : 0);
    const std::string& error = backend().stderr_output();
    if (c.refused) {
      EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
      EXPECT_NE(error.find("/s, /m, /nocfg Or /?"), std::string::npos) << error;
      EXPECT_EQ(backend().stdout_output(), std::string(kLoading) + "\n");
      EXPECT_FALSE(backend().taken());
    } else {
      EXPECT_EQ(error, "");
    }
  }
}

TEST_F(ProgramTest, InteractiveStartShowsThePresentationThenTheFarewell) {
  EXPECT_EQ(run({}), 0);  // the input has ended: every wait reads Esc
  EXPECT_EQ(backend().stdout_output().rfind(kLoading, 0), 0U);
  EXPECT_TRUE(shown(kPresentationOk));
  EXPECT_EQ(testing::row_text(6, 1, 21), kFarewell);
}

TEST_F(ProgramTest, CommandLineSplitRunsOnceWithoutThePresentation) {
  dir_.write("BIG.ZIP", "12345");
  EXPECT_EQ(run({"/s", "BIG.ZIP", "3"}), 0);
  EXPECT_FALSE(shown(kPresentationOk));
  EXPECT_EQ(dir_.read("BIG.000"), "123");
  EXPECT_EQ(dir_.read("BIG.001"), "45");
  EXPECT_EQ(testing::row_text(6, 1, 21), kFarewell);
}

TEST_F(ProgramTest, FatalStopEndsTheRunWithItsStatusAndNoFarewell) {
  dir_.write("BIG.ZIP", "12345");
  EXPECT_EQ(run({"/s", "BIG.ZIP", "-1"}), 255);
  EXPECT_NE(testing::row_text(6, 1, 21), kFarewell);
}

// The first row (from `from` on) whose text holds `needle`; 0 when none.
int row_holding(const std::string& needle, int from = 1) {
  for (int row = from; row <= 25; ++row) {
    if (testing::row_text(row).find(needle) != std::string::npos) return row;
  }
  return 0;
}

TEST_F(ProgramTest, RefusedCommandLineOperationEndsWithStatus4AfterTheFarewell) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/s", "NOPE.ZIP", "disk"},
                                               std::vector<std::string>{"/m", "NOPE"}}) {
    SCOPED_TRACE(args[0]);
    install({});
    EXPECT_EQ(run(args), 4);
    EXPECT_EQ(testing::row_text(6, 1, 21), kFarewell);
  }
  dir_.write("BIG.ZIP", "12345");
  install({});
  EXPECT_EQ(run({"/s", "BIG.ZIP", "3"}), 0);
}

// Standard output on a terminal, no keyboard: the desk's wait ends at once, so
// the selected file and the refusal are printed once more below the farewell.
TEST_F(ProgramTest, WithoutAKeyboardTheRefusalIsRepeatedAfterTheFarewell) {
  ScriptBackend::Options no_keyboard;
  no_keyboard.keyboard = false;
  install(no_keyboard);
  EXPECT_EQ(run({"/s", "NOPE.ZIP", "disk"}), 4);
  const int bye = row_holding("Bye Et Merci");
  ASSERT_GT(bye, 0);
  const int selected = row_holding("File Selected: NOPE.ZIP", bye);
  ASSERT_GT(selected, bye);
  EXPECT_EQ(testing::row_text(selected + 1, 1, 22), "NOPE.ZIP Not Exists...");
}

TEST_F(ProgramTest, InteractiveRunEndsWithZeroWhateverWasRefused) {
  // Past the presentation and its fade, Up and Enter start the split; the
  // name typed after its prompt shows; a key ends its wait, Esc the desk.
  const std::pair<std::uint64_t, const char*> keys[] = {
      {2'000'000, " "}, {6'000'000, "\x1b[A"}, {6'500'000, "\r"}, {7'000'000, "N"},
      {7'100'000, "O"}, {7'200'000, "P"},      {7'300'000, "E"},  {7'500'000, "\r"},
      {9'000'000, "x"}, {11'000'000, "\x1b"},
  };
  for (const auto& [at, bytes] : keys) backend().input_at(at, bytes);
  EXPECT_EQ(run({}), 0);
  EXPECT_TRUE(shown("File Selected: NOPE") && shown(" Not Exists..."))
      << "the split was refused on the desk";
  EXPECT_EQ(testing::row_text(6, 1, 21), kFarewell);
}

TEST_F(ProgramTest, UnreadableArgumentIsRefusedAfterTheLoadingLine) {
  EXPECT_EQ(refuse_unreadable_argument(), 1);
  const std::string out = backend().stdout_output();
  EXPECT_EQ(out.rfind(kLoading, 0), 0U);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
}

}  // namespace
}  // namespace zolt
