// The merge's output shared by its hashing threads: how many hash and how
// many write at once, from the machine's facts, and the writes of many
// threads landing whole while no more than the turns are inside a write.
#include "engine/output_writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"

namespace zolt::testing {
namespace {

TEST(MergeHashers, FewestThreadsForTheFewestRoundsAndNoneForLittle) {
  constexpr std::uint64_t kBig = 100'000'000;
  struct Case {
    std::size_t parts;
    std::uint64_t part_bytes;
    int cpus;
    int hashers;
  };
  const Case cases[] = {
      {0, 0, 8, 0},
      {1, 1, 15, 0},         // one byte: no thread started
      {1, kBig, 15, 0},      // one part: the calling thread alone
      {251, 16'000, 15, 0},  // 4 MB in all: less than two threads' worth
      {3, 8u << 20, 15, 3},  // a thread for each 8 MiB
      {11, 1u << 20, 15, 0},
      {4, kBig, 15, 4},
      {5, kBig, 15, 3},   // two rounds either way: 3 + 2, not 4 + 1
      {11, kBig, 15, 4},  // three rounds: 4 + 4 + 3
      {11, kBig, 3, 3},   // four rounds on 3 processors: all of them
      {11, kBig, 1, 0},
      {11, kBig, 0, 0},         // no processor told: the calling thread
      {9, kBig, 15, 3},         // three rounds either way: 3 + 3 + 3, not 4 + 4 + 1
      {251, 4'000'000, 15, 4},  // 63 rounds take all four
      {251, 4'000'000, 3, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(merge_hashers(c.parts, c.parts * c.part_bytes, c.cpus), c.hashers)
        << c.parts << " parts of " << c.part_bytes << ", " << c.cpus << " cpus";
  }
}

TEST(OutputWriterTurns, TwoWhereTheFileCanOverlapOneWhereItCannot) {
  struct Case {
    OutputPlace place;
    int hashers;
    int turns;
  };
  const Case cases[] = {
      {{15, DeviceKind::kUnknown}, 8, 2},      // tmpfs: no block device behind it
      {{15, DeviceKind::kNotRotating}, 8, 2},  // flash
      {{15, DeviceKind::kNotRotating}, 1, 1},  // never more than the hashers
      {{15, DeviceKind::kRotating}, 8, 1},     // a spinning disk would seek
      {{1, DeviceKind::kNotRotating}, 1, 1},   // one processor
      {{2, DeviceKind::kUnknown}, 0, 1},       // at least one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(output_writer_turns(c.place, c.hashers), c.turns)
        << c.place.cpus << " cpus, " << c.hashers << " hashers";
  }
}

// Counts the threads inside a write at once (the question comes from the
// writing thread just before its bytes go in), holding each a moment so
// that writers meet.
class WritersInside : public FileFaults {
 public:
  std::size_t write_room(int /*file*/, std::size_t n) override {
    const int now = inside_.fetch_add(1) + 1;
    int seen = most_.load();
    while (now > seen && !most_.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    inside_.fetch_sub(1);
    return n;
  }
  int most() const { return most_.load(); }

 private:
  std::atomic<int> inside_{0};
  std::atomic<int> most_{0};
};

TEST(OutputWriters, ManyThreadsWriteWholeBlocksOnTheTurns) {
  constexpr int kThreads = 8;
  constexpr int kBlocks = 12;
  constexpr std::size_t kBlock = 4096;
  for (const int turns : {1, 2, 3}) {
    TempDir here;
    Stream out = Stream::open("OUT", "wb");
    ASSERT_TRUE(out);
    WritersInside faults;
    out.set_faults(&faults, kNotAPart);
    const std::string bytes = pattern_bytes(kBlock * kBlocks * kThreads);
    OutputWriters writers(out, turns);
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int b = 0; b < kBlocks; ++b) {
          const std::size_t at =
              (static_cast<std::size_t>(b) * kThreads + static_cast<std::size_t>(t)) * kBlock;
          if (writers.write_at(bytes.data() + at, kBlock, at) != kBlock) failed.fetch_add(1);
        }
      });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_TRUE(out.close());
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(here.read("OUT"), bytes) << turns << " turns";
    EXPECT_LE(faults.most(), turns);
    EXPECT_GE(faults.most(), 1);
  }
}

}  // namespace
}  // namespace zolt::testing
