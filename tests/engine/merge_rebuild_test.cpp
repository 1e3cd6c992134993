// The merge of a set with recovery parts beside it: lost, cut and changed
// data parts are rebuilt while it joins and the output is the source byte
// for byte; a set that lost more than its recovery parts give back stops
// before anything is committed, naming a part.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/merge.h"
#include "engine_fixture.h"
#include "recording_report.h"
#include "support/split_recovery_set.h"
#include "support/set_edits.h"

namespace zolt::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kPart = 70000;  // two stripes a part, the last short
constexpr int kParts = 11;

// The source make_split_set cut into the parts.
std::string source_bytes() {
  return random_bytes(std::size_t{kPart} * (kParts - 1) + kPart / 3, 7);
}

// Each name in `gone` removed, each in `changed` changed in one byte, each
// in `cut` a byte shorter.
struct Losses {
  std::vector<std::string> gone;
  std::vector<std::string> changed;
  std::vector<std::string> cut;
};
void lose(const Losses& l) {
  for (const std::string& name : l.gone) fs::remove(name);
  for (const std::string& name : l.changed) change_byte(name, fs::file_size(name) / 2);
  for (const std::string& name : l.cut) fs::resize_file(name, fs::file_size(name) - 1);
}

using MergeRebuildTest = EngineTest;

TEST_F(MergeRebuildTest, LostCutAndChangedPartsAreRebuiltWhileJoining) {
  struct Case {
    int n;
    Losses losses;
    std::vector<std::string> rebuilt;  // in part order
    bool keep_sums = true;
  };
  const Case cases[] = {
      {1, {{"BIG.000"}, {}, {}}, {"BIG.000"}},
      {1, {{"BIG.010"}, {}, {}}, {"BIG.010"}},  // the short last part
      {1, {{}, {"BIG.005"}, {}}, {"BIG.005"}},
      {1, {{}, {}, {"BIG.004"}}, {"BIG.004"}},
      {2, {{"BIG.000", "BIG.010"}, {}, {}}, {"BIG.000", "BIG.010"}},
      {2, {{"BIG.005"}, {"BIG.003"}, {}}, {"BIG.003", "BIG.005"}},
      {2, {{"BIG.R01", "BIG.007"}, {}, {}}, {"BIG.007"}},
      {2, {{"BIG.006"}, {"BIG.R02"}, {}}, {"BIG.006"}},
      // Without a sum file, the recovery header's sums prove the parts.
      {1, {{"BIG.004"}, {}, {}}, {"BIG.004"}, false},
      {1, {{}, {"BIG.005"}, {}}, {"BIG.005"}, false},
      {2, {}, {}, false},  // whole
  };
  const std::string source = source_bytes();
  for (const Case& c : cases) {
    TempDir here;
    make_split_set("BIG", kParts, kPart, c.n);
    if (!c.keep_sums) fs::remove("BIG.sum");
    lose(c.losses);
    SCOPED_TRACE("n " + std::to_string(c.n) + ", first " +
                 (c.rebuilt.empty() ? "none" : c.rebuilt.front()));
    for (const int threads : {-1, 1}) {
      RecordingReport report;
      const Outcome outcome =
          merge_file(check_merge_source("BIG", MergeMode::kControlFile), "", report, threads);
      ASSERT_EQ(outcome.kind, OutcomeKind::kDone)
          << (outcome.failure ? outcome.failure->message : "");
      EXPECT_EQ(here.read("BIG.BIN"), source);
      EXPECT_EQ(report.rebuilt, c.rebuilt);
      EXPECT_EQ(report.last_call(), "done: Work Done!...");
      EXPECT_EQ(report.last_done, source.size());
      EXPECT_FALSE(report.out_of_order);
      if (!c.rebuilt.empty()) {
        // Told as the rebuild goes, each part begun in turn; a merge that
        // rebuilds from the first (a part lost or cut, no sum file) tells
        // its bytes from none done.
        const bool rebuilt_first = !c.losses.gone.empty() || !c.losses.cut.empty() || !c.keep_sums;
        if (rebuilt_first) {
          EXPECT_EQ(report.first_done, 0U);
          EXPECT_GE(report.bytes_calls, 2);
        }
        std::vector<std::string> begun;
        for (const std::string& call : report.calls) {
          if (call.starts_with("part ")) begun.push_back(call.substr(0, call.find('/')));
        }
        std::vector<std::string> in_turn;
        in_turn.reserve(kParts);
        for (int p = 0; p < kParts; ++p) in_turn.push_back("part " + std::to_string(p));
        EXPECT_EQ(begun, in_turn);
      }
      fs::remove("BIG.BIN");
    }
  }
}

TEST_F(MergeRebuildTest, MoreLostThanRecoveryPartsStopsBeforeTheCommit) {
  struct Case {
    int n;
    Losses losses;
    std::string named;
    std::string more;
  };
  const Case cases[] = {
      {1, {{"BIG.002", "BIG.006"}, {}, {}}, "BIG.002", "1 More Recovery Part Would"},
      {2, {{"BIG.001", "BIG.R02"}, {"BIG.009"}, {}}, "BIG.001", "1 More Recovery Part Would"},
      {1, {{"BIG.003", "BIG.004", "BIG.005"}, {}, {}}, "BIG.003", "2 More Recovery Parts Would"},
  };
  for (const Case& c : cases) {
    TempDir here;
    make_split_set("BIG", kParts, kPart, c.n);
    lose(c.losses);
    SCOPED_TRACE(c.named);
    const auto before = listing();
    RecordingReport report;
    const Outcome outcome = merge_file("BIG", MergeMode::kControlFile, "", report);
    ASSERT_EQ(outcome.kind, OutcomeKind::kFailed);
    // The first part beyond rebuilding is missing: the not-found stop.
    EXPECT_EQ(outcome.failure->cause, FailureCause::kNotFound);
    EXPECT_EQ(outcome.failure->file, c.named);
    EXPECT_NE(outcome.failure->reason.find(c.more), std::string::npos) << outcome.failure->reason;
    EXPECT_TRUE(report.rebuilt.empty());
    EXPECT_EQ(listing(), before);  // no output, no temporary
  }
}

// In auto-stop mode the set's parts are those the recovery header counts (or
// the sum file lists): a gap among them is a part to rebuild, not the end.
TEST_F(MergeRebuildTest, AutoStopRebuildsAMiddlePartInsteadOfStoppingAtIt) {
  const std::string source = source_bytes();
  for (const bool keep_sums : {false, true}) {
    TempDir here;
    make_split_set("BIG", kParts, kPart, 1);
    fs::remove("BIG.cfg");
    if (!keep_sums) fs::remove("BIG.sum");
    fs::remove("BIG.005");
    RecordingReport report;
    const Outcome outcome = merge_file("BIG", MergeMode::kAutoStop, "OUT.BIN", report);
    ASSERT_EQ(outcome.kind, OutcomeKind::kDone)
        << keep_sums << (outcome.failure ? outcome.failure->message : "");
    EXPECT_EQ(outcome.last_part, kParts - 1);
    EXPECT_EQ(here.read("OUT.BIN"), source);
    EXPECT_EQ(report.rebuilt, std::vector<std::string>{"BIG.005"});
    EXPECT_EQ(report.last_call(), "done: Work Done!...");  // no part named beyond a gap
  }
}

// Named from another folder, a set is the same set: its recovery parts are
// its own (their identity hashes the parts' bare names), and rebuild it.
TEST_F(MergeRebuildTest, ASetNamedFromAnotherFolderIsRebuiltFromItsRecoveryParts) {
  const std::string source = source_bytes();
  TempDir here;
  make_split_set("BIG", kParts, kPart, 1);
  fs::create_directory("sub");
  for (const std::string& name : listing()) {
    if (name != "sub") fs::rename(name, "sub/" + name);
  }
  fs::remove("sub/BIG.003");
  RecordingReport report;
  const Outcome outcome = merge_file("sub/BIG", MergeMode::kControlFile, "", report);
  ASSERT_EQ(outcome.kind, OutcomeKind::kDone) << (outcome.failure ? outcome.failure->message : "");
  EXPECT_EQ(outcome.output, "sub/BIG.BIN");
  EXPECT_EQ(here.read("sub/BIG.BIN"), source);
  EXPECT_EQ(report.rebuilt, std::vector<std::string>{"sub/BIG.003"});
}

}  // namespace
}  // namespace zolt::testing
