// The split on several threads: the same parts, control file, sums and
// reports as on one; the lowest failing part reported and the parts above it
// removed; a source that shrinks or grows during the split; and the choice
// of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/split.h"
#include "engine/split_copy.h"
#include "engine/split_crew.h"
#include "engine_fixture.h"
#include "recording_report.h"

namespace zolt::testing {
namespace {

namespace fs = std::filesystem;

using SplitWorkersTest = EngineTest;

std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a split leaves and tells.
struct SplitResult {
  OutcomeKind kind = OutcomeKind::kDone;
  int last_part = 0;
  std::uint32_t sum = 0;
  std::string failure;
  std::map<std::string, std::string> files;
  std::vector<std::string> calls;
  std::uint64_t last_done = 0;
  bool out_of_order = false;
};

SplitResult split_with(const std::string& source, std::uint32_t part_size, int workers) {
  TempDir here;
  here.write("S.DAT", source);
  RecordingReport report;
  SplitTuning tuning;
  tuning.workers = workers;
  const Outcome o = split_file("S.DAT", std::to_string(part_size).c_str(), report, tuning);
  SplitResult r;
  r.kind = o.kind;
  r.last_part = o.last_part;
  r.sum = o.sum;
  if (o.failure) r.failure = o.failure->file + ": " + o.failure->message;
  r.files = tree_contents();
  r.calls = report.calls;
  r.last_done = report.last_done;
  r.out_of_order = report.out_of_order;
  return r;
}

std::string random_bytes(std::size_t n, std::uint32_t seed) {
  std::string s(n, '\0');
  std::uint32_t x = seed;
  for (char& c : s) {
    x = x * 1'103'515'245U + 12'345U;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// Sources around the part boundaries and the limit of 251 parts, at a small
// part size and at one of several blocks: each worker count gives what one
// worker gives, file for file and call for call.
TEST_F(SplitWorkersTest, EveryWorkerCountGivesWhatOneWorkerGives) {
  constexpr std::uint32_t kSmall = 3'000;
  constexpr auto kLarge = static_cast<std::uint32_t>(2 * kCopyBlock + 5);
  struct Case {
    std::uint64_t size;
    std::uint32_t part;
  };
  std::vector<Case> cases;
  for (const std::uint64_t p : {std::uint64_t{kSmall}, std::uint64_t{kLarge}}) {
    for (const std::uint64_t size : {p - 1, p, p + 1, 7 * p + 3}) {
      cases.push_back({size, static_cast<std::uint32_t>(p)});
    }
  }
  for (const std::uint64_t size : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{251} * kSmall,
                                   std::uint64_t{251} * kSmall + 1}) {
    cases.push_back({size, kSmall});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE("source " + std::to_string(c.size) + ", part " + std::to_string(c.part));
    const std::string source = random_bytes(c.size, static_cast<std::uint32_t>(c.size));
    const SplitResult one = split_with(source, c.part, 1);
    EXPECT_FALSE(one.out_of_order);
    if (one.kind == OutcomeKind::kDone) {
      EXPECT_EQ(one.last_done, c.size);
    }
    for (const int workers : {2, 4, 8}) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      const SplitResult many = split_with(source, c.part, workers);
      EXPECT_EQ(many.kind, one.kind);
      EXPECT_EQ(many.last_part, one.last_part);
      EXPECT_EQ(many.sum, one.sum);
      EXPECT_EQ(many.failure, one.failure);
      EXPECT_EQ(many.calls, one.calls);
      EXPECT_EQ(many.last_done, one.last_done);
      EXPECT_FALSE(many.out_of_order);
      EXPECT_EQ(many.files.size(), one.files.size());
      for (const auto& [name, bytes] : one.files) {
        const auto found = many.files.find(name);
        ASSERT_NE(found, many.files.end()) << name;
        EXPECT_TRUE(found->second == bytes) << name << " differs";
      }
    }
  }
}

// Faults that fail the writes of chosen parts at chosen offsets, and keep
// every write to a part they were asked about, in order. A failure may wait,
// up to a limit, for another part to have failed first.
class FailingWrites : public FileFaults {
 public:
  struct Fault {
    int part;
    std::uint64_t at;
    int after = -1;  // the part whose failure it waits for, if any
  };
  explicit FailingWrites(std::vector<Fault> faults) : faults_(std::move(faults)) {}

  std::size_t write_room(int part, std::size_t n) override {
    if (part == kNotAPart) return n;
    std::unique_lock held(lock_);
    const std::uint64_t at = written_[part];
    for (const Fault& f : faults_) {
      if (f.part != part || f.at != at) continue;
      if (f.after >= 0) {
        changed_.wait_for(held, std::chrono::seconds(10),
                          [&] { return failed_.count(f.after) != 0; });
      }
      failed_.insert(part);
      writes_.emplace_back(part, false);
      changed_.notify_all();
      return 0;
    }
    writes_.emplace_back(part, true);
    written_[part] += n;
    return n;
  }

  // The writes made to parts above `part` after the first failure of `part`.
  std::map<int, int> writes_above_after(int part) const {
    const std::lock_guard held(lock_);
    std::map<int, int> count;
    bool seen = false;
    for (const auto& [p, allowed] : writes_) {
      if (p == part && !allowed) seen = true;
      if (seen && p > part && allowed) ++count[p];
    }
    return count;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Fault> faults_;
  std::set<int> failed_;
  std::map<int, std::uint64_t> written_;  // bytes each part has taken so far
  std::vector<std::pair<int, bool>> writes_;
};

// A split of S.DAT in the current folder that is meant to stop.
struct Stop {
  Outcome outcome;
  RecordingReport report;
};
Stop split_stopping(std::uint32_t part_size, int workers, FileFaults& faults) {
  Stop stop;
  SplitTuning tuning = meeting(faults);
  tuning.workers = workers;
  stop.outcome = split_file("S.DAT", std::to_string(part_size).c_str(), stop.report, tuning);
  return stop;
}

// The split stopped with the creation failure of part `named`, told no
// work done, and began its parts in number order, none after that one.
void expect_stopped_at(const Stop& stop, int named) {
  ASSERT_EQ(stop.outcome.kind, OutcomeKind::kFailed);
  EXPECT_EQ(stop.outcome.failure->cause, FailureCause::kCreate);
  EXPECT_EQ(stop.outcome.failure->file, part_name("S", named));
  EXPECT_EQ(message_line(*stop.outcome.failure, 2),
            "Le Fichier " + part_name("S", named) + " Ne Peut PAS Etre Créé...");
  const std::vector<std::string>& calls = stop.report.calls;
  EXPECT_EQ(stop.report.last_call().rfind("done:", 0), std::string::npos);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].rfind("part " + std::to_string(i) + "/", 0), 0U) << calls[i];
  }
  EXPECT_FALSE(stop.report.out_of_order);
}

// After a stop at part `named` of a split of `source` into `parts` parts:
// the control file keeps its 20 bytes, no sum file stands beside a set not
// whole, the parts below are whole, the named one holds the start of its
// bytes, and no part above it is left.
void expect_whole_below(const std::string& source, std::uint32_t part_size, int parts, int named) {
  const auto bytes_of = [&](int n, std::size_t length) {
    return source.substr(std::size_t{part_size} * static_cast<std::size_t>(n), length);
  };
  EXPECT_EQ(read_file("S.cfg"), std::string("S.DAT") + std::string(15, '\0'));
  EXPECT_FALSE(fs::exists("S.sum")) << "a sum file stands beside a set not whole";
  for (int n = 0; n < named; ++n) {
    EXPECT_TRUE(read_file(part_name("S", n)) == bytes_of(n, part_size))
        << part_name("S", n) << " is not whole";
  }
  const std::string failed = read_file(part_name("S", named));
  EXPECT_LT(failed.size(), part_size);
  EXPECT_TRUE(failed == bytes_of(named, failed.size())) << part_name("S", named);
  for (int n = named + 1; n < parts; ++n) EXPECT_FALSE(fs::exists(part_name("S", n))) << n;
}

// Eight parts of three blocks on four workers. Whatever fails, the lowest
// part that failed is named, the parts below it are whole, no part above it
// is left, the control file keeps its 20 bytes, no sum file stands (an old
// one is gone), and a worker above it writes at most the block it had begun.
TEST_F(SplitWorkersTest, TheLowestFailingPartIsReportedAndThePartsAboveItRemoved) {
  constexpr auto kPart = static_cast<std::uint32_t>(3 * kCopyBlock);
  constexpr int kParts = 8;
  const std::string source = random_bytes(std::uint64_t{kParts} * kPart, 8);
  struct Case {
    const char* what;
    std::vector<FailingWrites::Fault> faults;
    int blocked_folder;  // a folder of that part's name: it cannot be created
    int named;
  };
  const Case cases[] = {
      {"the second write of part 3", {{3, kCopyBlock}}, -1, 3},
      {"the first write of part 3", {{3, 0}}, -1, 3},
      {"part 5, then the last block of part 2", {{5, 0}, {2, 2 * kCopyBlock, 5}}, -1, 2},
      {"a folder under part 5's name", {}, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir here;
    here.write("S.DAT", source);
    // An earlier split's sum file of this base.
    here.write("S.sum", std::string(64, 'a') + "  S.000\n");
    if (c.blocked_folder >= 0) fs::create_directory(part_name("S", c.blocked_folder));
    FailingWrites faults(c.faults);
    const Stop stop = split_stopping(kPart, 4, faults);
    ASSERT_NO_FATAL_FAILURE(expect_stopped_at(stop, c.named));
    if (c.blocked_folder >= 0) {
      // A name that cannot take a part is found before anything is written.
      EXPECT_FALSE(here.exists("S.cfg"));
      EXPECT_TRUE(here.exists("S.sum"));
      for (int n = 0; n < kParts; ++n)
        EXPECT_EQ(here.exists(part_name("S", n)), n == c.blocked_folder);
      continue;
    }
    expect_whole_below(source, kPart, kParts, c.named);
    for (const auto& [part, writes] : faults.writes_above_after(c.named)) {
      EXPECT_LE(writes, 1) << "part " << part << " went on writing after the stop";
    }
  }
}

// Four workers writing at once to a disk that fills up: whichever part's
// write meets the full disk first, the lowest part that could not be
// written whole is named with the disk's error, and the rest is as above.
TEST_F(SplitWorkersTest, ADiskThatFillsUnderFourWorkersStopsAtTheLowestPartItCut) {
  constexpr auto kPart = static_cast<std::uint32_t>(3 * kCopyBlock);
  constexpr int kParts = 8;
  const std::string source = random_bytes(std::uint64_t{kParts} * kPart, 4);
  for (const std::uint64_t parts_room :
       {std::uint64_t{0}, std::uint64_t{kPart} * 5 / 2, std::uint64_t{kPart} * kParts - 1}) {
    SCOPED_TRACE("room for " + std::to_string(parts_room) + " bytes of parts");
    TempDir here;
    here.write("S.DAT", source);
    FullDisk full(20 + parts_room);  // the control file's name field first
    const Stop stop = split_stopping(kPart, 4, full);
    int named = 0;
    while (named < kParts && stop.outcome.failure->file != part_name("S", named)) ++named;
    ASSERT_LT(named, kParts) << stop.outcome.failure->file;
    ASSERT_NO_FATAL_FAILURE(expect_stopped_at(stop, named));
    EXPECT_EQ(stop.outcome.failure->error, ENOSPC);
    // The lowest part short of its bytes is the one named: at most the room
    // went into the parts below it.
    EXPECT_LE(std::uint64_t{kPart} * static_cast<std::uint64_t>(named), parts_room);
    expect_whole_below(source, kPart, kParts, named);
  }
}

// A report that changes the source when the first part is begun: after the
// source was opened and its size taken, before any byte is read.
class ChangingReport : public RecordingReport {
 public:
  explicit ChangingReport(std::function<void()> change) : change_(std::move(change)) {}
  void part_begun(int number, int last, const std::string& line) override {
    if (number == 0) change_();
    RecordingReport::part_begun(number, last, line);
  }

 private:
  std::function<void()> change_;
};

// A source that shrinks during the split stops it with the read error at the
// part where it now ends; one that grows is split at the size it had.
TEST_F(SplitWorkersTest, ASourceThatShrinksIsAReadErrorAndOneThatGrowsIsCutAtItsSize) {
  constexpr auto kPart = static_cast<std::uint32_t>(3 * kCopyBlock);
  const std::string source = random_bytes(std::uint64_t{6} * kPart, 6);
  for (const int workers : {1, 4}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    {
      TempDir here;
      here.write("S.DAT", source);
      ChangingReport report([] { fs::resize_file("S.DAT", kPart + kPart / 2); });
      SplitTuning tuning;
      tuning.workers = workers;
      const Outcome outcome = split_file("S.DAT", std::to_string(kPart).c_str(), report, tuning);
      ASSERT_EQ(outcome.kind, OutcomeKind::kFailed);
      EXPECT_EQ(outcome.failure->cause, FailureCause::kRead);
      EXPECT_EQ(outcome.failure->message, "S.DAT: Read Error, File Not Split (Bad Disk?..).");
      EXPECT_TRUE(here.read("S.000") == source.substr(0, kPart));
      EXPECT_LT(here.read("S.001").size(), kPart);
      EXPECT_FALSE(here.exists("S.002"));
      EXPECT_EQ(here.read("S.cfg").size(), 20U);
    }
    {
      TempDir here;
      here.write("S.DAT", source);
      ChangingReport report([&] { std::ofstream("S.DAT", std::ios::app) << "more"; });
      SplitTuning tuning;
      tuning.workers = workers;
      const Outcome outcome = split_file("S.DAT", std::to_string(kPart).c_str(), report, tuning);
      ASSERT_EQ(outcome.kind, OutcomeKind::kDone);
      EXPECT_EQ(outcome.last_part, 5);
      for (int n = 0; n < 6; ++n) {
        EXPECT_TRUE(here.read(part_name("S", n)) ==
                    source.substr(std::size_t{kPart} * static_cast<std::size_t>(n), kPart))
            << n;
      }
      EXPECT_FALSE(here.exists("S.006"));
      EXPECT_EQ(report.last_done, source.size());
    }
  }
}

// One thread unless there are several parts, several processors, no
// rotating disk (or a source in memory) and enough bytes to share; a device
// that cannot be looked up does not rotate, and a residency not told is a
// source not in memory.
TEST(SplitWorkerChoice, SeveralThreadsOnlyWhereTheyHelp) {
  constexpr auto kSpin = DeviceKind::kRotating;
  constexpr auto kFlat = DeviceKind::kNotRotating;
  constexpr auto kNone = DeviceKind::kUnknown;
  const auto cached = [](std::uint64_t percent) {
    return std::optional<CacheResidency>(CacheResidency{percent * 10, 1000});
  };
  const std::optional<CacheResidency> refused;
  struct Case {
    MachineFacts facts;
    int parts;
    int workers;
    std::uint64_t total = std::uint64_t{1} << 30;
  };
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const Case cases[] = {
      // The source's residency where a device says it rotates.
      {{15, kSpin, kFlat, cached(90)}, 11, 11},
      {{15, kSpin, kFlat, CacheResidency{899, 1000}}, 11, 1},
      {{15, kSpin, kFlat, cached(80)}, 11, 1},
      {{15, kSpin, kFlat, refused}, 11, 1},
      {{15, kSpin, kSpin, cached(100)}, 11, 11},
      {{15, kFlat, kSpin, cached(95)}, 11, 11},
      {{15, kFlat, kSpin, cached(0)}, 11, 1},
      {{1, kSpin, kFlat, cached(100)}, 11, 1},
      {{15, kSpin, kFlat, cached(100)}, 1, 1},
      {{15, kSpin, kFlat, cached(100)}, 251, 1, std::uint64_t{251} * 16'000},
      {{15, kFlat, kFlat}, 11, 11},  // every processor, not a cap of 8
      {{15, kNone, kNone}, 11, 11},
      {{4, kFlat, kNone}, 11, 4},
      {{15, kFlat, kFlat}, 3, 3},
      {{15, kFlat, kFlat}, 1, 1},
      {{1, kFlat, kFlat}, 11, 1},
      {{15, kSpin, kFlat}, 11, 1},
      {{15, kFlat, kSpin}, 11, 1},
      {{2, kNone, kNone}, 251, 2},
      // A small source is copied by fewer threads: 8 MiB at least each.
      {{15, kFlat, kFlat}, 251, 1, std::uint64_t{251} * 16'000},
      {{15, kFlat, kFlat}, 251, 3, 24 * kMiB},
      {{15, kFlat, kFlat}, 2, 1, 7 * kMiB},
      // Parts that do not divide evenly: the fewest workers for as few
      // rounds, so none copies twice another's parts.
      {{8, kFlat, kFlat}, 11, 6},    // 6 + 5, not 8 + 3
      {{15, kFlat, kFlat}, 16, 8},   // 8 + 8, not 15 + 1
      {{15, kFlat, kFlat}, 20, 10},  // 10 + 10, not 15 + 5
      {{15, kFlat, kFlat}, 251, 15},
      {{64, kFlat, kFlat}, 251, 63, std::uint64_t{251} * 4'000'000},  // 4 rounds either way
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_workers(c.facts, c.parts, c.total), c.workers)
        << c.facts.cpus << " cpus, " << c.parts << " parts";
  }
}

}  // namespace
}  // namespace zolt::testing
