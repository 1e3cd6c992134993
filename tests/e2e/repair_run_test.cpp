// `zolt --repair BASE`, the real binary: plain lines and statuses, and a
// signal in the middle of it leaving each file as it was or whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "e2e/e2e_support.h"
#include "support/split_recovery_set.h"
#include "support/set_edits.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;

using RepairRun = ZoltBinaryTest;

std::map<std::string, std::string> folder_files(const fs::path& dir) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::directory_iterator(dir)) {
    all[e.path().filename().string()] = read_file(e.path());
  }
  return all;
}

void change_middle_byte(const fs::path& file) {
  std::string bytes = read_file(file);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x40);
  write_file(file, bytes);
}

TEST_F(RepairRun, LinesAndStatusesOfTheRun) {
  testing::TempDir dir;
  testing::make_split_set("BIG", 11, 100'000, 2);
  const auto whole = folder_files(dir.path());
  fs::remove(dir.path() / "BIG.004");
  change_middle_byte(dir.path() / "BIG.R01");
  ProcessOptions options;
  options.cwd = dir.path();
  options.stderr_path = (dir.path().parent_path() / "repair-stderr").string();
  const ProcessResult repaired = run_process({zolt_binary(), "--repair", "BIG"}, options);
  EXPECT_EQ(repaired.status, 0);
  EXPECT_EQ(repaired.output,
            "BIG.004 Rebuilt From The Recovery Parts...\n"
            "BIG.R01 Rebuilt From The Recovery Parts...\n"
            "BIG: The Set Is Whole Again...\n");
  EXPECT_EQ(read_file(options.stderr_path), "");
  EXPECT_TRUE(folder_files(dir.path()) == whole);
  EXPECT_TRUE(testing::sums_pass(dir.path()));

  const ProcessResult again = run_process({zolt_binary(), "--repair", "BIG"}, options);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.output, "BIG: Every Part Is Whole, Nothing To Repair...\n");

  fs::remove(dir.path() / "BIG.002");
  fs::remove(dir.path() / "BIG.003");
  fs::remove(dir.path() / "BIG.R02");
  const ProcessResult cannot = run_process({zolt_binary(), "--repair", "BIG"}, options);
  EXPECT_EQ(cannot.status, 255);
  EXPECT_EQ(cannot.output, "");
  EXPECT_EQ(read_file(options.stderr_path),
            "BIG.002 Cannot Be Rebuilt: 1 More Recovery Part Would Be Needed...\n");

  const ProcessResult nothing = run_process({zolt_binary(), "--repair", "NONE"}, options);
  EXPECT_EQ(nothing.status, 4);
  EXPECT_EQ(run_process({zolt_binary(), "--repair"}, options).status, 2);
  EXPECT_EQ(run_process({zolt_binary(), "--repair", "LONGBASE9"}, options).status, 2);
}

// --check keeps its status for a set that is not whole, and its last line
// says whether the recovery parts can make it whole.
TEST_F(RepairRun, CheckSaysWhetherTheRecoveryPartsCanRebuildTheSet) {
  testing::TempDir dir;
  testing::make_split_set("BIG", 11, 100'000, 2);
  ProcessOptions options;
  options.cwd = dir.path();
  const auto last_line = [](const std::string& out) {
    const std::size_t end = out.find_last_not_of('\n');
    return out.substr(out.rfind('\n', end) + 1, end - out.rfind('\n', end));
  };
  const struct {
    const char* lose;
    int status;
    std::string last;
  } steps[] = {
      {nullptr, 0, "Every File Is Whole: 11 Part(s) Proven By BIG.SUM..."},
      {"BIG.010", 255, "1 File(s) Of 13 Not Whole: Rebuildable From 2 Recovery Part(s)..."},
      // A recovery part missing is no file checked: one loss less in hand.
      {"BIG.R01", 255, "1 File(s) Of 12 Not Whole: Rebuildable From 1 Recovery Part(s)..."},
      {"BIG.000", 255,
       "2 File(s) Of 12 Not Whole, Not Rebuildable From 1 Recovery Part(s): 1 More Needed..."},
  };
  for (const auto& step : steps) {
    if (step.lose != nullptr) fs::remove(dir.path() / step.lose);
    SCOPED_TRACE(step.lose != nullptr ? step.lose : "whole");
    const ProcessResult checked = run_process({zolt_binary(), "--check", "BIG"}, options);
    EXPECT_EQ(checked.status, step.status);
    EXPECT_EQ(last_line(checked.output), step.last);
  }
}

// SIGTERM at several moments of a repair of two parts: every file is as it
// was or whole, no temporary is left, and the next repair completes it.
TEST_F(RepairRun, ASignalLeavesEveryFileAsItWasOrWhole) {
  for (const int after_ms : {2, 10, 30, 80}) {
    SCOPED_TRACE(std::to_string(after_ms) + " ms");
    testing::TempDir dir;
    testing::make_split_set("BIG", 11, 6'000'000, 2);
    const auto whole = folder_files(dir.path());
    fs::remove(dir.path() / "BIG.000");
    change_middle_byte(dir.path() / "BIG.007");
    const auto damaged = folder_files(dir.path());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string binary = zolt_binary();
      ::execl(binary.c_str(), binary.c_str(), "--repair", "BIG", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto after = folder_files(dir.path());
    for (const auto& [name, bytes] : after) {
      const bool as_was = damaged.count(name) != 0 && damaged.at(name) == bytes;
      const bool is_whole = whole.count(name) != 0 && whole.at(name) == bytes;
      EXPECT_TRUE(as_was || is_whole) << name;
    }
    for (const auto& [name, bytes] : damaged) EXPECT_EQ(after.count(name), 1U) << name;
    ProcessOptions options;
    options.cwd = dir.path();
    EXPECT_EQ(run_process({zolt_binary(), "--repair", "BIG"}, options).status, 0);
    EXPECT_TRUE(folder_files(dir.path()) == whole);
  }
}

}  // namespace
}  // namespace zolt::e2e
