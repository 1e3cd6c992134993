// Finding and giving back the lost blocks of a set from its recovery parts:
// every block of every part at hand is checked against the CRC table, and
// every stripe that lost at most n blocks is rebuilt from k of the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/recovery_header.h"
#include "platform/files/stream.h"

namespace zolt {

// Takes the blocks a rebuild gives back: each wanted row's bytes group of
// stripes by group in order, one call at a time for that row. Calls for
// different rows may come at once, from different threads.
class RebuildSink {
 public:
  virtual ~RebuildSink() = default;
  // `n` coded bytes of part `row` (below k a data part, with the zeros that
  // pad the short last part; from k on recovery part row - k + 1) at
  // `offset` of its coded bytes, each as it was coded. False stops the run.
  virtual bool blocks(int row, std::uint64_t offset, const unsigned char* bytes,
                      std::size_t n) = 0;
};

struct RebuildJob {
  RecoveryHeader header;          // the set's, from a recovery part that passed
  const Stream* table = nullptr;  // a recovery part whose table is intact
  // k + n parts in row order; nullptr for one not at hand.
  std::span<const Stream* const> parts;
  // The rows whose every byte goes to `sink`, as read where whole and as
  // rebuilt where lost; none when empty or without a sink.
  std::vector<bool> wanted;
  RebuildSink* sink = nullptr;
  int workers = 1;
};

struct RebuildResult {
  bool table_read = true;            // false: the table could not be read
  bool rebuildable = true;           // every stripe lost at most n blocks
  bool stopped = false;              // the sink stopped the run
  std::vector<std::uint32_t> lost;   // blocks lost, a row
  // The lowest data part lost in a stripe that lost more than n blocks (-1
  // when none did), and how many more recovery parts the worst such stripe
  // would have needed.
  int first_beyond = -1;
  int more_needed = 0;
};

// Checks every stripe, and gives the wanted rows to the sink while every
// stripe so far can be rebuilt; once one cannot, nothing more is given and
// the rest is still counted. A block that cannot be read counts as lost.
RebuildResult rebuild_set(const RebuildJob& job);

}  // namespace zolt
