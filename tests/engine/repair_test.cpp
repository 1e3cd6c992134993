// The repair in place of a split set with recovery parts: what is lost or
// changed comes back byte for byte and `sha256sum -c` passes, and what
// cannot be rebuilt leaves every file as it was.
#include "engine/repair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "support/split_recovery_set.h"
#include "support/set_edits.h"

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
    EXPECT_EQ(repaired.status, kRepairWhole);
    EXPECT_TRUE(repaired.errors.empty()) << (repaired.errors.empty() ? "" : repaired.errors[0]);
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
  EXPECT_EQ(repaired.status, kRepairImpossible);
  ASSERT_EQ(repaired.errors.size(), 1U);
  EXPECT_EQ(repaired.errors[0], "BIG.002 Cannot Be Rebuilt: 1 More Recovery Part Would Be Needed...");
  EXPECT_TRUE(files() == before);
}

TEST_F(RepairTest, ALostSumFileAndControlFileAreWrittenBackFromARecoveryPart) {
  make(11, 2);
  const auto before = files();
  lose({"BIG.sum", "BIG.cfg", "BIG.004"}, {});
  const RepairOutcome repaired = repair_set("BIG", 2);
  EXPECT_EQ(repaired.status, kRepairWhole);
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
  EXPECT_EQ(repaired.status, kRepairImpossible);
  ASSERT_FALSE(repaired.lines.empty());
  EXPECT_EQ(repaired.lines[0], "BIG.R01 Belongs To Another Set: Not Used...");
  EXPECT_TRUE(files() == before);
}

TEST_F(RepairTest, NothingToRepairFromOrALockHeldIsRefused) {
  make(2, 1);
  lose({"BIG.sum", "BIG.R01"}, {});
  EXPECT_EQ(repair_set("BIG", 1).status, kRepairNothing);
  make(2, 1);
  Stream held = Stream::open("BIG.cfg", "rb");
  ASSERT_EQ(held.try_lock(false), Stream::Lock::kTaken);
  lose({"BIG.000"}, {});
  const RepairOutcome busy = repair_set("BIG", 1);
  EXPECT_EQ(busy.status, kRepairNothing);
  EXPECT_FALSE(dir.exists("BIG.000"));
}

// A full disk while a part is written aside: the part is not there, no
// temporary is left, every other file is as it was.
TEST_F(RepairTest, AFullDiskLeavesEveryFileAsItWas) {
  make(11, 2);
  lose({"BIG.006"}, {"BIG.R02"});
  const auto before = files();
  FullDisk full(kPart / 2);
  EXPECT_EQ(repair_set("BIG", 4, &full).status, kRepairImpossible);
  EXPECT_TRUE(files() == before);
}

}  // namespace
}  // namespace zolt::testing
