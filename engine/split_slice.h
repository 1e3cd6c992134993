// One part's share of the split: its bytes of the source, read at their own
// offsets, summed and written to the part. The one piece of copying that the
// split runs on one thread or on several.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>

#include "engine/outcome.h"
#include "engine/part_files.h"
#include "engine/set_layout.h"
#include "engine/sha256.h"
#include "engine/split_copy.h"
#include "platform/files/stream.h"

namespace zolt {

// The copy buffer, page-aligned: the kernel copies into an aligned buffer
// much faster than into one that is not (on some processors several times).
// Had before the thread that copies with it starts, so that memory that runs
// out means a thread fewer, never a thread that fails alone.
class CopyBuffer {
 public:
  CopyBuffer() = default;  // none
  // A buffer of kCopyBlock bytes, or none when memory ran out.
  static CopyBuffer allocate();
  ~CopyBuffer();
  CopyBuffer(CopyBuffer&& other) noexcept : bytes_(std::exchange(other.bytes_, nullptr)) {}
  CopyBuffer& operator=(CopyBuffer&& other) noexcept;
  CopyBuffer(const CopyBuffer&) = delete;
  CopyBuffer& operator=(const CopyBuffer&) = delete;
  explicit operator bool() const { return bytes_ != nullptr; }
  unsigned char* data() { return bytes_; }
  static constexpr std::size_t size() { return kCopyBlock; }

 private:
  static constexpr std::align_val_t kPageAlignment{4096};
  unsigned char* bytes_ = nullptr;
};

// What one copying thread works with: its buffer and, when the split writes
// sums, its hash. Had by the coordinating thread before the thread starts;
// a kit that cannot be had whole (memory ran out) counts as a thread that
// cannot start.
struct CopyKit {
  CopyBuffer buffer;
  std::optional<Sha256> hash;
  bool whole(bool sums) const { return buffer && (!sums || hash); }
};
// A kit with a hash when `sums`; not whole when memory ran out.
CopyKit make_copy_kit(bool sums);

// What a slice's copy asks of whoever runs it, between its blocks.
class SliceWatch {
 public:
  virtual ~SliceWatch() = default;
  // False: stop before the next block (a lower part has failed).
  virtual bool go_on(int part) = 0;
  // `n` more bytes of the source are in the part.
  virtual void block_done(std::uint64_t n) = 0;
  // The part's copy fails (told at once, before the part is closed).
  virtual void part_failed(int part) = 0;
};

enum class SliceEnd {
  kWhole,        // every byte of the slice is in the part
  kWriteFailed,  // not every byte could be written
  kReadFailed,   // the source could not be read, or ended before the slice did
  kStopped,      // told to stop between blocks
  kHashFailed,   // the hash library failed (memory ran out)
};

struct SliceCopy {
  SliceEnd end = SliceEnd::kWhole;
  SplitSums sums;  // of the bytes read, and of those the writes took
  int error = 0;   // the system's error number of a failed read or write, else 0
  Digest digest{};  // whole, with a hash: the SHA-256 of the bytes written
};

// Everything a copy of the parts works from, fixed when it begins.
struct SplitJob {
  const Stream& source;
  std::uint64_t total = 0;  // the source's size when it was opened
  const char* source_name = nullptr;
  const char* base = nullptr;
  std::uint32_t part_size = 0;
  SplitPlan plan;
  OperationReport& report;
  FileFaults* faults = nullptr;  // handed to each part made
  bool sums = true;               // each part's SHA-256 taken as it is written

  PartSlice slice(int number) const { return slice_of_part(number, total, part_size); }
};

// Tells the report that part `number` is begun, then creates the part, which
// meets the job's faults.
PartFile begin_part(const SplitJob& job, int number);

// What stops the split when part `part_name`'s copy ended with `end` (not
// kWhole), or was whole but did not close: the read error, or the part's
// creation error.
Failure part_failure(const SplitJob& job, SliceEnd end, const char* part_name, int error);

// Copies `slice` of `source` into `part` (open for writing at its start)
// through the kit's buffer, block by block, each block written then added to
// the kit's hash when it has one (so the digest is of the bytes the part
// took, in the processor's cache still). Both sums leave out the slice's
// first byte when it is not the first part (the carried byte).
SliceCopy copy_slice(const Stream& source, Stream& part, const PartSlice& slice, CopyKit& kit,
                     SliceWatch& watch);

// The parts of `job` copied one after the other on this thread with `kit`
// (whole), from `part` (part 0, begun and created); see copy_parts for what
// it gives.
SplitCopy copy_on_this_thread(const SplitJob& job, PartFile part, CopyKit& kit);

}  // namespace zolt
