// One split or merge of a base at a time: the control file's lock, as the
// engine takes it, seen from another open of the same file.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "engine/merge.h"
#include "engine/split.h"
#include "engine_fixture.h"
#include "recording_report.h"
#include "support/other_open.h"

namespace zolt::testing {
namespace {

namespace fs = std::filesystem;

// What another run could take of `name` right now.
struct Probe {
  bool exclusive = false;
  bool shared = false;
};
Probe probe(const char* name) {
  OtherOpen other(name);
  Probe p;
  p.exclusive = other.lock(true);
  other.unlock();
  p.shared = other.lock(false);
  return p;
}

// A report that probes the control file each time a part begins.
class ProbingReport : public RecordingReport {
 public:
  explicit ProbingReport(const char* control) : control_(control) {}
  void part_begun(int number, int last, const std::string& line) override {
    probes.push_back(probe(control_));
    RecordingReport::part_begun(number, last, line);
  }
  std::vector<Probe> probes;

 private:
  const char* control_;
};

using Files = std::map<std::string, std::string>;

class SplitLockTest : public EngineTest {
 protected:
  // A complete split of A.BIN (5 bytes) in parts of 3.
  void split_once() {
    dir.write("A.BIN", "\1\2\3\4\5");
    RecordingReport report;
    ASSERT_EQ(split_file("A.BIN", "3", report).kind, OutcomeKind::kDone);
  }
  Files files() const {
    Files all;
    for (const std::string& name : listing()) all[name] = dir.read(name);
    return all;
  }
};

// Whatever lock another open holds, a split is refused at once naming the
// control file, and nothing is written; a merge is refused by an exclusive
// lock and goes on beside a shared one.
TEST_F(SplitLockTest, ALockHeldElsewhereRefusesWithNothingWritten) {
  split_once();
  const Files before = files();
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    OtherOpen other("A.cfg");
    ASSERT_TRUE(other.lock(exclusive));

    RecordingReport split;
    const Outcome refused = split_file("A.BIN", "4", split);
    ASSERT_EQ(refused.kind, OutcomeKind::kRefused);
    EXPECT_EQ(refused.refusal->line(), "A.BIN: A.cfg Is In Use By Another Split Or Merge...");
    EXPECT_TRUE(split.calls.empty());
    EXPECT_EQ(files(), before);

    RecordingReport merge;
    const Outcome merged = merge_file("A", MergeMode::kControlFile, "", merge);
    if (exclusive) {
      ASSERT_EQ(merged.kind, OutcomeKind::kRefused);
      EXPECT_EQ(merged.refusal->line(), "A.CFG Is In Use By Another Split Or Merge...");
      EXPECT_TRUE(merge.calls.empty());
      EXPECT_EQ(check_merge_source("A", MergeMode::kControlFile).refusal->line(),
                merged.refusal->line());
    } else {
      EXPECT_EQ(merged.kind, OutcomeKind::kDone);
    }
    EXPECT_EQ(files(), before);
  }
}

// The split holds its lock from before the first part to its end, the merge
// a shared one while it joins; both are gone once the operation returns,
// whether it ended well or not.
TEST_F(SplitLockTest, HeldWhileTheWorkGoesOnAndReleasedOnReturn) {
  dir.write("A.BIN", "\1\2\3\4\5\6\7");
  ProbingReport split("A.cfg");
  ASSERT_EQ(split_file("A.BIN", "3", split).kind, OutcomeKind::kDone);
  ASSERT_EQ(split.probes.size(), 3U);
  for (const Probe& p : split.probes) {
    EXPECT_FALSE(p.exclusive);
    EXPECT_FALSE(p.shared);
  }
  EXPECT_TRUE(probe("A.cfg").exclusive);

  fs::remove("A.BIN");
  ProbingReport merge("A.cfg");
  ASSERT_EQ(merge_file("A", MergeMode::kControlFile, "", merge).kind, OutcomeKind::kDone);
  EXPECT_EQ(dir.read("A.BIN"), "\1\2\3\4\5\6\7");
  ASSERT_EQ(merge.probes.size(), 3U);
  for (const Probe& p : merge.probes) {
    EXPECT_FALSE(p.exclusive);
    EXPECT_TRUE(p.shared);
  }
  EXPECT_TRUE(probe("A.cfg").exclusive);

  FullDisk full(20 + 3);
  RecordingReport failing;
  EXPECT_EQ(split_file("A.BIN", "3", failing, meeting(full)).kind, OutcomeKind::kFailed);
  EXPECT_TRUE(probe("A.cfg").exclusive);
}

// Auto-stop merges read no control file and take no lock: one held
// elsewhere stops them not.
TEST_F(SplitLockTest, AutoStopMergesTakeNoLock) {
  split_once();
  OtherOpen other("A.cfg");
  ASSERT_TRUE(other.lock(true));
  ProbingReport merge("A.cfg");
  EXPECT_EQ(merge_file("A", MergeMode::kAutoStop, "OUT.BIN", merge).kind, OutcomeKind::kDone);
  EXPECT_EQ(dir.read("OUT.BIN"), "\1\2\3\4\5");
}

// The control file is emptied only once its lock is held, and its last byte
// written at offset 20: a longer file of that name ends at 21 bytes, and one
// held elsewhere keeps every byte.
TEST_F(SplitLockTest, TheControlFileIsEmptiedOnlyUnderTheLock) {
  const std::string stale(40, 'x');
  dir.write("A.BIN", "\1\2\3\4\5");
  dir.write("A.cfg", stale);
  {
    OtherOpen other("A.cfg");
    ASSERT_TRUE(other.lock(true));
    RecordingReport refused;
    EXPECT_EQ(split_file("A.BIN", "3", refused).kind, OutcomeKind::kRefused);
    EXPECT_EQ(dir.read("A.cfg"), stale);
  }
  RecordingReport report;
  ASSERT_EQ(split_file("A.BIN", "3", report).kind, OutcomeKind::kDone);
  EXPECT_EQ(dir.read("A.cfg"), std::string("A.BIN") + std::string(15, '\0') + '\1');
}

}  // namespace
}  // namespace zolt::testing
