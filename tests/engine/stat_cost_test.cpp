// What a split and a merge of many small parts cost in looks at files (stat
// and its kin, counted as the kernel is asked for them, by a test that traces
// the run in a child process), and what the folder-name index keeps of a
// crowded folder. A part's cost is the difference between a run of 251 parts
// and one of a single part, so the fixed cost of a run (the source, the
// control file, the output) cancels out. Each measured run starts as a new
// run of the program does, its folder not yet read; the kernel watches it
// from that first read, as a run that goes on looking has it (the short run's
// checks by timestamp first: dos_test).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/merge.h"
#include "engine/split.h"
#include "engine_fixture.h"
#include "platform/files/name_index.h"
#include "recording_report.h"
#include "support/scoped_settings.h"
#include "support/traced_child.h"

namespace zolt::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kParts = 251;
constexpr std::size_t kPartBytes = 16;
constexpr int kOtherFiles = 300;

class StatCost : public EngineTest {
 protected:
  ScopedFoldersWatchedAtOnce watched_at_once;
  // Two sources: ONE.BIN of one part and MANY.BIN of 251, beside other files.
  void write_sources() {
    for (int n = 0; n < kOtherFiles; ++n) dir.write("Other" + std::to_string(n) + ".dat", "");
    dir.write("ONE.BIN", std::string(kPartBytes, 'o'));
    dir.write("MANY.BIN", std::string(kParts * kPartBytes, 'm'));
  }
  // A split and a control-file merge, each with a report of its own.
  static bool split(const std::string& source, const std::string& size) {
    RecordingReport report;
    return split_file(source.c_str(), size.c_str(), report).kind == OutcomeKind::kDone;
  }
  static bool merge(const char* base) {
    RecordingReport report;
    return merge_file(base, MergeMode::kControlFile, "", report).kind == OutcomeKind::kDone;
  }
  // The looks `run` took, in a child whose kernel is `kernel`.
  static std::uint64_t looks_of(const std::function<void()>& run, ChildKernel kernel = {}) {
    index_forget_all();
    const ChildRun child = run_traced(run, kernel);
    EXPECT_EQ(child.status, 0);
    return child.looks;
  }
  // The looks each part beyond the first costs: (251 parts - 1 part) / 250.
  static double per_part(std::uint64_t many, std::uint64_t one) {
    return static_cast<double>(many - one) / (kParts - 1);
  }
};

// Where no folder watch can be had (the child's kernel refuses every one),
// each folder is checked by its timestamp.
TEST_F(StatCost, ASplitOfNewPartsLooksAtNoneAndAMergeOnceAPart) {
  for (const bool by_timestamp : {false, true}) {
    SCOPED_TRACE(by_timestamp ? "folder checked by timestamp" : "folder changes reported");
    ChildKernel kernel;
    kernel.watches_refused = by_timestamp;
    write_sources();
    const std::string size = std::to_string(kPartBytes);
    const auto looks = [&](const std::function<void()>& run) { return looks_of(run, kernel); };
    const std::uint64_t split_one = looks([&] { EXPECT_TRUE(split("ONE.BIN", size)); });
    const std::uint64_t split_many = looks([&] { EXPECT_TRUE(split("MANY.BIN", size)); });
    ASSERT_TRUE(dir.exists("MANY.250"));
    fs::remove("ONE.BIN");
    fs::remove("MANY.BIN");
    const std::uint64_t merge_one = looks([&] { EXPECT_TRUE(merge("ONE")); });
    const std::uint64_t merge_many = looks([&] { EXPECT_TRUE(merge("MANY")); });
    EXPECT_EQ(dir.read("MANY.BIN"), std::string(kParts * kPartBytes, 'm'));
    EXPECT_GT(split_one, 0U) << "no look was counted";
    if (by_timestamp) {
      // Each look-up then checks the folder, and each part made restamps it
      // (3 a part; a folder read again when its timestamp cannot tell costs
      // its look and the read's own).
      EXPECT_LE(per_part(split_many, split_one), 3.5);
      EXPECT_LE(per_part(merge_many, merge_one), 4.0);
    } else {
      // The folder's names tell that a new part's name is free, and that a
      // part is a regular file, whose open is then the one look.
      EXPECT_EQ(per_part(split_many, split_one), 0.0);
      EXPECT_EQ(per_part(merge_many, merge_one), 1.0);
    }
    for (const fs::directory_entry& e : fs::directory_iterator(".")) fs::remove(e.path());
  }
}

// Over the parts of an earlier run's split, and onto the file a merge
// replaces: what stands there already costs no more looks (within one run
// the folder's change reports carry no kinds, and a name made again by
// someone costs a look).
TEST_F(StatCost, SplittingAgainAndReplacingCostTheSame) {
  write_sources();
  const std::string size = std::to_string(kPartBytes);
  ASSERT_TRUE(split("ONE.BIN", size));
  ASSERT_TRUE(split("MANY.BIN", size));
  const std::uint64_t split_one = looks_of([&] { EXPECT_TRUE(split("ONE.BIN", size)); });
  const std::uint64_t split_many = looks_of([&] { EXPECT_TRUE(split("MANY.BIN", size)); });
  EXPECT_EQ(per_part(split_many, split_one), 0.0);
  const std::uint64_t merge_one = looks_of([&] { EXPECT_TRUE(merge("ONE")); });
  const std::uint64_t merge_many = looks_of([&] { EXPECT_TRUE(merge("MANY")); });
  EXPECT_EQ(per_part(merge_many, merge_one), 1.0);
  EXPECT_EQ(dir.read("MANY.BIN"), std::string(kParts * kPartBytes, 'm'));
}

// Beside other files, as a run starts: no folder indexed yet.
TEST_F(StatCost, TheIndexKeepsOnlyTheNamesOfTheBase) {
  write_sources();
  index_forget_all();
  EXPECT_TRUE(split("MANY.BIN", std::to_string(kPartBytes)));
  // The parts, the control file, the sum file, the lock file and the
  // source; none of the other files.
  EXPECT_EQ(index_kept_names(""), static_cast<std::size_t>(kParts + 4));
  fs::remove("MANY.BIN");
  index_forget_all();
  EXPECT_TRUE(merge("MANY"));
  EXPECT_EQ(index_kept_names(""), static_cast<std::size_t>(kParts + 4));
  EXPECT_EQ(dir.read("MANY.BIN"), std::string(kParts * kPartBytes, 'm'));
}

}  // namespace
}  // namespace zolt::testing
