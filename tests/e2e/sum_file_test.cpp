// The real binary's sum file, checked by the real sha256sum: over sources
// around the part boundaries and the limit of 251 parts, with every worker
// count; a base that sha256sum escapes; a stale sum file and --no-sums; a
// stop that leaves none.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/file_sets.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;

using testing::listing;
using testing::part_name;
using SumFile = ZoltBinaryTest;

const std::chrono::milliseconds kNoHang{120'000};
constexpr std::size_t kPart = 1000;

// Runs the binary in `cwd` with `workers` forced (0: its own choice), both
// outputs together, standard input from /dev/null.
ProcessResult run_split(const fs::path& cwd, const std::vector<std::string>& args,
                        int workers = 0) {
  std::string command = workers > 0 ? "ZOLT_SPLIT_WORKERS=" + std::to_string(workers) + " " : "";
  command += "exec \"$0\"";
  for (std::size_t i = 0; i < args.size(); ++i) command += " \"$" + std::to_string(i + 1) + "\"";
  std::vector<std::string> argv{"sh", "-c", command, zolt_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions o;
  o.cwd = cwd;
  o.timeout = kNoHang;
  return run_process(argv, o);
}

// `sha256sum -c` of the sum file in `folder`: its status and what it said.
ProcessResult check_sums(const fs::path& folder, const std::string& sum_file) {
  ProcessOptions o;
  o.cwd = folder;
  o.timeout = kNoHang;
  return run_process({"sha256sum", "--strict", "-c", sum_file}, o);
}

// Sources around the part boundaries, each split with 1, 2, 4 and 8
// workers: the same sum file every time, one line a part equal to what
// sha256sum writes of that part, and sha256sum -c passes; a source that
// needs more than 251 parts writes nothing at all.
TEST_F(SumFile, EverySplitProvesItsPartsWithAnyWorkerCount) {
  struct Case {
    std::size_t size;
    int parts;
    bool whole;  // else out of parts
  };
  const Case cases[] = {
      {0, 1, true},
      {1, 1, true},
      {kPart - 1, 1, true},
      {kPart, 1, true},
      {kPart + 1, 2, true},
      {7 * kPart + 3, 8, true},
      {251 * kPart, 251, true},
      {251 * kPart + 1, 251, false},
  };
  for (const Case& c : cases) {
    const std::string source = pattern_bytes(c.size, static_cast<std::uint32_t>(c.size));
    std::string first_sums;
    for (const int workers : {1, 2, 4, 8}) {
      SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(workers) + " workers");
      testing::TempDir dir;
      write_file(dir.path() / "BIG.ZIP", source);
      const ProcessResult r = run_split(dir.path(), {"/s", "BIG.ZIP", std::to_string(kPart)}, workers);
      ASSERT_FALSE(r.timed_out);
      if (!c.whole) {
        EXPECT_EQ(r.status, 255) << r.output;
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"BIG.ZIP"});
        continue;
      }
      const std::string control = read_file(dir.path() / "BIG.cfg");
      ASSERT_EQ(control.size(), 21U);
      EXPECT_EQ(r.status, 0) << r.output;
      std::vector<std::string> names;
      names.reserve(static_cast<std::size_t>(c.parts));
      for (int n = 0; n < c.parts; ++n) names.push_back(part_name("BIG", n));
      const std::string sums = read_file(dir.path() / "BIG.sum");
      EXPECT_EQ(sums, sha256sum_of(dir.path(), names));
      const ProcessResult checked = check_sums(dir.path(), "BIG.sum");
      EXPECT_EQ(checked.status, 0) << checked.output;
      if (first_sums.empty()) first_sums = sums;
      EXPECT_EQ(sums, first_sums) << "the sum file differs from the one worker's";
    }
  }
}

// A base holding '\': sha256sum escapes the name, and checks the set.
TEST_F(SumFile, ABaseThatSha256sumEscapesIsCheckedByIt) {
  testing::TempDir dir;
  const std::string source = pattern_bytes(2500, 8);
  write_file(dir.path() / "A\\B.DAT", source);
  const ProcessResult r = run_split(dir.path(), {"/s", "A\\B.DAT", std::to_string(kPart)});
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string sums = read_file(dir.path() / "A\\B.sum");
  EXPECT_EQ(sums, sha256sum_of(dir.path(), {"A\\B.000", "A\\B.001", "A\\B.002"}));
  EXPECT_EQ(sums.substr(0, 1), "\\");
  const ProcessResult checked = check_sums(dir.path(), "A\\B.sum");
  EXPECT_EQ(checked.status, 0) << checked.output;
}

// A sum file from an earlier split at another size (in other letters too)
// is replaced by the next split's; with --no-sums it is removed, and the
// set is the parts and the control file alone.
TEST_F(SumFile, AStaleSumFileIsReplacedAndNoSumsRemovesIt) {
  for (const char* stale_name : {"BIG.sum", "big.SUM"}) {
    SCOPED_TRACE(stale_name);
    testing::TempDir dir;
    write_file(dir.path() / "BIG.ZIP", pattern_bytes(5000, 9));
    ASSERT_EQ(run_split(dir.path(), {"/s", "BIG.ZIP", "3000"}).status, 0);
    const std::string stale = read_file(dir.path() / "BIG.sum");
    fs::rename(dir.path() / "BIG.sum", dir.path() / stale_name);

    ASSERT_EQ(run_split(dir.path(), {"/s", "BIG.ZIP", "2000"}).status, 0);
    if (std::string(stale_name) != "BIG.sum") {
      EXPECT_FALSE(fs::exists(dir.path() / stale_name));
    }
    const std::string fresh = read_file(dir.path() / "BIG.sum");
    EXPECT_NE(fresh, stale);
    EXPECT_EQ(fresh, sha256sum_of(dir.path(), {"BIG.000", "BIG.001", "BIG.002"}));

    fs::rename(dir.path() / "BIG.sum", dir.path() / stale_name);
    const ProcessResult r = run_split(dir.path(), {"/s", "BIG.ZIP", "2500", "--no-sums"});
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      left.push_back(e.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    // BIG.002 is an earlier split's, above this one's last part.
    EXPECT_EQ(left, (std::vector<std::string>{"BIG.000", "BIG.001", "BIG.002", "BIG.ZIP", "BIG.cfg",
                                              "BIG.lck"}));
  }
}

// A split that stops at a part (beyond the file-size limit) leaves no sum
// file, an old one gone too, and a 20-byte control file (a signal: see
// split_signal_test).
TEST_F(SumFile, AStoppedSplitLeavesNoSumFile) {
  const std::string field = [] {
    std::string f = "BIG.ZIP";
    f.resize(20, '\0');
    return f;
  }();
  for (const int workers : {1, 4}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    testing::TempDir dir;
    write_file(dir.path() / "BIG.ZIP", pattern_bytes(300'000, 4));
    // An earlier split's sum file of this base.
    write_file(dir.path() / "BIG.sum", std::string(64, '0') + "  BIG.000\n");
    ProcessOptions o;
    o.cwd = dir.path();
    o.timeout = kNoHang;
    // 100 blocks of 512 bytes: parts of 100 000 bytes are beyond it.
    const ProcessResult r = run_process(
        {"sh", "-c",
         "ulimit -f 100; ZOLT_SPLIT_WORKERS=" + std::to_string(workers) +
             " exec \"$0\" /s BIG.ZIP 100000 </dev/null",
         zolt_binary()},
        o);
    EXPECT_EQ(r.status, 255) << r.output;
    EXPECT_FALSE(fs::exists(dir.path() / "BIG.sum"));
    EXPECT_EQ(read_file(dir.path() / "BIG.cfg"), field);
  }
}

}  // namespace
}  // namespace zolt::e2e
