// The two passes over a recovery set, stripe group by stripe group on the
// crew: the encode, which reads every data part a few stripes at once and
// writes the recovery parts; the rebuild, which checks every block of every
// part at hand against the CRC table and gives back every stripe that lost
// at most n blocks from k of the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/recovery_format.h"
#include "platform/files/stream.h"

namespace zolt {

// The bytes the threads of a pass hold in their buffers at most, together,
// whatever the set (one stripe of 255 blocks of 128 KiB, 32 MiB, is the one
// exception a single thread may take).
inline constexpr std::uint64_t kStripeBufferBytes = std::uint64_t{24} << 20;

// The most threads a rebuild takes unless told: its rows are handed over in
// stripe-group order, and past four threads they mostly wait on one
// another's turns (measured under load, 11 parts of 100 MB: the repair of one
// lost part 0.19-0.31 s on 4 threads, 0.30-0.40 s on 8, 0.45-0.59 s on 15;
// the merge rebuilding it 0.42-0.50 s on 4, up to 1.7 s on 8 and 15).
inline constexpr int kMostRebuildThreads = 4;

// How the stripes are shared out: `threads` threads, each taking `stripes`
// stripes at a time, so that a part is read `stripes` blocks at once.
struct StripeShare {
  int threads = 1;
  std::uint32_t stripes = 1;
  std::uint32_t groups = 1;  // the stripes' count, in groups of `stripes`
};
// For `buffers` buffers a stripe (the parts read and written at once) of the
// set laid out as `layout`, on `asked` threads (0: as many as the crew gives).
StripeShare share_stripes(const RecoveryLayout& layout, int buffers, int asked);

struct RecoveryWrite {
  // The set; `index` is ignored (each part gets its own).
  RecoveryHeader header;
  std::span<const Stream* const> data;  // the k data parts, readable
  std::span<Stream* const> recovery;    // the n recovery parts, created empty, writable
  int workers = 0;                      // 0: as many as the crew gives
};

enum class RecoveryWriteEnd {
  kDone,
  kReadFailed,   // a data part could not be read whole: `part` is its number
  kWriteFailed,  // a recovery part could not be written: `part` is its index - 1
  kNoMemory,     // memory ran out (for the buffers, or in a thread): nothing is whole
};
struct RecoveryWritten {
  RecoveryWriteEnd end = RecoveryWriteEnd::kDone;
  int part = 0;
  int error = 0;  // the system's error number, when one was told
};

// Writes every recovery part whole: its header's fixed part first, then the
// coded bytes and the CRC table stripe group by stripe group, then the
// table's CRC. The bytes are the same whatever the count of workers.
RecoveryWritten write_recovery_parts(const RecoveryWrite& job);

// Takes the blocks a rebuild gives back: each wanted row's bytes group of
// stripes by group in order, one call at a time for that row. Calls for
// different rows may come at once, from different threads.
class RebuildSink {
 public:
  virtual ~RebuildSink() = default;
  // `n` coded bytes of part `row` (below k a data part, with the zeros that
  // pad the short last part; from k on recovery part row - k + 1) at
  // `offset` of its coded bytes, each as it was coded. False stops the run.
  virtual bool blocks(int row, std::uint64_t offset, const unsigned char* bytes, std::size_t n) = 0;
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
  int workers = 0;  // 0: as many as the crew gives
};

struct RebuildResult {
  bool table_read = true;           // false: the table could not be read
  bool rebuildable = true;          // every stripe lost at most n blocks
  bool stopped = false;             // the sink stopped the run
  bool out_of_memory = false;       // memory ran out: nothing else here may be trusted
  std::vector<std::uint32_t> lost;  // blocks lost, a row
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
