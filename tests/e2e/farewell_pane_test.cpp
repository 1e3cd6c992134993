// The farewell read back from a tmux pane once the program has ended and
// tmux has read all it wrote: whole, cell for cell, run after run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/farewell_pane.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

using FarewellPane = ZoltBinaryTest;

// Runs side by side, each in a tmux server of its own.
constexpr int kRuns = 50;
constexpr auto kScreenDeadline = std::chrono::seconds(30);
// How long a sent Esc is given to act before it is taken as dropped.
constexpr auto kEscapeActs = std::chrono::seconds(5);
constexpr auto kLookStep = std::chrono::milliseconds(50);

// True once `done` holds, looked at every kLookStep until `deadline`.
bool holds_by(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kLookStep);
  }
  return true;
}

// One run in a pane of its own, ended with Esc: what is wrong with the
// farewell it leaves, empty when it is whole. Esc leaves the presentation for
// the desk, and the desk for the farewell. The presentation drops a key typed
// while it comes up, so there Esc is sent again when one has had kEscapeActs
// to act; the desk drops none once it shows, so there Esc is sent once: an
// Esc too many would reach a terminal the program has already given back,
// which echoes it over the farewell.
std::string end_one_run(const std::filesystem::path& cwd) {
  TmuxPane pane;
  if (!pane.start(cwd, "'" + zolt_binary() + "'", true)) return "tmux did not start";
  if (!pane.wait_for_text(20, "<<--░░░░/*OK*\\░░░░-->>", kScreenDeadline)) {
    return "no presentation\n" + pane.last().dump();
  }
  const auto on_desk = [&pane] {
    return pane.dead() || pane.shot().row_contains(3, "<--Split A File-->");
  };
  const auto presentation_ends = std::chrono::steady_clock::now() + kScreenDeadline;
  do {
    pane.keys({"Escape"});
  } while (!holds_by(on_desk, std::chrono::steady_clock::now() + kEscapeActs) &&
           std::chrono::steady_clock::now() < presentation_ends);
  if (!on_desk()) return "the presentation did not end\n" + pane.last().dump();
  if (!pane.dead()) pane.keys({"Escape"});
  if (!holds_by([&pane] { return pane.dead(); },
                std::chrono::steady_clock::now() + kScreenDeadline)) {
    return "the run did not end";
  }
  const auto shot = pane.final_shot();
  if (!shot) return "no capture of the ended pane";
  const std::string faults = farewell_faults(*shot);
  return faults.empty() ? faults : faults + shot->dump();
}

TEST_F(FarewellPane, EveryRunEndsOnTheWholeFarewell) {
  ASSERT_TRUE(tmux_available()) << "tmux is not installed (make deps installs it)";
  testing::TempDir dir;
  std::vector<std::string> faults(kRuns);
  std::vector<std::thread> runs;
  for (std::size_t run = 0; run < faults.size(); ++run) {
    const std::filesystem::path cwd = dir.path() / ("run" + std::to_string(run));
    std::filesystem::create_directory(cwd);
    runs.emplace_back([&faults, run, cwd] { faults[run] = end_one_run(cwd); });
  }
  for (std::thread& t : runs) t.join();
  for (std::size_t run = 0; run < faults.size(); ++run) {
    EXPECT_EQ(faults[run], "") << "run " << run;
  }
}

}  // namespace
}  // namespace zolt::e2e
