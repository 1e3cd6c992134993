/*
 * Checks the block-wise part copy against a slow model that is simple enough to read as the
 * specification. Each case writes random bytes to a temporary folder, runs the copy, feeds the
 * same bytes to the model, then compares part files, sums and last part number. A second test
 * holds the byte sum against a plain loop.
 */
#include "engine/split_copy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/files/stream.h"
#include "support/file_sets.h"
#include "support/test_devices.h"

namespace zolt::testing {
namespace {

// The split as one byte at a time: parts, the carried byte left out of both
// sums, and the stop after part 250.
struct Reference {
  std::vector<std::string> parts;
  std::uint32_t sum = 0;
  // After a normal end this is the index of the final entry in `parts`. After the stop it is 251,
  // one past the final index, 250.
  int last_part = 0;
};

Reference byte_loop(const std::string& source, std::uint32_t size) {
  Reference r;
  std::size_t at = 0;
  // Outlives the part loop because the byte that overflows one part has to open the next. Bytes 1
  // 2 3 4 5 in parts of 3 give 123 and 45, with sum 1+2+3+5 = 11: the 4 is carried.
  int c = 0;
  std::uint32_t in_part = 0;
  for (int part = 0;; ++part) {
    if (part > 250) {
      r.last_part = 251;
      return r;
    }
    std::string bytes;
    if (in_part >= size) {
      bytes.push_back(static_cast<char>(c));
      in_part = 1;
    } else {
      in_part = 0;
    }
    bool ended = false;
    for (;;) {
      // The end is tested before a full part reads its extra byte, so 6 bytes in parts of 3 make
      // two parts and no empty third. An empty source still yields one empty part.
      if (at == source.size()) {
        ended = true;
        break;
      }
      // Without the cast, bytes from 0x80 up could be added as negative numbers where char is
      // signed.
      c = static_cast<unsigned char>(source[at++]);
      if (in_part >= size) break;
      r.sum += static_cast<std::uint32_t>(c);
      bytes.push_back(static_cast<char>(c));
      ++in_part;
    }
    r.parts.push_back(bytes);
    r.last_part = part;
    if (ended) return r;
  }
}

// A report that shows nothing.
class SilentReport : public OperationReport {
 public:
  void part_begun(int, int, const std::string&) override {}
  void bytes_done(std::uint64_t, std::uint64_t) override {}
  void line(ReportLine, const std::string&) override {}
};

TEST(SplitCopy, BlockCopyMatchesTheByteLoop) {
  std::mt19937 random(20261222);
  struct Case {
    std::size_t source;
    std::uint32_t size;
  };
  std::vector<Case> cases = {
      {0, 3},
      {kCopyBlock, kCopyBlock},
      {kCopyBlock + 1, kCopyBlock},
      {3 * kCopyBlock, kCopyBlock - 1},
      {2 * kCopyBlock + 5, kCopyBlock + 1},
      {800'000, 3'000},  // more than 251 parts
  };
  for (int i = 0; i < 12; ++i) {
    const auto source = std::uniform_int_distribution<std::size_t>(0, 1'200'000)(random);
    const auto size = std::uniform_int_distribution<std::uint32_t>(3, 600'000)(random);
    cases.push_back({source, size});
  }
  for (const Case& c : cases) {
    // Both worker counts must match the same model, so splitting the work may not change a result.
    for (const int workers : {1, 3}) {
      SCOPED_TRACE("source " + std::to_string(c.source) + ", size " + std::to_string(c.size) +
                   ", " + std::to_string(workers) + " workers");
      TempDir here;
      std::string source(c.source, '\0');
      for (char& b : source) b = static_cast<char>(random());
      here.write("R.BIN", source);
      Stream stream = Stream::open("R.BIN", "rb");
      SilentReport report;
      SplitTuning tuning;
      tuning.workers = workers;
      const SplitCopy copy = copy_parts(stream, c.source, "R.BIN", "R", c.size, report, tuning);
      const Reference expected = byte_loop(source, c.size);
      EXPECT_EQ(copy.last_part, expected.last_part);
      EXPECT_EQ(copy.sums.read, expected.sum);
      EXPECT_EQ(copy.sums.written, expected.sum);
      // Holds for the 251-part stop too, which shows only as last_part 251.
      EXPECT_FALSE(copy.failure.has_value());
      for (std::size_t n = 0; n < expected.parts.size(); ++n) {
        ASSERT_EQ(here.read(part_name("R", static_cast<int>(n))), expected.parts[n])
            << part_name("R", static_cast<int>(n));
      }
      EXPECT_FALSE(here.exists(part_name("R", static_cast<int>(expected.parts.size()))));
    }
  }
}

TEST(ByteSum, EqualsTheScalarSumAndWraps) {
  std::mt19937 random(7);
  std::vector<unsigned char> bytes(5000);
  for (auto& b : bytes) b = static_cast<unsigned char>(random());
  // Shifted starts and lengths on both sides of 16 cover uneven heads and tails; the furthest
  // read, 15 + 4000, stays within the 5000 bytes.
  for (const std::size_t offset : {0U, 1U, 7U, 15U}) {
    for (const std::size_t n : {0U, 1U, 15U, 16U, 17U, 31U, 64U, 100U, 4000U}) {
      std::uint32_t expected = 0;
      for (std::size_t i = 0; i < n; ++i) expected += bytes[offset + i];
      EXPECT_EQ(byte_sum(bytes.data() + offset, n), expected) << offset << " + " << n;
    }
  }
  // 2^24 + 1 bytes of 0xFF: beyond 2^32, so the 32-bit sum wraps.
  const std::vector<unsigned char> ones((1U << 24) + 1, 0xFF);
  EXPECT_EQ(byte_sum(ones.data(), ones.size()), static_cast<std::uint32_t>(0xFFULL * ones.size()));
}

}  // namespace
}  // namespace zolt::testing
