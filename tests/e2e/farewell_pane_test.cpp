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

// Runs side by side, each in a tmux server of its own.
constexpr int kRuns = 50;
constexpr auto kScreenDeadline = std::chrono::seconds(30);
// How long a sent Esc is given to act before it is taken as dropped.
constexpr auto kEscapeActs = std::chrono::seconds(3);
constexpr auto kLookStep = std::chrono::milliseconds(50);

// Sends Esc until `moved_on` holds, again only when one Esc has had
// kEscapeActs to act: a key typed while a screen comes up is dropped, but one
// Esc too many reaches a terminal the program has already given back, which
// echoes it over the farewell. False when `moved_on` never holds.
bool escape_until(TmuxPane& pane, const std::function<bool()>& moved_on) {
  const auto deadline = std::chrono::steady_clock::now() + kScreenDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    pane.keys({"Escape"});
    const auto acted = std::chrono::steady_clock::now() + kEscapeActs;
    while (std::chrono::steady_clock::now() < acted) {
      if (moved_on()) return true;
      std::this_thread::sleep_for(kLookStep);
    }
  }
  return false;
}

// One run in a pane of its own, ended with Esc: what is wrong with the
// farewell it leaves, empty when it is whole. Esc leaves the presentation for
// the desk, and the desk for the farewell.
std::string end_one_run(const std::filesystem::path& cwd) {
  TmuxPane pane;
  if (!pane.start(cwd, "'" + zolt_binary() + "'", true)) return "tmux did not start";
  if (!pane.wait_for_text(20, "<<--░░░░/*OK*\\░░░░-->>", kScreenDeadline)) {
    return "no presentation\n" + pane.last().dump();
  }
  const auto on_desk = [&pane] {
    return pane.dead() || pane.shot().row_contains(3, "<--Split A File-->");
  };
  if (!escape_until(pane, on_desk)) return "the presentation did not end\n" + pane.last().dump();
  if (!escape_until(pane, [&pane] { return pane.dead(); })) return "the run did not end";
  const auto shot = pane.final_shot();
  if (!shot) return "no capture of the ended pane";
  const std::string faults = farewell_faults(*shot);
  return faults.empty() ? faults : faults + shot->dump();
}

TEST(FarewellPane, EveryRunEndsOnTheWholeFarewell) {
  if (zolt_binary().empty()) GTEST_SKIP() << "ZOLT_BINARY is not set";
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
