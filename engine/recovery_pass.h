// The two passes over a recovery set, stripe group by stripe group on the
// crew: the encode, which reads every data part a few stripes at once and
// writes the recovery parts; the rebuild, which checks every block of every
// part at hand against the CRC table and gives back every stripe that lost
// at most n blocks from k of the others.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/outcome.h"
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

// The least bytes of each part a thread takes when threads share one stripe
// by byte ranges: below it the reads, one a part, cost more than the coding.
inline constexpr std::uint64_t kLeastSliceBytes = std::uint64_t{8} << 10;
// A shared stripe's byte ranges begin at multiples of this (pages, and the
// code's widest vectors).
inline constexpr std::uint64_t kSliceAlign = std::uint64_t{4} << 10;

// How the stripes are shared out: `threads` threads, each taking `stripes`
// stripes at a time, so that a part is read `stripes` blocks at once. Where
// one stripe's buffers already fill the budget, the threads share each
// stripe instead: it is cut into `slices` byte ranges of `slice_bytes` (the
// last one shorter), and a thread takes one range of every part at a time.
struct StripeShare {
  int threads = 1;
  std::uint32_t stripes = 1;
  std::uint32_t groups = 1;  // the stripes' count, in groups of `stripes`
  std::uint32_t slices = 1;  // byte ranges a stripe (1: each thread takes whole stripes)
  std::uint64_t slice_bytes = 0;  // of each range, when slices > 1
};
// For `buffers` buffers a stripe (the parts read and written at once) of the
// set laid out as `layout`, on `asked` threads (0: as many as the crew gives).
// With `sliced`, a stripe too big for two threads' budgets is shared by byte
// ranges (every thread's buffers together stay within kStripeBufferBytes);
// without it such a stripe goes to one thread.
StripeShare share_stripes(const RecoveryLayout& layout, int buffers, int asked,
                          bool sliced = false);

// Told as a pass goes, after each group of stripes is checked (and given)
// or coded: the bytes of each row in that group. Calls come one at a time,
// from the pass's threads, while its caller waits.
class RebuildProgress {
 public:
  virtual ~RebuildProgress() = default;
  virtual void group_checked(std::uint64_t row_bytes) = 0;
};

struct RecoveryWrite {
  // The set; `index` is ignored (each part gets its own).
  RecoveryHeader header;
  std::span<const Stream* const> data;  // the k data parts, readable
  std::span<Stream* const> recovery;    // the n recovery parts, created empty, writable
  int workers = 0;                      // 0: as many as the crew gives
  RebuildProgress* progress = nullptr;  // told each group's bytes as it is coded
};

// The end of a write: unset `failure` when every part is whole. Else the
// failure (no file named: the caller knows the names) has the cause
// kBadPart when a data part could not be read whole, kCreate when a
// recovery part could not be written, with the system's error, and `value`
// is that part: the data part's number, or the recovery part's index - 1;
// the memory stop (memory_failure()) when memory ran out, for the buffers
// or in a thread: nothing is whole.
using RecoveryWritten = Result<int>;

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

// The progress of a pass over every row of a set, told to an operation's
// report: the bytes of the rows it reads (each of its own length in
// `lengths`, the stripes of every row read side by side), and the part as
// far into the set's `parts` as the pass has come. `line_of` gives the
// report's line for part `n` (`last` told as the last expected); without it
// the caller tells the parts. For one pass of several, `before` bytes are
// told done before it, and `planned` is the total of them all (at least
// its own end).
class PassProgress : public RebuildProgress {
 public:
  PassProgress(OperationReport& report, int parts, int last, std::uint64_t part_size,
               std::vector<std::uint64_t> lengths, std::function<std::string(int)> line_of,
               std::uint64_t before = 0, std::uint64_t planned = 0)
      : report_(report),
        before_(before),
        planned_(planned),
        parts_(std::max(1, parts)),
        last_(last),
        part_size_(part_size),
        lengths_(std::move(lengths)),
        line_of_(std::move(line_of)) {
    for (const std::uint64_t length : lengths_) total_ += length;
  }
  // The bytes of the whole pass.
  std::uint64_t total() const { return total_; }
  // The first line, before anything is read.
  void start() { tell(0); }
  void group_checked(std::uint64_t row_bytes) override { tell(row_bytes); }

 private:
  void tell(std::uint64_t row_bytes) {
    row_done_ = std::min(part_size_, row_done_ + row_bytes);
    const auto parts = static_cast<std::uint64_t>(parts_);
    const int part = part_size_ == 0 ? parts_ - 1
                                     : static_cast<int>(std::min<std::uint64_t>(
                                           parts - 1, row_done_ * parts / part_size_));
    while (line_of_ && (told_part_ < part || told_part_ < 0)) {
      ++told_part_;
      report_.part_begun(told_part_, last_, line_of_(told_part_));
    }
    std::uint64_t done = 0;
    for (const std::uint64_t length : lengths_) done += std::min(length, row_done_);
    report_.bytes_done(before_ + done, std::max(before_ + total_, planned_));
  }

  OperationReport& report_;
  std::uint64_t before_;
  std::uint64_t planned_;
  int parts_;
  int last_;
  std::uint64_t part_size_;
  std::vector<std::uint64_t> lengths_;
  std::function<std::string(int)> line_of_;
  std::uint64_t total_ = 0;
  std::uint64_t row_done_ = 0;
  int told_part_ = -1;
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
  RebuildProgress* progress = nullptr;
  int workers = 0;  // 0: as many as the crew gives
};

struct RebuildCount {
  bool table_read = true;           // false: the table could not be read
  bool rebuildable = true;          // every stripe lost at most n blocks
  bool stopped = false;             // the sink stopped the run
  std::vector<std::uint32_t> lost;  // blocks lost, a row
  // The lowest data part lost in a stripe that lost more than n blocks (-1
  // when none did), and how many more recovery parts the worst such stripe
  // would have needed.
  int first_beyond = -1;
  int more_needed = 0;
};
// The failure is the memory stop alone (memory ran out): nothing in the
// count may then be trusted.
using RebuildResult = Result<RebuildCount>;

// Checks every stripe, and gives the wanted rows to the sink while every
// stripe so far can be rebuilt; once one cannot, nothing more is given and
// the rest is still counted. A block that cannot be read counts as lost.
RebuildResult rebuild_set(const RebuildJob& job);

// The same judgement from each row's block CRCs, taken while the rows were
// read for another purpose (empty: the row not at hand, every block lost),
// against the table of `table`: nothing is read but the table.
RebuildCount judge_blocks(const RecoveryHeader& header, const Stream& table,
                          std::span<const std::vector<std::uint32_t>> rows);

}  // namespace zolt
