// A split that writes recovery parts: the files it leaves, what stands under
// the recovery parts' names before it, and its stops.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/crew.h"
#include "engine/recovery_format.h"
#include "engine/sha256.h"
#include "engine/split.h"
#include "engine_fixture.h"
#include "recording_report.h"
#include "support/faulty_files.h"
#include "support/split_recovery_set.h"
#include "support/set_edits.h"

namespace zolt::testing {
namespace {

namespace fs = std::filesystem;

using SplitRecoveryTest = EngineTest;

Outcome split_with(const char* source, const char* size, int recovery, int workers = 0,
                   FileFaults* faults = nullptr) {
  RecordingReport report;
  SplitTuning tuning;
  tuning.faults = faults;
  tuning.recovery = recovery;
  tuning.workers = workers;
  return split_file(source, size, report, tuning);
}

// The sum file lists the recovery parts after the data parts, the set
// passes `sha256sum -c`, and the recovery parts are the same byte for byte
// whatever the count of workers.
TEST_F(SplitRecoveryTest, RecoveryPartsAreListedAfterThePartsAndAlikeForEveryWorkerCount) {
  dir.write("BIG.BIN", random_bytes(10 * 300'000 + 17, 3));
  std::string first_r01;
  std::string first_r02;
  for (const int workers : {1, 2, 4, 8}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    const Outcome outcome = split_with("BIG.BIN", "300000", 2, workers);
    ASSERT_EQ(outcome.kind, OutcomeKind::kDone);
    std::vector<std::string> expected;
    for (int p = 0; p <= 10; ++p) expected.push_back(part_name("BIG", p));
    expected.insert(expected.end(),
                    {"BIG.BIN", "BIG.R01", "BIG.R02", "BIG.cfg", "BIG.lck", "BIG.sum"});
    EXPECT_EQ(listing(), expected);
    std::vector<std::string> names;
    const std::string sums = dir.read("BIG.sum");
    for (std::size_t at = 0; at < sums.size(); at = sums.find('\n', at) + 1) {
      names.push_back(sums.substr(at + 66, sums.find('\n', at) - at - 66));
    }
    ASSERT_EQ(names.size(), 13U);
    EXPECT_EQ(names[10], "BIG.010");
    EXPECT_EQ(names[11], "BIG.R01");
    EXPECT_EQ(names[12], "BIG.R02");
    EXPECT_TRUE(sums_pass());
    EXPECT_EQ(dir.read("BIG.cfg").size(), kControlFileSize);
    if (first_r01.empty()) {
      first_r01 = dir.read("BIG.R01");
      first_r02 = dir.read("BIG.R02");
    } else {
      EXPECT_TRUE(dir.read("BIG.R01") == first_r01);
      EXPECT_TRUE(dir.read("BIG.R02") == first_r02);
    }
  }
  // A split with fewer recovery parts, or none, removes the earlier ones.
  ASSERT_EQ(split_with("BIG.BIN", "300000", 1).kind, OutcomeKind::kDone);
  EXPECT_FALSE(dir.exists("BIG.R02"));
  ASSERT_EQ(split_with("BIG.BIN", "300000", 0).kind, OutcomeKind::kDone);
  EXPECT_FALSE(dir.exists("BIG.R01"));
}

// A fixed source: byte i is the top byte of i * 2654435761 (mod 2^32).
std::string fixed_source(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    s[i] = static_cast<char>((static_cast<std::uint64_t>(i) * 2'654'435'761U >> 24) & 0xFF);
  }
  return s;
}

std::string hex_digest_of(const std::string& bytes) {
  std::optional<Sha256> hash = Sha256::make();
  hash->update(bytes.data(), bytes.size());
  return digest_hex(*hash->finish());
}

// The recovery parts and the sum file of a fixed source are the bytes the
// split has always written (their digests taken once and kept here), on one
// worker, on several, and on a worker for every part.
TEST_F(SplitRecoveryTest, RecoveryPartsAndSumFileAreTheKnownBytesForEveryWorkerCount) {
  dir.write("BIG.BIN", fixed_source(10 * 300'000 + 17));
  const char* const known_r01 = "87fff993e7f764f8e9f94351e66cace6f858f58d99bbdd30b5f0f5725dfcdfb9";
  const char* const known_r02 = "61013b2a849663e841215b331bd112fae035cd3e4bb0c45012cb037341fb3e68";
  const char* const known_sum = "1c50001be5d2a82bc5ff1a2e5ef1afa516a6f8cc8cd11e9c397ec6a9754e93e1";
  const int most = thread_count(0, 11);
  for (const int workers : {1, 2, 4, 8, most}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    ASSERT_EQ(split_with("BIG.BIN", "300000", 2, workers).kind, OutcomeKind::kDone);
    EXPECT_EQ(hex_digest_of(dir.read("BIG.R01")), known_r01);
    EXPECT_EQ(hex_digest_of(dir.read("BIG.R02")), known_r02);
    EXPECT_EQ(hex_digest_of(dir.read("BIG.sum")), known_sum);
  }
}

// Another program's volume under a recovery part's name is never removed or
// overwritten: a split without recovery parts leaves it, one that must write
// under its name stops before it writes anything.
TEST_F(SplitRecoveryTest, AForeignFileUnderARecoveryNameSurvivesEverySplit) {
  dir.write("BIG.rar", random_bytes(5000, 4));
  dir.write("BIG.r01", "Rar!\x1a\x07 another program's volume");
  ASSERT_EQ(split_with("BIG.rar", "1000", 0).kind, OutcomeKind::kDone);
  EXPECT_EQ(dir.read("BIG.r01"), "Rar!\x1a\x07 another program's volume");
  const auto before = listing();
  const std::string sums = dir.read("BIG.sum");
  const Outcome stopped = split_with("BIG.rar", "1000", 1);
  ASSERT_EQ(stopped.kind, OutcomeKind::kFailed);
  EXPECT_EQ(stopped.failure->cause, FailureCause::kCreate);
  EXPECT_EQ(stopped.failure->file, "BIG.R01");
  EXPECT_EQ(stopped.failure->error, EEXIST);
  EXPECT_EQ(listing(), before);
  EXPECT_EQ(dir.read("BIG.sum"), sums);
  EXPECT_EQ(dir.read("BIG.r01"), "Rar!\x1a\x07 another program's volume");
  // With room under the first name, the second is free: one recovery part
  // there (the foreign one under R01) is still refused.
  fs::create_directory("BIG.R02");
  const Outcome folder = split_with("BIG.rar", "1000", 2);
  ASSERT_EQ(folder.kind, OutcomeKind::kFailed);
  EXPECT_EQ(folder.failure->file, "BIG.R01");
}

TEST_F(SplitRecoveryTest, TooManyPartsOrAnOwnNameStopsBeforeAnythingIsWritten) {
  dir.write("BIG.BIN", random_bytes(250 * 100 + 1, 5));  // 251 parts
  const Outcome outcome = split_with("BIG.BIN", "100", 5);
  ASSERT_EQ(outcome.kind, OutcomeKind::kFailed);
  EXPECT_EQ(outcome.failure->cause, FailureCause::kTooManyParts);
  EXPECT_EQ(outcome.failure->reason,
            "251 parts and 5 recovery parts are more than 255: at most 4 recovery parts fit");
  EXPECT_EQ(listing(), std::vector<std::string>{"BIG.BIN"});
  ASSERT_EQ(split_with("BIG.BIN", "100", 4).kind, OutcomeKind::kDone);
  EXPECT_TRUE(sums_pass());

  dir.write("BIG.r07", "bytes");
  EXPECT_EQ(split_with("BIG.r07", "100", 0).kind, OutcomeKind::kRefused);
}

// A part that fails, or a disk that fills while the recovery parts are
// written, leaves the control file at its 20 bytes and no sum file.
TEST_F(SplitRecoveryTest, AStopLeavesAShortControlFileAndNoSumFile) {
  for (const std::uint64_t room : {std::uint64_t{20 + 1000}, std::uint64_t{20 + 6000 + 500}}) {
    SCOPED_TRACE(room);
    TempDir here;
    here.write("BIG.BIN", random_bytes(6000, 6));
    FullDisk full(room);
    const Outcome outcome = split_with("BIG.BIN", "1000", 2, 0, &full);
    ASSERT_EQ(outcome.kind, OutcomeKind::kFailed);
    EXPECT_EQ(here.read("BIG.cfg").size(), 20U);
    EXPECT_FALSE(here.exists("BIG.sum"));
  }
}

}  // namespace
}  // namespace zolt::testing
