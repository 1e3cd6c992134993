// The one output file a merge writes, shared by the threads that hash its
// bytes. A file's buffered writes go in one at a time (they queue on the
// file's own lock in the kernel, spinning there), so past two writers more
// cost CPU time and gain nothing: one writing while the next stands ready.
// The hashing goes on on every thread it helps; the writes are held to the
// file's turns, a thread waiting for one asleep rather than spinning.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/files/machine.h"
#include "platform/files/stream.h"

namespace zolt {

// The most threads a merge hashes its parts on: four hash faster than the
// one output file takes the bytes (measured, 1 GiB in 11 parts, tmpfs and
// ext4: 4, 6 and 8 hashers within 10 % of each other on a quiet moment, and
// on a loaded machine the fewer the steadier).
inline constexpr int kMostMergeHashers = 4;

// What the thread counts are chosen from: the processors usable, and the
// device the output lives on.
struct OutputPlace {
  int cpus = 1;
  DeviceKind device = DeviceKind::kUnknown;
};

// The least a hashing thread is given: below it, starting the thread costs
// more than the hashing it takes over (and on a loaded machine a new thread
// may wait milliseconds for a processor).
inline constexpr std::uint64_t kLeastBytesPerHasher = std::uint64_t{8} << 20;

// The threads started to hash a merge of `parts` parts, `total` bytes, on
// `cpus` processors; 0: the calling thread does it alone (one part, or less
// than two threads' worth of bytes). No more than kMostMergeHashers, and
// among the counts that take the parts in as few rounds (a thread a part)
// the fewest, so the last round is nearly full rather than one thread
// finishing alone.
int merge_hashers(std::size_t parts, std::uint64_t total, int cpus);

// The most threads that write one output file at once, for `hashers`
// threads hashing on `place`; at least 1, at most `hashers`.
int output_writer_turns(const OutputPlace& place, int hashers);

// The facts of the place `output` (an open file) lives on.
OutputPlace output_place(const Stream& output);

// The writes of several threads to one output file, each at its offset,
// no more than `turns` at once.
class OutputWriters {
 public:
  OutputWriters(const Stream& output, int turns);
  OutputWriters(const OutputWriters&) = delete;
  OutputWriters& operator=(const OutputWriters&) = delete;

  // Writes the `n` bytes at `offset` on one of the turns (waiting for one);
  // the bytes written, fewer on a failure (error() tells why).
  std::size_t write_at(const void* bytes, std::size_t n, std::uint64_t offset);
  // The output's first failure's error number (0: none told).
  int error() const { return output_.error(); }
  int turns() const { return turns_; }

 private:
  const Stream& output_;
  int turns_ = 1;
  int free_ = 1;
  std::mutex lock_;
  std::condition_variable turn_freed_;
};

}  // namespace zolt
