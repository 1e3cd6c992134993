// Every signal that would end the program, sent to the desk in a tmux pane
// and to a merge running in one: the pane is given back (the normal screen,
// the cursor shown, no mouse reports, the stty settings as they were), the
// merge's temporary file is gone, and the status is 128 + n. SIGXFSZ ends
// nothing (a write beyond the file-size limit fails instead, see below), nor
// does SIGHUP when the program was started with it ignored, as nohup does.
// Beyond the pane: a file-size limit stops a split with one worker as with
// eight, and a merge, on the write that failed.
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;

using SignalTable = ZoltBinaryTest;
using Clock = std::chrono::steady_clock;

constexpr std::uintmax_t kPartSize = 150'000'000;  // sparse: read fast, written in full
constexpr const char* kTemporaryPrefix = ".BIG.ZIP.partial-";
const auto kDeadline = std::chrono::milliseconds(15'000);
// How long a signal that ends nothing is given to end the run anyway.
const auto kSurvival = std::chrono::milliseconds(200);
constexpr unsigned kParallelPanes = 8;
// The pane's flags once given back: normal screen, cursor shown, no mouse reports.
constexpr const char* kPaneFlags =
    "#{alternate_on}#{cursor_flag}#{mouse_any_flag}#{mouse_sgr_flag}";
constexpr const char* kGivenBack = "0100";

struct Case {
  std::string name;
  int sig = 0;
  bool ends = true;             // false: the run survives it and SIGTERM ends it
  bool hangup_ignored = false;  // started as nohup starts it
};

std::vector<Case> cases() {
  const std::pair<int, const char*> named[] = {
      {SIGHUP, "HUP"},       {SIGINT, "INT"},   {SIGQUIT, "QUIT"},     {SIGILL, "ILL"},
      {SIGTRAP, "TRAP"},     {SIGABRT, "ABRT"}, {SIGBUS, "BUS"},       {SIGFPE, "FPE"},
      {SIGUSR1, "USR1"},     {SIGSEGV, "SEGV"}, {SIGUSR2, "USR2"},     {SIGPIPE, "PIPE"},
      {SIGALRM, "ALRM"},     {SIGTERM, "TERM"}, {SIGSTKFLT, "STKFLT"}, {SIGXCPU, "XCPU"},
      {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"}, {SIGIO, "IO"},         {SIGPWR, "PWR"},
      {SIGSYS, "SYS"}};
  std::vector<Case> all;
  for (const auto& [sig, name] : named) all.push_back({name, sig});
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    all.push_back({"RTMIN+" + std::to_string(sig - SIGRTMIN), sig});
  }
  all.push_back({"XFSZ", SIGXFSZ, false});
  all.push_back({"HUP under nohup", SIGHUP, false, true});
  return all;
}

template <typename Ready>
bool wait_until(Ready ready) {
  const auto end = Clock::now() + kDeadline;
  while (!ready()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool has_temporary(const fs::path& d) {
  for (const auto& e : fs::directory_iterator(d)) {
    if (e.path().filename().string().starts_with(kTemporaryPrefix)) return true;
  }
  return false;
}

// Parts BIG.000 and BIG.001 of BIG.ZIP, holes only.
void write_parts(const fs::path& d) {
  std::string control = "BIG.ZIP";
  control.resize(20, '\0');
  control.push_back('\1');
  write_file(d / "BIG.cfg", control);
  for (const char* part : {"BIG.000", "BIG.001"}) {
    write_file(d / part, "");
    fs::resize_file(d / part, kPartSize);
  }
}

// Sends the case's signal to the pane's program once `running` holds; a
// signal that ends nothing is followed by SIGTERM. Faults are added to `faults`.
void signal_program(TmuxPane& pane, const Case& c, const std::function<bool()>& running,
                    const char* stage, std::vector<std::string>& faults) {
  if (!wait_until(running)) {
    faults.push_back(std::string(stage) + ": never seen running");
    return;
  }
  const int pid = pane.program_pid();
  ::kill(pid, c.sig);
  if (c.ends) return;
  std::this_thread::sleep_for(kSurvival);
  ::kill(pid, SIGTERM);
}

// What the desk and the merge left, after each: the faults found.
std::vector<std::string> run_case(const Case& c, const fs::path& d) {
  std::vector<std::string> faults;
  fs::create_directory(d);
  write_parts(d);
  const std::string z = "'" + zolt_binary() + "'";
  const std::string command =
      std::string("ulimit -c 0; ") + (c.hangup_ignored ? "trap '' HUP; " : "") +
      "stty -g > stty.before; " + z + "; echo $? > desk.status; " +
      "stty -g > stty.desk; until [ -e go ]; do sleep 0.01; done; " + z +
      " /m BIG; echo $? > merge.status; stty -g > stty.merge; " + "exec sleep 3600";
  TmuxPane pane;
  if (!pane.start(d, command)) return {"tmux did not start"};
  const std::string status = std::to_string(128 + (c.ends ? c.sig : SIGTERM)) + "\n";
  const auto check_end = [&](const char* stage, const std::string& status_file,
                             const std::string& stty_file) {
    const auto got = wait_for_file(d / status_file, kDeadline);
    if (got != status) faults.push_back(std::string(stage) + ": status " + got.value_or("none"));
    const std::string flags = pane.format(kPaneFlags);
    if (flags != kGivenBack) faults.push_back(std::string(stage) + ": pane flags " + flags);
    wait_for_file(d / stty_file, kDeadline);
    if (read_file(d / stty_file) != read_file(d / "stty.before")) {
      faults.push_back(std::string(stage) + ": stty changed");
    }
  };
  signal_program(
      pane, c, [&] { return pane.format("#{alternate_on}#{mouse_any_flag}") == "11"; }, "desk",
      faults);
  check_end("desk", "desk.status", "stty.desk");
  write_file(d / "go", "");
  signal_program(
      pane, c, [&] { return has_temporary(d); }, "merge", faults);
  check_end("merge", "merge.status", "stty.merge");
  if (has_temporary(d)) faults.emplace_back("merge: the temporary file remains");
  return faults;
}

TEST_F(SignalTable, EverySignalThatEndsTheRunGivesThePaneBackAndRemovesTheTemporary) {
  ASSERT_TRUE(tmux_available()) << "tmux is not installed (make deps installs it)";
  const std::vector<Case> all = cases();
  const testing::TempDir dir;  // made here: it changes the current folder
  std::vector<std::vector<std::string>> faults(all.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> panes;
  for (unsigned t = 0; t < kParallelPanes; ++t) {
    panes.emplace_back([&] {
      for (std::size_t i = next++; i < all.size(); i = next++) {
        faults[i] = run_case(all[i], dir.path() / std::to_string(i));
      }
    });
  }
  for (std::thread& pane : panes) pane.join();
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].name);
    EXPECT_EQ(faults[i], std::vector<std::string>{});
  }
}

// `ulimit -f` (in 1 KiB blocks) below a part's size: the first part's write
// fails with EFBIG, and the run stops on it, its reason the system's.
TEST_F(SignalTable, AFileSizeLimitStopsOneWorkerAsEightAndAMergeWithTheReason) {
  constexpr const char* kLimit = "ulimit -f 1000; ";
  const std::string source = pattern_bytes(3'000'000, 5);
  const struct {
    const char* name;
    const char* run;
    const char* failed;
  } runs[] = {
      {"split, 1 worker", "ZOLT_SPLIT_WORKERS=1 exec \"$0\" /s BIG.BIN 2000000", "BIG.000"},
      {"split, 8 workers", "ZOLT_SPLIT_WORKERS=8 exec \"$0\" /s BIG.BIN 2000000", "BIG.000"},
      {"merge", "exec \"$0\" /m BIG", "BIG.BIN"}};
  testing::TempDir dir;
  write_file(dir.path() / "BIG.BIN", source);
  ProcessOptions unlimited;
  unlimited.cwd = dir.path();
  ASSERT_EQ(run_process({zolt_binary(), "/s", "BIG.BIN", "2000000"}, unlimited).status, 0);
  fs::remove(dir.path() / "BIG.BIN");
  for (const auto& r : runs) {
    SCOPED_TRACE(r.name);
    const fs::path run_dir = dir.path() / r.name;
    fs::create_directory(run_dir);
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (e.is_regular_file()) fs::copy_file(e.path(), run_dir / e.path().filename());
    }
    if (std::string(r.failed) == "BIG.000") write_file(run_dir / "BIG.BIN", source);
    ProcessOptions o;
    o.cwd = run_dir;
    o.stderr_path = (dir.path() / "err").string();
    const ProcessResult result =
        run_process({"sh", "-c", std::string(kLimit) + r.run, zolt_binary()}, o);
    EXPECT_EQ(result.status, 255);
    const std::string error = read_file(o.stderr_path);
    EXPECT_TRUE(error.ends_with(std::string(r.failed) + ": File too large\n")) << error;
    EXPECT_EQ(fs::file_size(run_dir / "BIG.cfg"), 21U - (r.failed == std::string("BIG.000")));
    for (const auto& e : fs::directory_iterator(run_dir)) {
      EXPECT_FALSE(e.path().filename().string().starts_with(".BIG.BIN.partial-"));
    }
  }
}

}  // namespace
}  // namespace zolt::e2e
