/*
 * Copies a slice of the source into its part block by block, summing, writing and hashing each
 * block from the same buffer. copy_slice holds that loop and speaks to its runner only through a
 * SliceWatch, so one thread or several can drive it. copy_on_this_thread runs it for the parts in
 * number order, closing each before begin_part makes the next, and returns at the first failure.
 * The kit's buffer and hash carry over from part to part, so a kit can serve only one copy at a
 * time.
 */
#include "engine/split_slice.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/failures.h"

namespace zolt {

namespace {

// The text takes 39 characters besides the number and an int at most 11, so with the terminator 51
// bytes are needed at most.
constexpr std::size_t kLineRoom = 64;

std::string part_line(int number) {
  char line[kLineRoom];
  std::snprintf(line, sizeof line, "File Number %i In Progress... (Whith CRC)", number);
  return line;
}

// What a copy on this one thread tells between blocks: the bytes done, to
// the report at once.
class ReportingWatch : public SliceWatch {
 public:
  explicit ReportingWatch(const SplitJob& job) : job_(job) {}
  // Parts go in rising order and the first failure ends the copy, so no lower part can have
  // failed.
  bool go_on(int) override { return true; }
  void block_done(std::uint64_t n) override {
    // One watch lasts the whole copy, so this count runs on across parts, as the report's total
    // does.
    done_ += n;
    job_.report.bytes_done(done_, job_.total);
  }
  void part_failed(int) override {}

 private:
  const SplitJob& job_;
  std::uint64_t done_ = 0;
};

}  // namespace

CopyBuffer CopyBuffer::allocate() {
  CopyBuffer buffer;
  buffer.bytes_ = static_cast<unsigned char*>(
      ::operator new[](kCopyBlock, kPageAlignment, std::nothrow));
  return buffer;
}

CopyBuffer::~CopyBuffer() {
  if (bytes_ != nullptr) ::operator delete[](bytes_, kPageAlignment);
}

CopyBuffer& CopyBuffer::operator=(CopyBuffer&& other) noexcept {
  if (this != &other) {
    if (bytes_ != nullptr) ::operator delete[](bytes_, kPageAlignment);
    // The source gives up its pointer, or both destructors would free the same buffer.
    bytes_ = std::exchange(other.bytes_, nullptr);
  }
  return *this;
}

CopyKit make_copy_kit(bool sums) {
  CopyKit kit;
  kit.buffer = CopyBuffer::allocate();
  if (kit.buffer && sums) kit.hash = Sha256::make();
  return kit;
}

PartFile begin_part(const SplitJob& job, int number) {
  job.report.part_begun(number, job.plan.last_part, part_line(number));
  PartFile part = create_part(job.base, number);
  part.stream.set_faults(job.faults, number);
  return part;
}

Failure part_failure(const SplitJob& job, SliceEnd end, const char* part_name, int error) {
  if (end == SliceEnd::kHashFailed) return memory_failure();
  // A part that was whole but did not close comes this way too, with the error of its close.
  if (end != SliceEnd::kReadFailed) return creation_or_memory_failure(part_name, error);
  // The read error that a byte loop would take for the end of the source.
  Failure failure = message_failure(FailureCause::kRead, job.source_name,
                                    "%s: Read Error, File Not Split (Bad Disk?..).",
                                    job.source_name);
  failure.error = error;
  return failure;
}

SliceCopy copy_slice(const Stream& source, Stream& part, const PartSlice& slice, CopyKit& kit,
                     SliceWatch& watch) {
  SliceCopy copy;
  CopyBuffer& buffer = kit.buffer;
  Sha256* hash = kit.hash ? &*kit.hash : nullptr;
  std::uint64_t held = 0;
  bool carried = slice.number > 0;
  while (held < slice.length) {
    if (!watch.go_on(slice.number)) {
      copy.end = SliceEnd::kStopped;
      return copy;
    }
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), slice.length - held));
    const std::size_t got = source.read_at(buffer.data(), want, slice.offset + held);
    // A source shorter now than when it was opened is a read error too.
    if (got < want) {
      copy.error = source.error();
      watch.part_failed(slice.number);
      copy.end = SliceEnd::kReadFailed;
      return copy;
    }
    // Only the sum skips the carried byte; it is still written and hashed. For part 1 with a slice
    // of 300000 bytes, the first block of 262144 sums 262143 bytes and the second sums all its
    // 37856.
    const std::size_t first = carried ? 1 : 0;
    const std::uint32_t sum = byte_sum(buffer.data() + first, want - first);
    copy.sums.read += sum;
    if (part.write(buffer.data(), want) != want) {
      copy.error = part.error();
      watch.part_failed(slice.number);
      copy.end = SliceEnd::kWriteFailed;
      return copy;
    }
    // Added only after a full write, so a failed write leaves the written sum behind the read sum
    // by this block.
    copy.sums.written += sum;
    if (hash != nullptr && !hash->update(buffer.data(), want)) {
      watch.part_failed(slice.number);
      copy.end = SliceEnd::kHashFailed;
      return copy;
    }
    carried = false;
    held += want;
    watch.block_done(want);
  }
  if (hash != nullptr) {
    const std::optional<Digest> digest = hash->finish();
    if (!digest) {
      watch.part_failed(slice.number);
      copy.end = SliceEnd::kHashFailed;
      return copy;
    }
    copy.digest = *digest;
  }
  return copy;
}

SplitCopy copy_on_this_thread(const SplitJob& job, PartFile part, CopyKit& kit) {
  SplitCopy copy;
  ReportingWatch watch(job);
  for (int number = 0;;) {
    const SliceCopy slice = copy_slice(job.source, part.stream, job.slice(number), kit, watch);
    copy.sums.read += slice.sums.read;
    copy.sums.written += slice.sums.written;
    // Closed even after a failed copy; a failed close also fails a part whose slice was whole.
    const bool closed = part.stream.close();
    if (slice.end != SliceEnd::kWhole || !closed) {
      const int error = slice.error != 0 ? slice.error : part.stream.error();
      copy.failure = part_failure(job, slice.end, part.name.c_str(), error);
      return copy;
    }
    if (job.sums) copy.part_sums.push_back(SumLine{part.spelled, slice.digest});
    if (++number == job.plan.parts) break;
    part = begin_part(job, number);
    if (!part.stream) {
      copy.failure = creation_or_memory_failure(part.name, part.stream.error());
      return copy;
    }
  }
  // Reached only when every planned part is whole; a failed copy returns with last_part still 0.
  copy.last_part = static_cast<std::uint8_t>(job.plan.last_part);
  return copy;
}

}  // namespace zolt
