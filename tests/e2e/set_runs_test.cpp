// Runs of the real binary on one base that meet: a repair and a split
// started together with no control file to lock, splits with recovery parts
// stopped by SIGTERM at several points, and the calls that make a repair
// durable.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;

using SetRuns = ZoltBinaryTest;

// Starts the binary in `dir` with `args`, its outputs to /dev/null.
pid_t start_zolt(const fs::path& dir, const std::vector<std::string>& args) {
  const std::string binary = zolt_binary();
  std::vector<std::string> all{binary};
  all.insert(all.end(), args.begin(), args.end());
  const pid_t child = fork();
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    argv.reserve(all.size() + 1);
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  return child;
}

int wait_status(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int run_in(const fs::path& dir, const std::vector<std::string>& args) {
  return wait_status(start_zolt(dir, args));
}

bool sums_pass(const fs::path& dir, const std::string& sums) {
  ProcessOptions o;
  o.cwd = dir;
  return run_process({"sha256sum", "--quiet", "-c", sums}, o).status == 0;
}

// A repair of a set whose control file is gone and a split of another
// source of the same base, 50 ms apart either way: one is refused (4) or
// they run in turn; the set is whole after both and merges to one of the
// two sources.
TEST_F(SetRuns, ARepairAndASplitOfOneBaseNeverRunTogether) {
  const std::string first = pattern_bytes(24'000'000, 40);
  const std::string second = pattern_bytes(24'000'000, 41);
  for (const bool repair_first : {true, false}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(repair_first ? "repair first" : "split first") + ", round " +
                   std::to_string(round));
      testing::TempDir root;
      const fs::path set = root.path() / "set";
      const fs::path elsewhere = root.path() / "other";
      fs::create_directories(set);
      fs::create_directories(elsewhere);
      write_file(set / "SRC.DAT", first);
      ASSERT_EQ(run_in(set, {"/s", "SRC.DAT", "1000000", "--recovery=2"}), 0);
      fs::remove(set / "SRC.DAT");
      fs::remove(set / "SRC.cfg");
      fs::remove(set / "SRC.004");
      write_file(elsewhere / "SRC.DAT", second);
      const std::vector<std::string> repair{"--repair", "SRC"};
      const std::vector<std::string> split{"/s", "../other/SRC.DAT", "1000000",
                                           "--recovery=2"};
      const pid_t a = start_zolt(set, repair_first ? repair : split);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const pid_t b = start_zolt(set, repair_first ? split : repair);
      const int first_status = wait_status(a);
      const int second_status = wait_status(b);
      EXPECT_TRUE(first_status == 0 && (second_status == 0 || second_status == 4))
          << first_status << " then " << second_status;
      EXPECT_TRUE(sums_pass(set, "SRC.sum"));
      ASSERT_EQ(run_in(set, {"/m", "SRC"}), 0);
      const std::string merged = read_file(set / "SRC.DAT");
      EXPECT_TRUE(merged == first || merged == second) << "the merge gave neither source";
    }
  }
}

// A split with four recovery parts stopped by SIGTERM at several points
// leaves nothing under a recovery part's name that the next split of the
// base cannot tell for its own: the same split then works.
TEST_F(SetRuns, ASplitStoppedWhileCodingIsFollowedByOneThatWorks) {
  const std::string source = pattern_bytes(40'000'000, 42);
  for (const int after_ms : {1, 5, 20, 60, 150, 400}) {
    SCOPED_TRACE(std::to_string(after_ms) + " ms");
    testing::TempDir root;
    const fs::path set = root.path() / "set";
    fs::create_directories(set);
    write_file(set / "BIG.BIN", source);
    const std::vector<std::string> split{"/s", "BIG.BIN", "1000000", "--recovery=4"};
    const pid_t child = start_zolt(set, split);
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    ::kill(child, SIGTERM);
    const int stopped = wait_status(child);
    EXPECT_TRUE(stopped == 0 || stopped == 128 + SIGTERM) << stopped;
    EXPECT_EQ(run_in(set, split), 0);
    EXPECT_TRUE(sums_pass(set, "BIG.sum"));
  }
}

// Each file a repair writes is flushed before it is renamed onto its name,
// and the folder after the last rename.
TEST_F(SetRuns, ARepairFlushesEachFileBeforeItsRenameAndTheFolderAfter) {
  testing::TempDir root;
  const fs::path set = root.path() / "set";
  fs::create_directories(set);
  write_file(set / "SRC.DAT", pattern_bytes(700'000, 43));
  ASSERT_EQ(run_in(set, {"/s", "SRC.DAT", "100000", "--recovery=2"}), 0);
  fs::remove(set / "SRC.DAT");
  fs::remove(set / "SRC.002");
  fs::remove(set / "SRC.R02");
  fs::remove(set / "SRC.sum");
  fs::remove(set / "SRC.cfg");
  const fs::path trace = root.path() / "repair.trace";
  ProcessOptions o;
  o.cwd = set;
  const ProcessResult r = run_process(
      {"strace", "-f", "-qq", "-y", "-o", trace.string(), "-e",
       "trace=fsync,fdatasync,rename,renameat,renameat2", zolt_binary(), "--repair", "SRC"},
      o);
  ASSERT_EQ(r.status, 0) << "strace could not run the repair (make deps installs it)\n"
                         << r.output;
  // Each line: the call, and the file it names (the descriptor's path for
  // fsync, the old name for a rename).
  std::vector<std::string> flushed;
  std::vector<std::string> renamed;
  std::size_t last_rename = 0;
  std::size_t folder_flush = 0;
  std::istringstream lines(read_file(trace));
  std::size_t n = 0;
  for (std::string line; std::getline(lines, line); ++n) {
    const std::size_t open = line.find('<');
    if (line.find("fsync(") != std::string::npos && open != std::string::npos) {
      const std::string path = line.substr(open + 1, line.find('>', open) - open - 1);
      flushed.push_back(fs::path(path).filename().string());
      if (fs::path(path) == fs::canonical(set)) folder_flush = n;
    } else if (line.find("rename") != std::string::npos) {
      const std::size_t quote = line.find('"');
      const std::string from = line.substr(quote + 1, line.find('"', quote + 1) - quote - 1);
      renamed.push_back(fs::path(from).filename().string());
      // Every file renamed was flushed first.
      EXPECT_NE(std::find(flushed.begin(), flushed.end(), renamed.back()), flushed.end())
          << renamed.back() << " renamed unflushed";
      last_rename = n;
    }
  }
  EXPECT_EQ(renamed.size(), 4U) << read_file(trace);  // SRC.002, SRC.R02, the sum and control files
  EXPECT_GT(folder_flush, last_rename) << read_file(trace);
  EXPECT_TRUE(sums_pass(set, "SRC.sum"));
}

}  // namespace
}  // namespace zolt::e2e
