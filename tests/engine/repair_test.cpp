// The repair in place of a split set with recovery parts: what is lost or
// changed comes back byte for byte and `sha256sum -c` passes, and what
// cannot be rebuilt leaves every file as it was.
#include "engine/repair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/set_check.h"
#include "engine_fixture.h"
#include "recording_report.h"
#include "support/set_edits.h"
#include "support/split_recovery_set.h"

namespace zolt::testing {
namespace {

constexpr std::uint32_t kPart = 70000;  // two stripes a part, the last short

class RepairTest : public EngineTest {
 protected:
  void make(int parts, int n, const char* base = "BIG") { make_split_set(base, parts, kPart, n); }

  // Every file of the folder and its bytes.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> all;
    for (const std::string& name : listing()) all[name] = dir.read(name);
    return all;
  }
};

// Each name in `gone` removed, each in `changed` changed in one byte.
void lose(const std::vector<std::string>& gone, const std::vector<std::string>& changed) {
  for (const std::string& name : gone) std::filesystem::remove(name);
  for (const std::string& name : changed) change_byte(name, std::filesystem::file_size(name) / 2);
}

TEST_F(RepairTest, LostAndChangedPartsComeBackAndTheSumsPass) {
  struct Case {
    int parts;
    int n;
    std::vector<std::string> gone;
    std::vector<std::string> changed;
  };
  const Case cases[] = {
      {2, 1, {}, {}},                                   // whole: nothing to do
      {2, 1, {"BIG.001"}, {}},                          // the short last part
      {2, 1, {}, {"BIG.000"}},
      {2, 1, {"BIG.R01"}, {}},                          // only the recovery part
      {11, 2, {"BIG.000", "BIG.010"}, {}},              // the first and the short last
      {11, 2, {"BIG.005"}, {"BIG.R02"}},
      {11, 2, {"BIG.R01", "BIG.R02"}, {}},
      {11, 4, {"BIG.003", "BIG.R04"}, {"BIG.007", "BIG.010"}},
  };
  for (const Case& c : cases) {
    for (const std::string& name : listing()) std::filesystem::remove(name);
    make(c.parts, c.n);
    SCOPED_TRACE(std::to_string(c.parts) + "+" + std::to_string(c.n));
    const auto before = files();
    lose(c.gone, c.changed);
    const RepairOutcome repaired = repair_set("BIG", 4);
    EXPECT_EQ(repaired.kind, OutcomeKind::kDone);
    EXPECT_FALSE(repaired.failure) << (repaired.failure ? repaired.failure->message : "");
    EXPECT_EQ(repaired.lines.size(), c.gone.size() + c.changed.size() + 1);
    EXPECT_TRUE(files() == before);
    EXPECT_TRUE(sums_pass());
  }
}

TEST_F(RepairTest, MoreLostThanItCanRebuildChangesNothingAndNamesAPart) {
  make(11, 2);
  lose({"BIG.002", "BIG.R01"}, {"BIG.009"});
  const auto before = files();
  const RepairOutcome repaired = repair_set("BIG", 4);
  EXPECT_EQ(repaired.kind, OutcomeKind::kFailed);
  ASSERT_TRUE(repaired.failure);
  EXPECT_EQ(repaired.failure->cause, FailureCause::kNotRebuilt);
  EXPECT_EQ(repaired.failure->file, "BIG.002");
  EXPECT_EQ(repaired.failure->message, "BIG.002 Cannot Be Rebuilt: 1 More Recovery Part Would Be Needed...");
  EXPECT_TRUE(files() == before);
}

TEST_F(RepairTest, ALostSumFileAndControlFileAreWrittenBackFromARecoveryPart) {
  make(11, 2);
  const auto before = files();
  lose({"BIG.sum", "BIG.cfg", "BIG.004"}, {});
  const RepairOutcome repaired = repair_set("BIG", 2);
  EXPECT_EQ(repaired.kind, OutcomeKind::kDone);
  EXPECT_TRUE(files() == before);
  EXPECT_TRUE(sums_pass());
}

// A recovery part of another set under one of this set's names is named and
// never used: with it the set would seem to have one loss less in hand.
TEST_F(RepairTest, ARecoveryPartOfAnotherSetIsNamedAndNotUsed) {
  make(4, 1, "OTHER");
  const std::string stranger = dir.read("OTHER.R01");
  make(4, 1);
  lose({"BIG.001"}, {});
  dir.write("BIG.R01", stranger);
  const auto before = files();
  const RepairOutcome repaired = repair_set("BIG", 2);
  EXPECT_EQ(repaired.kind, OutcomeKind::kFailed);
  ASSERT_FALSE(repaired.lines.empty());
  EXPECT_EQ(repaired.lines[0], "BIG.R01 Belongs To Another Set: Not Used...");
  EXPECT_TRUE(files() == before);
}

TEST_F(RepairTest, NothingToRepairFromOrALockHeldIsRefused) {
  make(2, 1);
  lose({"BIG.sum", "BIG.R01"}, {});
  const RepairOutcome nothing = repair_set("BIG", 1);
  EXPECT_EQ(nothing.kind, OutcomeKind::kRefused);
  ASSERT_TRUE(nothing.refusal);
  EXPECT_EQ(nothing.refusal->line(),
            "BIG: No Sum File And No Usable Recovery Part, Nothing To Repair From...");
  make(2, 1);
  Stream held = Stream::open("BIG.cfg", "rb");
  ASSERT_EQ(held.try_lock(false), Stream::Lock::kTaken);
  lose({"BIG.000"}, {});
  const RepairOutcome busy = repair_set("BIG", 1);
  EXPECT_EQ(busy.kind, OutcomeKind::kRefused);
  EXPECT_FALSE(dir.exists("BIG.000"));
}

// A full disk while a part is written aside: the part is not there, no
// temporary is left, every other file is as it was.
TEST_F(RepairTest, AFullDiskLeavesEveryFileAsItWas) {
  make(11, 2);
  lose({"BIG.006"}, {"BIG.R02"});
  const auto before = files();
  FullDisk full(kPart / 2);
  const RepairOutcome stopped = repair_set("BIG", 4, nullptr, &full);
  EXPECT_EQ(stopped.kind, OutcomeKind::kFailed);
  ASSERT_TRUE(stopped.failure);
  EXPECT_EQ(stopped.failure->cause, FailureCause::kCreate);
  EXPECT_TRUE(files() == before);
}

// A full disk after the first part is committed: the lines tell that part
// rebuilt and that the files told are whole, never that the set is left as
// it was; the part committed is whole, the other as it was.
TEST_F(RepairTest, AFullDiskAfterAPartIsCommittedTellsWhatWasWritten) {
  make(11, 2);
  lose({"BIG.002", "BIG.006"}, {});
  FullDisk full(kPart + kPart / 2);
  const RepairOutcome repaired = repair_set("BIG", 4, nullptr, &full);
  EXPECT_EQ(repaired.kind, OutcomeKind::kFailed);
  ASSERT_EQ(repaired.lines.size(), 1U);
  EXPECT_EQ(repaired.lines[0], "BIG.002 Rebuilt From The Recovery Parts...");
  ASSERT_TRUE(repaired.failure);
  EXPECT_EQ(repaired.failure->message,
            "BIG.006 Cannot Be Written: The Files Told Above Are Whole, The Others As They Were...");
  EXPECT_TRUE(dir.exists("BIG.002"));
  EXPECT_FALSE(dir.exists("BIG.006"));
}

// The base's lock held by another run (a split, a merge or a check): the
// repair is refused and changes nothing.
TEST_F(RepairTest, TheBasesLockHeldElsewhereRefusesTheRepair) {
  make(2, 1);
  lose({"BIG.cfg", "BIG.000"}, {});
  dir.write("BIG.lck", "");
  Stream held = Stream::open("BIG.lck", "rb");
  ASSERT_EQ(held.try_lock(false), Stream::Lock::kTaken);
  const auto before = files();
  const RepairOutcome busy = repair_set("BIG", 1);
  EXPECT_EQ(busy.kind, OutcomeKind::kRefused);
  EXPECT_TRUE(files() == before);
}

// The check and the repair tell their progress as the split and the merge
// do: from nothing done before anything is read, rising to all of it, the
// parts begun in turn; so does a repair without a recovery part to rebuild
// from, whether it only proves the parts or codes the recovery parts again.
TEST_F(RepairTest, CheckAndRepairTellTheirProgressFromTheStart) {
  const auto check = [](OperationReport& r) { return check_set("BIG", 4, &r).done(); };
  const auto repair = [](OperationReport& r) { return repair_set("BIG", 4, &r).done(); };
  const struct {
    const char* what;
    int n;
    std::vector<std::string> gone;
    std::vector<std::string> changed;
    std::function<bool(OperationReport&)> run;
  } runs[] = {
      {"check", 2, {"BIG.004"}, {"BIG.008"}, check},
      {"repair", 2, {"BIG.004"}, {"BIG.008"}, repair},
      {"repair, the parts proven alone", 0, {}, {}, repair},
      {"repair, every recovery part coded again", 2, {"BIG.R01", "BIG.R02"}, {}, repair},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.what);
    for (const std::string& name : listing()) std::filesystem::remove(name);
    make(11, r.n);
    lose(r.gone, r.changed);
    RecordingReport report;
    ASSERT_TRUE(r.run(report));
    EXPECT_GE(report.bytes_calls, 2);
    EXPECT_EQ(report.first_done, 0U);
    EXPECT_FALSE(report.out_of_order);
    EXPECT_GT(report.last_done, 0U);
    EXPECT_EQ(report.last_done, report.last_total);
    ASSERT_FALSE(report.calls.empty());
    int last = -1;
    for (const std::string& call : report.calls) {
      const int number = std::stoi(call.substr(5));
      EXPECT_GT(number, last) << call;
      last = number;
    }
  }
}

// --check judges the set block by block, as the repair does, from the read
// that hashes the files: more changed parts than recovery parts may still
// be rebuilt when no stripe lost more blocks than there are recovery parts,
// and the judgement agrees with the repair that follows.
TEST_F(RepairTest, TheCheckJudgesTheBlocksAsTheRepairDoes) {
  const std::uint64_t first_stripe = 10;
  const std::uint64_t second_stripe = kPart - 10;
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::uint64_t>> changes;
    bool rebuildable;
    int more;
  } cases[] = {
      {"two a stripe", {{"BIG.001", first_stripe}, {"BIG.002", first_stripe}, {"BIG.003", second_stripe}},
       true, 0},
      {"three in one stripe", {{"BIG.001", first_stripe}, {"BIG.002", first_stripe}, {"BIG.R01", 0}},
       false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : listing()) std::filesystem::remove(name);
    make(11, 2);
    const auto before = files();
    for (const auto& [name, at] : c.changes) {
      // A recovery part is changed at its first coded byte.
      const std::uint64_t where = name == "BIG.R01" ? std::filesystem::file_size(name) - kPart : at;
      change_byte(name, where);
    }
    const CheckOutcome check = check_set("BIG", 4);
    ASSERT_TRUE(check.done());
    EXPECT_EQ(check.faults, static_cast<int>(c.changes.size()));
    EXPECT_EQ(check.outlook.recovery_parts, 2);
    EXPECT_EQ(check.outlook.rebuildable, c.rebuildable);
    EXPECT_EQ(check.outlook.more_needed, c.more);
    const RepairOutcome repaired = repair_set("BIG", 4);
    EXPECT_EQ(repaired.done(), c.rebuildable);
    if (c.rebuildable) {
      EXPECT_TRUE(files() == before);
    }
  }
}

}  // namespace
}  // namespace zolt::testing
