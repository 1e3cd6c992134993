// What a set is: the names of its files, the same with a folder or without,
// recognised ignoring case; the geometry of its parts; the one rule for the
// parts' sizes.
#include "engine/set_layout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/recovery_files.h"
#include "engine/sha256.h"
#include "engine/sum_file.h"

namespace zolt::testing {
namespace {

TEST(SetNames, EveryNameIsTheFolderJoinedToABareName) {
  struct Case {
    const char* base;
    const char* folder;
    const char* part_1;
    const char* recovery_2;
    const char* control;
    const char* control_lookup;
    const char* sum;
    const char* sum_lookup;
  };
  const Case cases[] = {
      {"BIG", "", "BIG.001", "BIG.R02", "BIG.cfg", "BIG.CFG", "BIG.sum", "BIG.SUM"},
      // A blank of the base is a '0' in the parts' names, kept in the others.
      {"MY FILE", "", "MY0FILE.001", "MY0FILE.R02", "MY FILE.cfg", "MY FILE.CFG", "MY FILE.sum",
       "MY FILE.SUM"},
      {"LONGBASENAME", "", "LONGBASE.001", "LONGBASE.R02", "LONGBASE.cfg", "LONGBASE.CFG",
       "LONGBASE.sum", "LONGBASE.SUM"},
      {"", "", ".001", ".R02", ".cfg", ".CFG", ".sum", ".SUM"},
      // The folder is kept whole, blanks and all; only the bare base is cut.
      {"my dir/MY FILE", "my dir/", "my dir/MY0FILE.001", "my dir/MY0FILE.R02",
       "my dir/MY FILE.cfg", "my dir/MY FILE.CFG", "my dir/MY FILE.sum", "my dir/MY FILE.SUM"},
      {"a/b/LONGBASENAME", "a/b/", "a/b/LONGBASE.001", "a/b/LONGBASE.R02", "a/b/LONGBASE.cfg",
       "a/b/LONGBASE.CFG", "a/b/LONGBASE.sum", "a/b/LONGBASE.SUM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    const SetLayout set(c.base);
    EXPECT_EQ(set.folder(), c.folder);
    EXPECT_EQ(set.part(1), c.part_1);
    EXPECT_EQ(zolt::part_name(c.base, 1), c.part_1);
    EXPECT_EQ(set.folder() + set.bare_part(1), c.part_1);
    EXPECT_EQ(set.recovery(2), c.recovery_2);
    EXPECT_EQ(set.folder() + set.bare_recovery(2), c.recovery_2);
    EXPECT_EQ(set.control(), c.control);
    EXPECT_EQ(set.control_lookup(), c.control_lookup);
    EXPECT_EQ(set.sum(), c.sum);
    EXPECT_EQ(set.sum_lookup(), c.sum_lookup);
  }
}

TEST(SetNames, PartNumbersInThreeDigits) {
  struct Case {
    int number;
    const char* name;
  };
  const Case cases[] = {
      {0, "BIG.000"}, {7, "BIG.007"}, {250, "BIG.250"}, {251, "BIG.251"}, {999, "BIG.999"},
  };
  for (const Case& c : cases) EXPECT_EQ(SetLayout("BIG").part(c.number), c.name) << c.number;
  EXPECT_EQ(SetLayout("BIG").recovery(kMostRecoveryParts), "BIG.R64");
}

// Names are recognised ignoring ASCII case, by what a split would have
// named: a part's blank is a '0', the control file's and the sum file's a blank.
TEST(SetNames, RecognisedIgnoringCase) {
  const SetLayout big("BIG");
  const SetLayout blank("MY FILE");
  struct Number {
    const SetLayout& set;
    const char* name;
    std::optional<int> part;
    std::optional<int> recovery;
  };
  const Number numbers[] = {
      {big, "BIG.000", 0, std::nullopt},
      {big, "big.250", 250, std::nullopt},
      {big, "Big.999", 999, std::nullopt},
      {big, "BIG.0000", std::nullopt, std::nullopt},
      {big, "BIG.00", std::nullopt, std::nullopt},
      {big, "BIG.0a1", std::nullopt, std::nullopt},
      {big, "BB.000", std::nullopt, std::nullopt},
      {big, "BIG.R01", std::nullopt, 1},
      {big, "big.r64", std::nullopt, 64},
      {big, "BIG.R65", std::nullopt, std::nullopt},
      {big, "BIG.R00", std::nullopt, std::nullopt},
      {big, "BIG.R1", std::nullopt, std::nullopt},
      {blank, "my0file.003", 3, std::nullopt},
      {blank, "MY FILE.003", std::nullopt, std::nullopt},
      {blank, "MY0FILE.R03", std::nullopt, 3},
  };
  for (const Number& c : numbers) {
    EXPECT_EQ(c.set.part_number(c.name), c.part) << c.name;
    EXPECT_EQ(c.set.recovery_index(c.name), c.recovery) << c.name;
  }
  EXPECT_TRUE(big.is_control("big.CFG"));
  EXPECT_FALSE(big.is_control("BIG.CFGX"));
  EXPECT_TRUE(blank.is_control("my file.cfg"));
  EXPECT_FALSE(blank.is_control("MY0FILE.cfg"));
  EXPECT_TRUE(big.is_sum("big.SUM"));
  EXPECT_TRUE(big.is_sum("Big.Sum"));
  EXPECT_TRUE(big.is_sum("dir/Big.Sum"));
  EXPECT_FALSE(big.is_sum("BIG.SUMX"));
  EXPECT_FALSE(big.is_sum("BIG0.SUM"));
  EXPECT_TRUE(blank.is_sum("MY FILE.sum"));
  EXPECT_FALSE(blank.is_sum("MY0FILE.sum"));
}

// An own name: the control file or a part up to the last, in the set's own
// folder (its spelling ignoring case).
TEST(SetNames, OwnNamesStandInTheSetsFolder) {
  struct Case {
    const char* base;
    const char* name;
    int last;
    bool own;
  };
  const Case cases[] = {
      {"B", "B.cfg", 250, true},
      {"B", "b.Cfg", 250, true},
      {"B", "B.250", 250, true},
      {"B", "B.251", 250, false},
      {"B", "b.255", 255, true},
      {"B", "B.0000", 255, false},
      {"B", "sub/B.000", 250, false},
      {"sub/C", "sub/c.009", 250, true},
      {"sub/C", "SUB/C.CFG", 250, true},
      {"sub/C", "C.009", 250, false},
      {"sub/C", "sub/c.009", 8, false},
      {"sub/MY FILE", "sub/MY FILE.000", 250, false},
      {"sub/MY FILE", "sub/my0file.000", 250, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetLayout(c.base).is_own_name(c.name, c.last), c.own) << c.base << " " << c.name;
  }
}

// The identity hashes the parts' bare names: a set named from its folder has
// the identity of the set named where it stands, that of its sum file's lines.
TEST(SetNames, TheIdentityTakesTheBareNames) {
  Digest a{};
  a.fill(0xA5);
  Digest b{};
  b.fill(0x5A);
  const std::string lines = sum_file_text({{"BIG.000", a}, {"BIG.001", b}});
  std::optional<Sha256> hash = Sha256::make();
  ASSERT_TRUE(hash);
  ASSERT_TRUE(hash->update(lines.data(), lines.size()));
  const std::optional<Digest> expected = hash->finish();
  EXPECT_EQ(set_identity("BIG", {a, b}), expected);
  EXPECT_EQ(set_identity("sub/BIG", {a, b}), expected);
  EXPECT_EQ(set_identity("../there/BIG", {a, b}), expected);
  EXPECT_NE(set_identity("BIG", {b, a}), expected);
}

TEST(SetGeometry, SlicesAndPlans) {
  struct Case {
    std::uint64_t total;
    std::uint32_t part_size;
    int parts;
    int last_part;
    std::uint64_t last_length;
    std::uint64_t left_over;  // the bytes past the last part
  };
  const Case cases[] = {
      {0, 3, 1, 0, 0, 0},  // an empty source: one empty part
      {1, 3, 1, 0, 1, 0},
      {9, 3, 3, 2, 3, 0},
      {10, 3, 4, 3, 1, 0},
      {std::uint64_t{kMostDataParts} * 3, 3, kMostDataParts, kLastPartNumber, 3, 0},
      // Bytes left after the last part a split makes: its control file says 251.
      {std::uint64_t{kMostDataParts} * 3 + 1, 3, kMostDataParts, kLastPartNumber + 1, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " at " + std::to_string(c.part_size));
    const SplitPlan plan = plan_split(c.total, c.part_size);
    EXPECT_EQ(plan.parts, c.parts);
    EXPECT_EQ(plan.last_part, c.last_part);
    const PartSlice last = slice_of_part(plan.parts - 1, c.total, c.part_size);
    EXPECT_EQ(last.offset, std::uint64_t{c.part_size} * static_cast<std::uint64_t>(plan.parts - 1));
    EXPECT_EQ(last.length, c.last_length);
    EXPECT_EQ(data_part_length(plan.parts - 1, c.total, c.part_size), c.last_length);
    EXPECT_EQ(data_part_length(plan.parts, c.total, c.part_size), c.left_over);
  }
}

// The one rule of the parts' sizes, as the merge and the check both judge
// them: nullopt is a part that does not stand.
TEST(SetGeometry, MisfitPartsByTheSizeMostFullPartsShare) {
  using Sizes = std::vector<std::optional<std::uint64_t>>;
  constexpr std::nullopt_t kGone = std::nullopt;
  struct Case {
    const char* what;
    Sizes sizes;
    std::vector<bool> misfit;
  };
  const Case cases[] = {
      {"one part of any size", {0}, {false}},
      {"one large part", {12345}, {false}},
      {"whole", {10, 10, 4}, {false, false, false}},
      {"a last part as large as the others", {10, 10, 10}, {false, false, false}},
      {"a last part larger", {10, 10, 11}, {false, false, true}},
      {"an empty last part", {10, 10, 0}, {false, false, true}},
      {"a middle part short", {10, 9, 10, 4}, {false, true, false, false}},
      {"part 000 cut short: it alone is named", {9, 10, 10, 4}, {true, false, false, false}},
      {"a tie: part 000's size wins", {9, 10, 4}, {false, true, false}},
      {"a tie without part 000: the smaller", {kGone, 10, 9, 4}, {false, true, false, false}},
      {"missing parts are no misfits", {kGone, 10, kGone, 4}, {false, false, false, false}},
      {"every full part missing, the last whole", {kGone, kGone, 4}, {false, false, false}},
      {"every full part missing, the last empty", {kGone, kGone, 0}, {false, false, true}},
      {"only the last missing", {10, 10, kGone}, {false, false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(misfit_parts(c.sizes), c.misfit) << c.what;
}

}  // namespace
}  // namespace zolt::testing
