// The real binary from the command line where a person watches: in a tmux
// pane of 80x25 with a keyboard (a refusal waits for a key, the desk moves
// during a long split), with only standard error on a terminal (the
// progress line), and with only standard input on one (no screen: nothing
// waits for a key, and no desk starts).
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "e2e/e2e_support.h"
#include "support/pty_support.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;

using CommandLinePtyInput = ZoltBinaryTest;

using CommandLineProgress = ZoltBinaryTest;
using testing::exec_on;
using testing::PtyRun;
using testing::run_with_stderr_on_a_pty;

constexpr std::uintmax_t kLongSource = 500'000'000;  // sparse: read fast, written in full
constexpr const char* kLongPartSize = "2000000";
constexpr int kLongLastPart = 249;
const auto kStatusDeadline = std::chrono::milliseconds(15'000);
const auto kStillWaiting = std::chrono::milliseconds(500);

class CommandLinePane : public ZoltBinaryTest {
 protected:
  void SetUp() override {
    ZoltBinaryTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(tmux_available()) << "tmux is not installed (make deps installs it)";
  }
  // Starts the program with `args`; the shell keeps the pane after it.
  void start(const std::string& args) {
    const std::string command = "'" + zolt_binary() + "' " + args + "; echo STATUS=$? > '" +
                                (dir_.path() / "status").string() + "'; exec sleep 3600";
    ASSERT_TRUE(pane_.start(dir_.path(), command));
  }
  std::optional<std::string> status() {
    return wait_for_file(dir_.path() / "status", kStatusDeadline);
  }
  testing::TempDir dir_;
  TmuxPane pane_;
};

TEST_F(CommandLinePane, RefusalIsShownAndWaitsForAKeyThenTheFarewellAndStatus4) {
  start("/s NOPE.ZIP disk");
  ASSERT_TRUE(pane_.wait_for_text(7, "File Selected: NOPE.ZIP Not Exists..."))
      << pane_.last().dump();
  std::this_thread::sleep_for(kStillWaiting);
  EXPECT_TRUE(pane_.shot().row_contains(7, "NOPE.ZIP Not Exists...")) << "the key wait ended";
  EXPECT_FALSE(fs::exists(dir_.path() / "status")) << "the run ended without a key";
  pane_.keys({"Space"});
  ASSERT_TRUE(pane_.wait_for_text(13, "Bye Et Merci D'Avoir Essayé ZOLT")) << pane_.last().dump();
  EXPECT_EQ(status(), "STATUS=4\n");
}

// No keyboard: the desk's wait ends at once, and what it showed is printed
// again below the farewell, so it stays on the terminal.
TEST_F(CommandLinePane, WithoutAKeyboardTheRefusalStaysBelowTheFarewell) {
  start("/s NOPE.ZIP disk </dev/null");
  EXPECT_EQ(status(), "STATUS=4\n");
  ASSERT_TRUE(pane_.wait_for([](const PaneShot& s) {
    int bye = 0;
    for (int row = 1; row <= 25 && bye == 0; ++row) {
      if (s.row_contains(row, "Bye Et Merci D'Avoir Essayé ZOLT")) bye = row;
    }
    for (int row = bye + 1; bye > 0 && row < 25; ++row) {
      if (s.row_contains(row, "File Selected: NOPE.ZIP") &&
          s.text(row + 1, 1, 22) == "NOPE.ZIP Not Exists...") {
        return true;
      }
    }
    return false;
  })) << pane_.last().dump();
}

TEST_F(CommandLinePane, DeskShowsThePartsInProgressDuringALongSplit) {
  write_file(dir_.path() / "BIG.ZIP", "");
  fs::resize_file(dir_.path() / "BIG.ZIP", kLongSource);
  start(std::string("/s BIG.ZIP ") + kLongPartSize);
  const std::string part = "File Number ";
  std::set<int> seen;
  ASSERT_TRUE(pane_.wait_for([&](const PaneShot& s) {
    const std::string row = s.text(10);
    const std::size_t at = row.find(part);
    if (at != std::string::npos) seen.insert(std::atoi(row.c_str() + at + part.size()));
    return s.row_contains(11, "Work Done!... (CRC=0)");
  })) << pane_.last().dump();
  bool between = false;
  for (int n : seen) between = between || (n > 0 && n < kLongLastPart);
  EXPECT_TRUE(between) << "no part between the first and the last was seen; seen " << seen.size();
  EXPECT_TRUE(pane_.last().row_contains(10, "File Number 249 In Progress..."));
  pane_.keys({"Space"});
  EXPECT_EQ(status(), "STATUS=0\n");
}

TEST_F(CommandLineProgress, LineOnAStandardErrorTerminalOnlyAndTheLogUnchanged) {
  testing::TempDir dir;
  write_file(dir.path() / "BIG.ZIP", "");
  fs::resize_file(dir.path() / "BIG.ZIP", kLongSource);
  const std::vector<std::string> args{zolt_binary(), "/s", "BIG.ZIP", kLongPartSize};
  const PtyRun on_pty = run_with_stderr_on_a_pty(dir.path(), args, dir.path() / "pty.log");
  EXPECT_EQ(on_pty.status, 0);
  // "\r\x1b[K 42%  210000000 of 500000000 bytes, part 105 of 250, 950.2 MB/s":
  // 250 parts, counted from 1.
  const std::size_t drawn = on_pty.terminal.find(" of 500000000 bytes, part ");
  ASSERT_NE(drawn, std::string::npos) << on_pty.terminal;
  const std::string line = on_pty.terminal.substr(0, on_pty.terminal.find('\r', drawn));
  EXPECT_EQ(line.rfind("\r\x1b[K"), line.rfind('\r')) << line;
  EXPECT_NE(line.find("%  ", line.rfind('\r')), std::string::npos) << line;
  EXPECT_NE(line.find(" of 250, ", drawn), std::string::npos) << line;
  EXPECT_NE(line.find(" MB/s", drawn), std::string::npos) << line;
  const std::string erase = "\r\x1b[K";
  ASSERT_GE(on_pty.terminal.size(), erase.size());
  EXPECT_EQ(on_pty.terminal.substr(on_pty.terminal.size() - erase.size()), erase)
      << "the line is erased at the end";

  ProcessOptions o;
  o.cwd = dir.path();
  o.stderr_path = (dir.path().parent_path() / (dir.path().filename().string() + ".err")).string();
  const ProcessResult piped = run_process(args, o);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(read_file(o.stderr_path), "") << "no progress when standard error is no terminal";
  fs::remove(o.stderr_path);
  EXPECT_EQ(read_file(dir.path() / "pty.log"), piped.output);
}

// Runs the program with standard input on a pseudo-terminal that nobody types
// on, standard output to `log` and standard error to `log` + ".err"; the
// status, or -1 when it still ran at the deadline (it is then killed).
int run_with_stdin_on_a_quiet_pty(const fs::path& cwd, const std::vector<std::string>& args,
                                  const fs::path& log) {
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -2;
  const std::string error_log = log.string() + ".err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    exec_on(slave, ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
            ::open(error_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), args);
  }
  ::close(slave);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int raw = 0;
  while (::waitpid(pid, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &raw, 0);
      ::close(master);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::close(master);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Nobody reads a screen that is a file: the split and the merge end without
// waiting for a key on the terminal that is their input.
TEST_F(CommandLinePtyInput, ASplitAndAMergeIntoAFileEndWithoutAKeyFromATerminalInput) {
  testing::TempDir dir;
  const std::string source = pattern_bytes(10'000, 3);
  write_file(dir.path() / "BIG.ZIP", source);
  const fs::path log = dir.path().parent_path() / (dir.path().filename().string() + ".log");
  EXPECT_EQ(
      run_with_stdin_on_a_quiet_pty(dir.path(), {zolt_binary(), "/s", "BIG.ZIP", "4000"}, log), 0);
  EXPECT_NE(read_file(log).find("Work Done!"), std::string::npos) << read_file(log);
  fs::remove(dir.path() / "BIG.ZIP");
  EXPECT_EQ(run_with_stdin_on_a_quiet_pty(dir.path(), {zolt_binary(), "/m", "BIG"}, log), 0);
  EXPECT_NE(read_file(log).find("Work Done!"), std::string::npos) << read_file(log);
  EXPECT_EQ(read_file(dir.path() / "BIG.ZIP"), source);
  fs::remove(log);
  fs::remove(log.string() + ".err");
}

// A person at the terminal on standard input would see no desk with standard
// output a file: the run is refused at once, one line on standard error.
TEST_F(CommandLinePtyInput, TheDeskIsRefusedWhenOnlyStandardInputIsATerminal) {
  testing::TempDir dir;
  const fs::path log = dir.path().parent_path() / (dir.path().filename().string() + ".log");
  EXPECT_EQ(run_with_stdin_on_a_quiet_pty(dir.path(), {zolt_binary()}, log), 4);
  EXPECT_EQ(read_file(log), "\nLoading ZOLT... (/? For Help)\n");
  const std::string error = read_file(log.string() + ".err");
  EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
  EXPECT_NE(error.find("/s, /m, /nocfg Or /?"), std::string::npos) << error;
  fs::remove(log);
  fs::remove(log.string() + ".err");
}

}  // namespace
}  // namespace zolt::e2e
