// Encoded rows made in the test's folder, for the tests of the recovery code
// itself: the data parts of a source cut at a part size (D.0, D.1, ...) and n
// recovery parts the encoder writes from them (R.1, ...), with no split, no
// control file and no sum file (support/split_recovery_set.h makes a whole
// set through the split), and what the tests read back of them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/recovery_format.h"
#include "engine/recovery_pass.h"
#include "engine/set_layout.h"
#include "platform/files/stream.h"
#include "support/split_recovery_set.h"
#include "support/test_devices.h"

namespace zolt::testing {

inline std::string data_name(int part) { return "D." + std::to_string(part); }
inline std::string recovery_name(int index) { return "R." + std::to_string(index); }

struct RecoverySet {
  std::string source;
  RecoveryHeader header;
  std::vector<std::string> data;      // each data part's own bytes
  std::vector<std::string> recovery;  // each recovery part, as written

  int rows() const { return header.data_parts + header.recovery_parts; }
  // Row `row`'s file as written.
  const std::string& file(int row) const {
    return row < header.data_parts ? data[static_cast<std::size_t>(row)]
                                   : recovery[static_cast<std::size_t>(row - header.data_parts)];
  }
  // Row `row`'s file name (data parts first).
  std::string name(int row) const {
    return row < header.data_parts ? data_name(row) : recovery_name(row - header.data_parts + 1);
  }
};

// The header of a set of `source_size` bytes at `part_size` bytes a part,
// with recognisable sums and control bytes.
inline RecoveryHeader set_header(std::uint64_t source_size, std::uint32_t part_size,
                                 int recovery_parts) {
  RecoveryHeader h;
  h.part_size = part_size;
  h.source_size = source_size;
  h.data_parts = plan_split(source_size, part_size).parts;
  h.recovery_parts = recovery_parts;
  h.index = 1;
  h.block_size = recovery_block_size(h.data_parts, recovery_parts);
  for (std::size_t i = 0; i < h.identity.size(); ++i) h.identity[i] = static_cast<std::uint8_t>(i);
  h.part_sums.resize(static_cast<std::size_t>(h.data_parts));
  for (std::size_t p = 0; p < h.part_sums.size(); ++p) h.part_sums[p].fill(static_cast<std::uint8_t>(p));
  h.control.fill('A');
  h.control[kControlFileSize - 1] = static_cast<std::uint8_t>(h.data_parts - 1);
  return h;
}

// Writes the data parts of a random source and codes them on `workers`
// threads into recovery parts, in the current folder.
inline RecoverySet make_set(std::uint64_t source_size, std::uint32_t part_size, int recovery_parts,
                            int workers = 1, unsigned seed = 1) {
  RecoverySet set;
  set.source = random_bytes(static_cast<std::size_t>(source_size), seed);
  set.header = set_header(source_size, part_size, recovery_parts);
  std::vector<Stream> data;
  std::vector<const Stream*> data_at;
  for (int p = 0; p < set.header.data_parts; ++p) {
    const PartSlice slice = slice_of_part(p, source_size, part_size);
    set.data.push_back(set.source.substr(static_cast<std::size_t>(slice.offset),
                                         static_cast<std::size_t>(slice.length)));
    Stream out = Stream::create_fresh(data_name(p).c_str());
    EXPECT_EQ(out.write(set.data.back().data(), set.data.back().size()), set.data.back().size());
    out.close();
    data.push_back(Stream::open(data_name(p).c_str(), "rb"));
  }
  data_at.reserve(data.size());
  for (const Stream& s : data) data_at.push_back(&s);
  std::vector<Stream> recovery;
  std::vector<Stream*> recovery_at;
  for (int r = 1; r <= recovery_parts; ++r) {
    recovery.push_back(Stream::create_fresh(recovery_name(r).c_str()));
  }
  recovery_at.reserve(recovery.size());
  for (Stream& s : recovery) recovery_at.push_back(&s);
  const RecoveryWritten written =
      write_recovery_parts({set.header, data_at, recovery_at, workers});
  EXPECT_EQ(written.end, RecoveryWriteEnd::kDone);
  for (Stream& s : recovery) s.close();
  for (int r = 1; r <= recovery_parts; ++r) {
    Stream in = Stream::open(recovery_name(r).c_str(), "rb");
    std::string bytes(static_cast<std::size_t>(in.size().value_or(0)), '\0');
    in.read(bytes.data(), bytes.size());
    set.recovery.push_back(bytes);
  }
  return set;
}

}  // namespace zolt::testing
