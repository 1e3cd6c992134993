// `zolt --repair BASE`, the real binary: plain lines and statuses, and a
// signal in the middle of it leaving each file as it was or whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/e2e_support.h"
#include "support/file_sets.h"
#include "support/pty_support.h"
#include "support/set_edits.h"
#include "support/split_recovery_set.h"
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

// --check ends 6 for a set that is not whole but that --repair can make
// whole, 255 for one beyond its recovery parts, and its last line says from
// how many recovery parts, or how many more would be needed. A recovery
// part missing is one loss, as a repair rebuilds it.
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
    const char* change = nullptr;
  } steps[] = {
      {nullptr, 0, "Every File Is Whole: 11 Part(s) Proven By BIG.SUM..."},
      // A changed part's blocks are judged against the recovery parts' table.
      {nullptr, 6, "1 File(s) Of 13 Not Whole: Rebuildable From 2 Recovery Part(s)...", "BIG.005"},
      {nullptr, 6, "2 File(s) Of 13 Not Whole: Rebuildable From 2 Recovery Part(s)...", "BIG.R02"},
      {"BIG.005", 0, "Every File Is Whole: 11 Part(s) Proven By BIG.SUM...", "restore"},
      {"BIG.010", 6, "1 File(s) Of 13 Not Whole: Rebuildable From 2 Recovery Part(s)..."},
      // A recovery part missing is one loss, as a repair rebuilds it.
      {"BIG.R01", 6, "2 File(s) Of 13 Not Whole: Rebuildable From 1 Recovery Part(s)..."},
      {"BIG.000", 255,
       "3 File(s) Of 13 Not Whole, Not Rebuildable From 1 Recovery Part(s): 1 More Needed..."},
  };
  const auto whole = folder_files(dir.path());
  for (const auto& step : steps) {
    const bool restore = step.change != nullptr && std::string(step.change) == "restore";
    if (restore) {
      for (const auto& [name, bytes] : whole) write_file(dir.path() / name, bytes);
    } else if (step.lose != nullptr) {
      fs::remove(dir.path() / step.lose);
    }
    if (step.change != nullptr && !restore) change_middle_byte(dir.path() / step.change);
    SCOPED_TRACE(step.lose != nullptr ? step.lose : step.change != nullptr ? step.change : "whole");
    const ProcessResult checked = run_process({zolt_binary(), "--check", "BIG"}, options);
    EXPECT_EQ(checked.status, step.status);
    EXPECT_EQ(last_line(checked.output), step.last);
  }
}

// On a terminal's standard error, --check and --repair show the progress
// line from the start (percent, part, speed), and erase it before they end;
// their lines on standard output are those of a run without a terminal.
TEST_F(RepairRun, CheckAndRepairShowProgressOnAStandardErrorTerminalFromTheStart) {
  testing::TempDir dir;
  testing::make_split_set("BIG", 11, 1'000'000, 2);
  const std::string erase = "\r\x1b[K";
  const struct {
    const char* option;
    const char* lose;
    int status;
    const char* part;
  } runs[] = {
      {"--check", nullptr, 0, ", part 1 of 11, "},
      {"--repair", nullptr, 0, ", part 1 of 13, "},  // every row is read: nothing lost
      {"--check", "BIG.003", 6, ", part 1 of 11, "},
      {"--repair", nullptr, 0, ", part 4 of 13, "},  // the row rebuilt
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(std::string(r.option) + " " + (r.lose != nullptr ? r.lose : "whole"));
    if (r.lose != nullptr) fs::remove(dir.path() / r.lose);
    const std::vector<std::string> args{zolt_binary(), r.option, "BIG"};
    const std::string log = (dir.path().parent_path() / "progress.log").string();
    const testing::PtyRun on_pty = testing::run_with_stderr_on_a_pty(dir.path(), args, log);
    EXPECT_EQ(on_pty.status, r.status);
    const std::string& seen = on_pty.terminal;
    EXPECT_TRUE(seen.starts_with(erase + "  0%  0 of ")) << seen;
    const std::string first = seen.substr(0, seen.find('\r', erase.size()));
    EXPECT_NE(first.find(r.part), std::string::npos) << first;
    EXPECT_NE(first.find(" MB/s"), std::string::npos) << first;
    EXPECT_TRUE(seen.ends_with(erase)) << "the line is erased at the end: " << seen;
    EXPECT_EQ(seen.find('\n'), std::string::npos) << "no line but the progress: " << seen;
    const std::string on_log = read_file(log);
    EXPECT_FALSE(on_log.empty());
    fs::remove(log);
  }
}

// What a traced run did to each file, by its last component: the opens
// that succeeded and the bytes its reads gave.
struct FileUse {
  int opens = 0;
  std::uint64_t bytes = 0;
};

// The name inside the first `<...>` or `"..."` after `call(` on `line`.
std::string traced_leaf(const std::string& line, const std::string& call, char open, char close) {
  const std::size_t at = line.find(call + "(");
  if (at == std::string::npos) return std::string();
  const std::size_t from = line.find(open, at);
  const std::size_t to = line.find(close, from + 1);
  if (from == std::string::npos || to == std::string::npos) return std::string();
  return fs::path(line.substr(from + 1, to - from - 1)).filename().string();
}

// Each thread's trace (strace -ff -y) read: opens and bytes read, a file.
std::map<std::string, FileUse> file_uses(const fs::path& folder, const std::string& prefix) {
  std::map<std::string, FileUse> uses;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (!e.path().filename().string().starts_with(prefix)) continue;
    std::istringstream lines(read_file(e.path()));
    for (std::string line; std::getline(lines, line);) {
      const std::size_t result = line.rfind(") = ");
      if (result == std::string::npos || line.find("= -1", result) != std::string::npos) continue;
      for (const char* call : {"open", "openat", "openat2"}) {
        const std::string leaf = traced_leaf(line, call, '"', '"');
        if (!leaf.empty()) ++uses[leaf].opens;
      }
      for (const char* call : {"read", "pread64"}) {
        const std::string leaf = traced_leaf(line, call, '<', '>');
        if (!leaf.empty()) uses[leaf].bytes += std::stoull(line.substr(result + 4));
      }
    }
    fs::remove(e.path());
  }
  return uses;
}

// --check judges whether the recovery parts can rebuild a damaged set from
// the one read that hashes its files: each data part is opened once and
// its bytes read once, each recovery part read once but for its header and
// table, whether the set is whole, has a part changed or a part missing.
TEST_F(RepairRun, CheckReadsEachFileOnce) {
  constexpr std::uint64_t kPart = 1'000'000;
  // A recovery part's header and table, read to judge the set besides its
  // coded bytes: small beside the part.
  constexpr std::uint64_t kHeaderAndTableReads = std::uint64_t{64} * 1024;
  struct Case {
    const char* name;
    int changed;  // a part changed, or -1
    int removed;  // a part removed, or -1
    int status;
    const char* last_line;
  };
  const Case cases[] = {
      {"whole", -1, -1, 0, "Every File Is Whole: 11 Part(s) Proven By BIG.SUM..."},
      {"a changed part", 3, -1, 6, "1 File(s) Of 13 Not Whole: Rebuildable From 2 Recovery Part(s)..."},
      {"a missing part", -1, 7, 6, "1 File(s) Of 13 Not Whole: Rebuildable From 2 Recovery Part(s)..."},
      {"both", 3, 7, 6, "2 File(s) Of 13 Not Whole: Rebuildable From 2 Recovery Part(s)..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::make_split_set("BIG", 11, kPart, 2);
    if (c.changed >= 0) change_middle_byte(dir.path() / testing::part_name("BIG", c.changed));
    if (c.removed >= 0) fs::remove(dir.path() / testing::part_name("BIG", c.removed));
    std::map<std::string, std::uint64_t> sizes;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      sizes[e.path().filename().string()] = e.file_size();
    }
    const fs::path folder = dir.path().parent_path();
    const std::string prefix = dir.path().filename().string() + ".trace";
    ProcessOptions options;
    options.cwd = dir.path();
    const ProcessResult checked = run_process(
        {"sh", "-c",
         "strace -ff -y -qq -o '" + (folder / prefix).string() +
             "' -e trace=open,openat,openat2,read,pread64 \"$0\" --check BIG",
         zolt_binary()},
        options);
    EXPECT_EQ(checked.status, c.status) << checked.output;
    EXPECT_NE(checked.output.find(c.last_line), std::string::npos) << checked.output;
    const std::map<std::string, FileUse> uses = file_uses(folder, prefix);
    ASSERT_FALSE(uses.empty()) << "strace could not run the check (make deps installs it)";
    for (int p = 0; p < 11; ++p) {
      const std::string part = testing::part_name("BIG", p);
      if (p == c.removed) continue;
      const FileUse use = uses.count(part) != 0 ? uses.at(part) : FileUse{};
      EXPECT_EQ(use.opens, 1) << part;
      EXPECT_EQ(use.bytes, sizes.at(part)) << part;
    }
    for (const char* recovery : {"BIG.R01", "BIG.R02"}) {
      const FileUse use = uses.count(recovery) != 0 ? uses.at(recovery) : FileUse{};
      EXPECT_GE(use.bytes, sizes.at(recovery)) << recovery;
      EXPECT_LE(use.bytes, sizes.at(recovery) + kHeaderAndTableReads) << recovery;
    }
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
