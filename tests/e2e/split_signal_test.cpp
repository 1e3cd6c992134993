// The real binary in a tmux pane, stopped by a signal while four workers
// copy, or while the recovery parts are coded: the terminal is given back,
// the control file keeps its 20 bytes, as when one worker copies, and no sum
// file stands.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/e2e_support.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;

using SplitSignal = ZoltBinaryTest;

constexpr std::uintmax_t kSource = 600'000'000;  // sparse: quick to make, read and cut
const auto kDeadline = std::chrono::milliseconds(15'000);
const std::string kUserMarker = "USER-SCREEN-MARKER";

TEST_F(SplitSignal, ASignalDuringAParallelSplitRestoresTheTerminalAndLeavesAShortControlFile) {
  ASSERT_TRUE(tmux_available()) << "tmux is not installed (make deps installs it)";
  // The recovery case is signalled once its first recovery part stands: 64
  // of them keep the coding busy long enough to be caught at it.
  const struct {
    const char* name;
    bool ctrl_c;
    int status;
    const char* more;
    const char* signalled_once;
  } cases[] = {{"Ctrl+C", true, 130, "", "BIG.005"},
               {"SIGTERM", false, 143, "", "BIG.005"},
               {"SIGTERM while coding recovery parts", false, 143, " --recovery=64", "BIG.R01"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    write_file(dir.path() / "BIG.BIN", "");
    fs::resize_file(dir.path() / "BIG.BIN", kSource);
    // An earlier split's sum file of this base.
    write_file(dir.path() / "BIG.sum", std::string(64, '0') + "  BIG.000\n");
    TmuxPane pane;
    const std::string command = "trap : INT; echo " + kUserMarker + "; ZOLT_SPLIT_WORKERS=4 '" +
                                zolt_binary() + "' /s BIG.BIN 10000000" + c.more + "; echo STATUS=$? > '" +
                                (dir.path() / "status").string() + "'; exec sleep 3600";
    ASSERT_TRUE(pane.start(dir.path(), command));
    // Signalled once the work is well under way: the workers have passed
    // their first parts, or the coding has begun.
    const fs::path signalled_once = dir.path() / c.signalled_once;
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (!fs::exists(signalled_once) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_TRUE(fs::exists(signalled_once));
    ASSERT_TRUE(pane.interrupt_program(c.ctrl_c));
    const auto status = wait_for_file(dir.path() / "status", kDeadline);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, "STATUS=" + std::to_string(c.status) + "\n");
    EXPECT_EQ(fs::file_size(dir.path() / "BIG.cfg"), 20U);
    EXPECT_FALSE(fs::exists(dir.path() / "BIG.sum")) << "a sum file for a set not whole";
    ASSERT_TRUE(pane.wait_for([](const PaneShot& s) { return s.row_contains(1, kUserMarker); }))
        << pane.last().dump();
    const PaneShot& s = pane.last();
    for (int row = 1; row <= 25; ++row) {
      EXPECT_FALSE(s.row_contains(row, "Split A File") || s.row_contains(row, "File Number"))
          << s.dump();
    }
  }
}

}  // namespace
}  // namespace zolt::e2e
