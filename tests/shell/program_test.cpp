#include "shell/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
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

TEST_F(ProgramTest, UnreadableArgumentIsRefusedAfterTheLoadingLine) {
  EXPECT_EQ(refuse_unreadable_argument(), 1);
  const std::string out = backend().stdout_output();
  EXPECT_EQ(out.rfind(kLoading, 0), 0U);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
}

}  // namespace
}  // namespace zolt
