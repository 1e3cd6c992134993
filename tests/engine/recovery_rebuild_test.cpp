// The rebuild of a recovery set: lost and changed parts found by the CRC
// table and given back byte for byte while at most n blocks of a stripe are
// lost, and nothing given once more are.
#include "engine/recovery_pass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/crew.h"
#include "engine_fixture.h"
#include "encoded_rows.h"
#include "support/set_edits.h"

namespace zolt::testing {
namespace {

// Every byte the rebuild gives, row by row, and whether each was given.
class CollectingSink : public RebuildSink {
 public:
  CollectingSink(int rows, std::uint64_t part_size)
      : bytes_(static_cast<std::size_t>(rows), std::string(part_size, '\0')),
        given_(static_cast<std::size_t>(rows), 0) {}
  bool blocks(int row, std::uint64_t offset, const unsigned char* bytes, std::size_t n) override {
    bytes_[static_cast<std::size_t>(row)].replace(static_cast<std::size_t>(offset), n,
                                                   reinterpret_cast<const char*>(bytes), n);
    given_[static_cast<std::size_t>(row)] += n;
    return true;
  }
  const std::string& row(int r) const { return bytes_[static_cast<std::size_t>(r)]; }
  std::uint64_t given(int r) const { return given_[static_cast<std::size_t>(r)]; }

 private:
  std::vector<std::string> bytes_;
  std::vector<std::uint64_t> given_;
};

// A part's bytes as coded: a data part padded with zeros, a recovery part's
// coded bytes after its header.
std::string coded_row(const RecoverySet& set, int row) {
  const RecoveryLayout layout = layout_of(set.header);
  if (row < set.header.data_parts) {
    std::string d = set.data[static_cast<std::size_t>(row)];
    d.resize(static_cast<std::size_t>(set.header.part_size), '\0');
    return d;
  }
  return set.recovery[static_cast<std::size_t>(row - set.header.data_parts)].substr(
      static_cast<std::size_t>(layout.data_offset));
}

struct RebuildRun {
  RebuildCount result;
  std::unique_ptr<CollectingSink> sink;
};

// A copy of the first recovery part kept apart, whose table serves when
// every recovery part of the set is lost.
const char* const kSpareTable = "T.1";

// Rebuilds the set as its files now stand, every row wanted, with the table
// of recovery part `table_index` (0: of the first whose table is intact, else
// of the spare).
RebuildRun rebuild(const RecoverySet& set, int workers = 1, int table_index = 0) {
  std::vector<Stream> open;
  open.reserve(static_cast<std::size_t>(set.rows()));
  for (int row = 0; row < set.rows(); ++row) open.push_back(Stream::open(set.name(row).c_str(), "rb"));
  std::vector<const Stream*> parts;
  parts.reserve(open.size());
  for (const Stream& s : open) parts.push_back(s.is_open() ? &s : nullptr);
  if (table_index == 0) {
    for (int r = 0; r < set.header.recovery_parts && table_index == 0; ++r) {
      const Stream& s = open[static_cast<std::size_t>(set.header.data_parts) + static_cast<std::size_t>(r)];
      if (s.is_open() && table_intact(s, layout_of(set.header))) table_index = r + 1;
    }
  }
  const Stream spare = Stream::open(kSpareTable, "rb");
  RebuildRun run;
  run.sink = std::make_unique<CollectingSink>(set.rows(), set.header.part_size);
  RebuildJob job;
  job.header = set.header;
  job.table = table_index == 0
                  ? &spare
                  : &open[static_cast<std::size_t>(set.header.data_parts + table_index - 1)];
  job.parts = parts;
  job.wanted.assign(static_cast<std::size_t>(set.rows()), true);
  job.sink = run.sink.get();
  job.workers = workers;
  const RebuildResult rebuilt = rebuild_set(job);
  EXPECT_TRUE(rebuilt.ok());
  run.result = rebuilt.value;
  return run;
}

// Loses `rows`: every other one removed, the others changed in a block.
void lose(const RecoverySet& set, const std::vector<int>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string name = set.name(rows[i]);
    const bool data = rows[i] < set.header.data_parts;
    const std::uint64_t size = std::filesystem::file_size(name);
    if (i % 2 == 0 || size == 0 || !data) {
      if (i % 2 == 1 && !data) {
        change_byte(name, size - 1);  // the coded bytes' last byte
      } else {
        std::filesystem::remove(name);
      }
    } else {
      change_byte(name, size / 2);
    }
  }
}

// The parts of a set whose last data part is short, cut at `part` bytes.
std::uint64_t short_last(int k, std::uint32_t part) {
  return std::uint64_t{part} * static_cast<std::uint64_t>(k - 1) + part / 3;
}

TEST_F(EngineTest, EveryLossOfAtMostNPartsIsRebuiltByteForByte) {
  struct Case {
    int k;
    int n;
    std::uint32_t part;
  };
  // Parts of more than one block, so the last stripe is short too; the 251
  // parts of a floppy-sized set at small sizes, to keep the test quick.
  const Case cases[] = {{1, 1, 70000}, {2, 1, 70000}, {11, 1, 70000}, {1, 2, 70000},
                        {2, 2, 70000}, {11, 2, 70000}, {1, 4, 70000}, {2, 4, 70000},
                        {11, 4, 70000}, {251, 1, 1000}, {251, 2, 1000}, {251, 4, 1000}};
  for (const Case c : cases) {
    const RecoverySet set = make_set(short_last(c.k, c.part), c.part, c.n);
    ASSERT_EQ(set.header.data_parts, c.k);
    dir.write(kSpareTable, set.recovery[0]);
    const int rows = set.rows();
    // Losses of 0 to n rows in a run from every position (a sample of them
    // for 251 parts: the first, a middle one, the short last, the recovery
    // parts), wrapping round.
    std::set<int> starts;
    if (rows <= 20) {
      for (int i = 0; i < rows; ++i) starts.insert(i);
    } else {
      starts = {0, c.k / 2, c.k - 1, c.k, rows - 1};
    }
    for (int lost = 0; lost <= c.n; ++lost) {
      for (const int start : starts) {
        if (lost == 0 && start > 0) break;

        std::vector<int> gone;
        gone.reserve(static_cast<std::size_t>(lost));
        for (int i = 0; i < lost; ++i) gone.push_back((start + i) % rows);
        SCOPED_TRACE(std::to_string(c.k) + "+" + std::to_string(c.n) + ", " + std::to_string(lost) +
                     " lost from row " + std::to_string(start));
        lose(set, gone);
        const RebuildRun run = rebuild(set);
        ASSERT_TRUE(run.result.rebuildable);
        ASSERT_TRUE(run.result.table_read);
        for (int row = 0; row < rows; ++row) {
          EXPECT_EQ(run.sink->given(row), set.header.part_size);
          ASSERT_TRUE(run.sink->row(row) == coded_row(set, row)) << "row " << row;
          const bool was_lost = std::find(gone.begin(), gone.end(), row) != gone.end();
          EXPECT_EQ(run.result.lost[static_cast<std::size_t>(row)] > 0, was_lost) << "row " << row;
        }
        // The files lost, back as they were for the next case.
        for (const int row : gone) dir.write(set.name(row), set.file(row));
      }
    }
  }
}

TEST_F(EngineTest, MoreLostThanRecoveryPartsGivesNothingAndNamesTheFirstDataPart) {
  struct Case {
    int k, n;
    std::vector<int> gone;
    int first;
    int more;
  };
  const Case cases[] = {
      {2, 1, {0, 1}, 0, 1},          // both data parts
      {11, 2, {3, 7, 12}, 3, 1},     // two data parts and a recovery part
      {11, 2, {10, 9, 2, 4}, 2, 2},  // four data parts, the short last among them
  };
  for (const Case& c : cases) {
    for (int row = 0; row < c.k + c.n; ++row) std::filesystem::remove(data_name(row));
    const RecoverySet set = make_set(short_last(c.k, 70000), 70000, c.n);
    SCOPED_TRACE(std::to_string(c.k) + "+" + std::to_string(c.n));
    lose(set, c.gone);
    const RebuildRun run = rebuild(set);
    EXPECT_FALSE(run.result.rebuildable);
    EXPECT_EQ(run.result.first_beyond, c.first);
    EXPECT_EQ(run.result.more_needed, c.more);
    for (int row = 0; row < set.rows(); ++row) EXPECT_EQ(run.sink->given(row), 0U) << row;
  }
}

// One changed block in every data part, each in a stripe of its own, with
// one recovery part: every stripe lost one block, and all come back.
TEST_F(EngineTest, ScatteredBlocksAreEachRebuiltFromTheirOwnStripe) {
  constexpr std::uint32_t kPart = 12 * 65536;
  // The short last part holds 11 blocks and a bit.
  const RecoverySet set =
      make_set(10 * std::uint64_t{kPart} + std::uint64_t{11} * 65536 + 17, kPart, 1);
  ASSERT_EQ(set.header.data_parts, 11);
  for (int p = 0; p < 11; ++p) change_byte(data_name(p), static_cast<std::uint64_t>(p) * 65536 + 5);
  const RebuildRun run = rebuild(set, 4);
  ASSERT_TRUE(run.result.rebuildable);
  for (int p = 0; p < 11; ++p) {
    EXPECT_EQ(run.result.lost[static_cast<std::size_t>(p)], 1U) << p;
    EXPECT_TRUE(run.sink->row(p) == coded_row(set, p)) << p;
  }
}

// The table of a recovery part whose own table was changed fails its CRC;
// another part's table serves, and the part's coded bytes still count.
TEST_F(EngineTest, AChangedTableIsFoundByItsCrcAndAnotherPartsTableServes) {
  const RecoverySet set = make_set(short_last(4, 70000), 70000, 2);
  const RecoveryLayout layout = layout_of(set.header);
  change_byte(recovery_name(1), layout.table_offset + 3);
  Stream first = Stream::open(recovery_name(1).c_str(), "rb");
  Stream second = Stream::open(recovery_name(2).c_str(), "rb");
  EXPECT_FALSE(table_intact(first, layout));
  EXPECT_TRUE(table_intact(second, layout));
  std::filesystem::remove(data_name(0));
  std::filesystem::remove(data_name(3));
  const RebuildRun run = rebuild(set, 1, 2);
  ASSERT_TRUE(run.result.rebuildable);
  EXPECT_TRUE(run.sink->row(0) == coded_row(set, 0));
  EXPECT_TRUE(run.sink->row(3) == coded_row(set, 3));
}

// Many stripe groups on several threads: the recovery parts are the same
// byte for byte whatever the count, and a rebuild on 8 threads gives back
// what one does.
TEST_F(EngineTest, RecoveryPartsAreTheSameForEveryCountOfWorkers) {
  constexpr std::uint32_t kPart = 40 * 65536 + 5;
  std::vector<std::string> first;
  for (const int workers : {1, 2, 4, 8}) {
    const RecoverySet set = make_set(short_last(11, kPart), kPart, 2, workers);
    if (first.empty()) {
      first = set.recovery;
      continue;
    }
    for (std::size_t r = 0; r < first.size(); ++r) {
      EXPECT_TRUE(set.recovery[r] == first[r]) << workers << " workers, part " << r + 1;
    }
  }
  const RecoverySet set = make_set(short_last(11, kPart), kPart, 2, 8);
  std::filesystem::remove(data_name(5));
  change_byte(data_name(10), 7);
  const RebuildRun run = rebuild(set, 8);
  ASSERT_TRUE(run.result.rebuildable);
  EXPECT_TRUE(run.sink->row(5) == coded_row(set, 5));
  EXPECT_TRUE(run.sink->row(10) == coded_row(set, 10));
}

// A stripe of 200 parts holds more than the threads' budget: the threads
// share each stripe by byte ranges, within the budget, and the recovery
// parts are the same as one thread's (a short last stripe, whose ranges past
// its end are empty, among them).
TEST_F(EngineTest, StripesSharedByByteRangesCodeTheSameParts) {
  constexpr int kParts = 200;
  constexpr std::uint32_t kPart = 2 * 131072 + 5;
  const RecoveryHeader header = set_header(short_last(kParts, kPart), kPart, 2);
  const RecoveryLayout layout = layout_of(header);
  const int buffers = header.data_parts + header.recovery_parts;
  for (const int asked : {2, 3, 8, 15}) {
    const StripeShare share = share_stripes(layout, buffers, asked, true);
    // The processors allowed bound the threads (one: no ranges).
    EXPECT_EQ(share.threads, thread_count(asked, asked)) << asked;
    EXPECT_EQ(share.slices > 1, share.threads > 1) << asked;
    EXPECT_LE(static_cast<std::uint64_t>(share.threads) * static_cast<std::uint64_t>(buffers) *
                  share.slice_bytes,
              kStripeBufferBytes)
        << asked;
    EXPECT_EQ(share_stripes(layout, buffers, asked).threads, 1) << asked;
  }
  std::vector<std::string> first;
  for (const int workers : {1, 3, 8}) {
    const RecoverySet set = make_set(short_last(kParts, kPart), kPart, 2, workers);
    if (first.empty()) {
      first = set.recovery;
      continue;
    }
    for (std::size_t r = 0; r < first.size(); ++r) {
      EXPECT_TRUE(set.recovery[r] == first[r]) << workers << " workers, part " << r + 1;
    }
  }
}

// The rebuild of such a set on threads that share each stripe by byte
// ranges: the same count and the same bytes as on one thread, for losses
// within the recovery parts and beyond them.
TEST_F(EngineTest, StripesSharedByByteRangesRebuildWhatOneThreadRebuilds) {
  constexpr int kParts = 200;
  constexpr std::uint32_t kPart = 2 * 131072 + 5;
  struct Case {
    std::vector<int> lost;
    bool rebuildable;
  };
  const std::vector<Case> cases = {
      {{}, true},
      {{17, kParts - 1}, true},          // a part removed, the short last one changed
      {{0, kParts + 1}, true},           // a data part removed, a recovery part changed
      {{3, 4, 150}, false},              // one more than the recovery parts
  };
  for (const Case& c : cases) {
    const RecoverySet set = make_set(short_last(kParts, kPart), kPart, 2, 8);
    std::filesystem::copy_file(set.name(kParts), kSpareTable,
                               std::filesystem::copy_options::overwrite_existing);
    lose(set, c.lost);
    const RebuildRun one = rebuild(set, 1);
    for (const int workers : {2, 5, 8}) {
      const RebuildRun many = rebuild(set, workers);
      EXPECT_EQ(many.result.rebuildable, c.rebuildable) << workers;
      EXPECT_EQ(many.result.lost, one.result.lost) << workers;
      EXPECT_EQ(many.result.first_beyond, one.result.first_beyond) << workers;
      EXPECT_EQ(many.result.more_needed, one.result.more_needed) << workers;
      for (int row = 0; row < set.rows(); ++row) {
        EXPECT_EQ(many.sink->given(row), one.sink->given(row)) << workers << " row " << row;
        EXPECT_TRUE(many.sink->row(row) == one.sink->row(row)) << workers << " row " << row;
        if (c.rebuildable) {
          EXPECT_TRUE(many.sink->row(row) == coded_row(set, row)) << row;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zolt::testing
