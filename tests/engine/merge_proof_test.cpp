// The merge proves each part against its line of the sum file before the
// commit: on the threads that hash ahead of the kernel copy, in the join's
// own one pass, and for parts opened again when descriptors ran short.
#include <sys/resource.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/merge.h"
#include "engine/sha256.h"
#include "engine/sum_file.h"
#include "engine_fixture.h"
#include "support/faulty_files.h"
#include "support/scoped_settings.h"
#include "support/set_edits.h"
#include "merge_files.h"
#include "recording_report.h"

namespace zolt::testing {
namespace {

namespace fs = std::filesystem;

Digest sum_of(const std::string& bytes) {
  std::optional<Sha256> hash = Sha256::make();
  hash->update(bytes.data(), bytes.size());
  return *hash->finish();
}

// The sum file of parts 0 to `parts.size() - 1` of `base`, as they are now.
void write_sums(const TempDir& here, const std::string& base, int count) {
  std::vector<SumLine> lines;
  for (int n = 0; n < count; ++n) {
    const std::string name = part_name(base, n);
    lines.push_back(SumLine{name, sum_of(here.read(name))});
  }
  here.write(base + ".sum", sum_file_text(lines));
}

// 5 parts of 1000 bytes but the last (700), and the control file.
std::string write_set(const TempDir& here) {
  std::string joined;
  for (int n = 0; n < 5; ++n) {
    const std::string bytes = pattern_bytes(n == 4 ? 700 : 1000).replace(0, 1, 1, char('a' + n));
    here.write(part_name("BIG", n), bytes);
    joined += bytes;
  }
  here.write("BIG.cfg", control_bytes("BIG.ZIP", 4));
  write_sums(here, "BIG", 5);
  return joined;
}

using MergeProofTest = EngineTest;

TEST_F(MergeProofTest, AChangedByteStopsTheMergeBeforeTheCommit) {
  struct Where {
    int part;
    std::size_t at;
  };
  const Where places[] = {{0, 0}, {0, 999}, {2, 0}, {2, 999}, {4, 0}, {4, 699}};
  for (const int threads : {-1, 0, 1, 3}) {
    for (const Where& w : places) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", part " + std::to_string(w.part) +
                   " at " + std::to_string(w.at));
      TempDir here;
      write_set(here);
      here.write("BIG.ZIP", kOriginal);
      change_byte(part_name("BIG", w.part), w.at);
      const auto before = listing();
      RecordingReport report;
      const Outcome outcome = merge_file(check_merge_source("BIG", MergeMode::kControlFile), "",
                                         report, threads);
      ASSERT_EQ(outcome.kind, OutcomeKind::kFailed);
      EXPECT_EQ(outcome.failure->cause, FailureCause::kChangedPart);
      EXPECT_EQ(outcome.failure->file, part_name("BIG", w.part));
      EXPECT_EQ(message_line(*outcome.failure, 2),
                "Je Ne Peux PAS Recoller Le Fichier " + part_name("BIG", w.part) + "...");
      EXPECT_EQ(message_line(*outcome.failure, 5),
                "Soit Un Octet A Changé Depuis Le Découpage (Sa Somme Diffère Du .SUM)...");
      EXPECT_NE(outcome.failure->reason.find("BIG.SUM"), std::string::npos);
      EXPECT_EQ(here.read("BIG.ZIP"), kOriginal);
      EXPECT_EQ(listing(), before);  // no temporary left
    }
    // Unchanged, the same set joins.
    TempDir here;
    const std::string joined = write_set(here);
    RecordingReport report;
    const Outcome outcome =
        merge_file(check_merge_source("BIG", MergeMode::kControlFile), "", report, threads);
    ASSERT_EQ(outcome.kind, OutcomeKind::kDone) << threads;
    EXPECT_EQ(here.read("BIG.ZIP"), joined);
    EXPECT_EQ(report.last_done, joined.size());
  }
}

// Parts opened again for want of descriptors are proven by the join itself.
TEST_F(MergeProofTest, PartsOpenedAgainAreProvenToo) {
  constexpr rlim_t kReserve = 64;  // descriptors_to_spare() keeps this many back
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "part 3 changed" : "unchanged");
    TempDir here;
    const std::string joined = write_set(here);
    if (changed) change_byte("BIG.003", 10);
    RecordingReport report;
    Outcome outcome;
    {
      const ScopedDescriptorLimit limit(kReserve + 1);  // part 000 kept open, the others opened again
      ASSERT_TRUE(limit.ok());
      outcome = merge_file("BIG", MergeMode::kControlFile, "", report);
    }
    if (changed) {
      ASSERT_EQ(outcome.kind, OutcomeKind::kFailed);
      EXPECT_EQ(outcome.failure->file, "BIG.003");
      EXPECT_FALSE(here.exists("BIG.ZIP"));
    } else {
      ASSERT_EQ(outcome.kind, OutcomeKind::kDone);
      EXPECT_EQ(here.read("BIG.ZIP"), joined);
    }
  }
}

// The threads write the output at the parts' places: a full disk is the
// creation stop, on the join's own pass and whichever proving thread met it,
// and the output stays as it was.
TEST_F(MergeProofTest, AFullDiskStopsTheProvenJoin) {
  for (const int threads : {0, 1, 4}) {
    SCOPED_TRACE(threads);
    TempDir here;
    write_set(here);
    here.write("BIG.ZIP", kOriginal);
    const auto before = listing();
    RecordingReport report;
    Outcome outcome;
    FullDisk full(2500);
    outcome =
        merge_file(check_merge_source("BIG", MergeMode::kControlFile), "", report, threads, &full);
    ASSERT_EQ(outcome.kind, OutcomeKind::kFailed);
    EXPECT_EQ(outcome.failure->cause, FailureCause::kCreate);
    EXPECT_EQ(outcome.failure->file, "BIG.ZIP");
    EXPECT_EQ(outcome.failure->error, ENOSPC);
    EXPECT_EQ(here.read("BIG.ZIP"), kOriginal);
    EXPECT_EQ(listing(), before);
  }
}

TEST_F(MergeProofTest, ADamagedOrForeignSumFileIsRefusedBeforeAnythingIsWritten) {
  const std::string line0 = digest_hex(sum_of("x")) + "  BIG.000\n";
  struct Case {
    const char* what;
    std::string sums;
    bool control_only;  // damaged only against a control file
  };
  const Case cases[] = {
      {"garbage", "garbage\n", false},
      {"an empty file", "", false},
      {"a line cut short", line0.substr(0, 40), false},
      {"another count", line0, true},
      {"an extra line", "", true},  // the set's lines and one more
      {"another base", digest_hex(sum_of("x")) + "  OTHER.000\n", false},
  };
  for (const bool auto_stop : {false, true}) {
    for (const Case& c : cases) {
      if (auto_stop && c.control_only) continue;
      SCOPED_TRACE(std::string(c.what) + (auto_stop ? ", auto-stop mode" : ""));
      TempDir here;
      write_set(here);
      const std::string sums = c.sums.empty() && c.control_only
                                   ? here.read("BIG.sum") + digest_hex(sum_of("")) + "  BIG.005\n"
                                   : c.sums;
      fs::remove("BIG.sum");
      here.write("big.SUM", sums);
      const auto before = listing();
      RecordingReport report;
      const Outcome outcome = merge_file(
          "BIG", auto_stop ? MergeMode::kAutoStop : MergeMode::kControlFile, "OUT.BIN", report);
      ASSERT_EQ(outcome.kind, OutcomeKind::kRefused);
      if (c.control_only) {
        // Two witnesses that disagree: both named, neither to be removed.
        EXPECT_EQ(outcome.refusal->line(),
                  "BIG.SUM And BIG.cfg Disagree On The Count Of Parts: Refused...");
        EXPECT_EQ(outcome.refusal->detail, "");
      } else {
        EXPECT_EQ(outcome.refusal->line(), "BIG.SUM Is Damaged Or Not Of These Parts: Refused...");
        EXPECT_NE(outcome.refusal->detail.find("without proof"), std::string::npos);
      }
      EXPECT_TRUE(report.calls.empty());
      EXPECT_EQ(listing(), before);
    }
  }
}

TEST_F(MergeProofTest, AutoStopJoinsWhatTheSumFileLists) {
  // Listed: 000 to 002. A listed part missing is the not-found stop, even
  // below a gap; parts above the last listed are named and left out.
  for (const bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "listed part 001 missing" : "every listed part there");
    TempDir here;
    for (int n = 0; n < 3; ++n) here.write(part_name("P", n), std::string(3, char('a' + n)));
    write_sums(here, "P", 3);
    here.write("P.003", "ddd");
    here.write("P.007", "hhh");
    if (missing) fs::remove("P.001");
    RecordingReport report;
    const Outcome outcome = merge_file("P", MergeMode::kAutoStop, "OUT.BIN", report);
    if (missing) {
      ASSERT_EQ(outcome.kind, OutcomeKind::kFailed);
      EXPECT_EQ(outcome.failure->cause, FailureCause::kNotFound);
      EXPECT_EQ(outcome.failure->file, "P.001");
      EXPECT_FALSE(here.exists("OUT.BIN"));
      continue;
    }
    ASSERT_EQ(outcome.kind, OutcomeKind::kDone);
    EXPECT_EQ(here.read("OUT.BIN"), "aaabbbccc");
    EXPECT_EQ(report.last_call(), "done: P.003 Is Not In The SUM File: Not Joined...");
  }
}

TEST_F(MergeProofTest, TheSumFileIsNoOutput) {
  TempDir here;
  write_set(here);
  fs::create_symlink("BIG.sum", "LINK.SUM");
  for (const char* output : {"big.sum", "LINK.SUM"}) {
    RecordingReport report;
    const Outcome outcome = merge_file("BIG", MergeMode::kAutoStop, output, report);
    ASSERT_EQ(outcome.kind, OutcomeKind::kRefused) << output;
    EXPECT_EQ(outcome.refusal->line(), std::string(output) + " Is The SUM File Of The Parts: Refused...");
  }
  // With no sum file there, that name is an output like any other.
  fs::remove("LINK.SUM");
  fs::remove("BIG.sum");
  RecordingReport report;
  EXPECT_EQ(merge_file("BIG", MergeMode::kAutoStop, "BIG.SUM", report).kind, OutcomeKind::kDone);
}

}  // namespace
}  // namespace zolt::testing
