#include "engine/split_copy.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#if defined(__SSE2__) && defined(__x86_64__)
#define ZOLT_SUM_SSE2 1
#include <emmintrin.h>
#endif

#include "engine/fatal.h"
#include "engine/part_files.h"

namespace zolt {

namespace {

constexpr std::size_t kLineRoom = 64;

#if defined(ZOLT_SUM_SSE2)
constexpr std::size_t kLane = 16;

// Sum of n bytes. Precondition: n is a multiple of kLane.
// psadbw against zero sums eight bytes into each 64-bit half; four
// independent accumulators keep the adds from waiting on each other.
std::uint64_t sse2_sum(const unsigned char* bytes, std::size_t n) {
  constexpr std::size_t kStep = 4 * kLane;
  const __m128i zero = _mm_setzero_si128();
  const auto lane_sum = [bytes, zero](std::size_t at) {
    return _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)), zero);
  };
  __m128i acc0 = zero;
  __m128i acc1 = zero;
  __m128i acc2 = zero;
  __m128i acc3 = zero;
  std::size_t i = 0;
  for (; i + kStep <= n; i += kStep) {
    acc0 = _mm_add_epi64(acc0, lane_sum(i));
    acc1 = _mm_add_epi64(acc1, lane_sum(i + kLane));
    acc2 = _mm_add_epi64(acc2, lane_sum(i + 2 * kLane));
    acc3 = _mm_add_epi64(acc3, lane_sum(i + 3 * kLane));
  }
  for (; i < n; i += kLane) acc0 = _mm_add_epi64(acc0, lane_sum(i));
  const __m128i all = _mm_add_epi64(_mm_add_epi64(acc0, acc1), _mm_add_epi64(acc2, acc3));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(all)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(all, all)));
}
#endif

std::string part_line(int number) {
  char line[kLineRoom];
  std::snprintf(line, sizeof line, "File Number %i In Progress... (Whith CRC)", number);
  return line;
}

// The read error that a byte loop would take for the end of the source.
Failure read_failure(const char* source) {
  return message_failure(FailureCause::kRead, source,
                         "%s: Read Error, File Not Split (Bad Disk?..).", source);
}

// The last part number a source of `total` bytes needs at `size` bytes a part.
int expected_last_part(std::uint64_t total, std::uint32_t size) {
  const std::uint64_t last = total == 0 ? 0 : (total - 1) / size;
  return static_cast<int>(std::min<std::uint64_t>(last, kLastPartNumber + 1));
}

// The copy buffer, page-aligned: the kernel copies into an aligned buffer
// much faster than into one that is not (on some processors several times).
class AlignedBuffer {
 public:
  AlignedBuffer() : bytes_(new (kPageAlignment) unsigned char[kCopyBlock]) {}
  ~AlignedBuffer() { ::operator delete[](bytes_, kPageAlignment); }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  unsigned char* data() { return bytes_; }
  std::size_t size() const { return kCopyBlock; }
  unsigned char& operator[](std::size_t i) { return bytes_[i]; }

 private:
  static constexpr std::align_val_t kPageAlignment{4096};
  unsigned char* bytes_;
};

// The source read in blocks through the one buffer, and how far it has been
// copied.
class SourceBlocks {
 public:
  explicit SourceBlocks(Stream& source) : source_(source), total_(source.size().value_or(0)) {}

  // Refills the buffer when it is used up. False at the end of the source or
  // on a read error (read_failed()).
  bool fill() {
    if (pos_ < have_) return true;
    pos_ = 0;
    have_ = source_.read(buffer_.data(), buffer_.size());
    return !source_.failed() && have_ > 0;
  }
  bool read_failed() const { return source_.failed(); }
  // The bytes of the buffer not yet copied.
  const unsigned char* bytes() { return &buffer_[pos_]; }
  std::size_t left() const { return have_ - pos_; }
  void consume(std::size_t n) {
    pos_ += n;
    done_ += n;
  }
  std::uint64_t done() const { return done_; }    // bytes of the source copied
  std::uint64_t total() const { return total_; }  // the source's size, for the progress

 private:
  Stream& source_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  AlignedBuffer buffer_;
  std::size_t have_ = 0;  // bytes in the buffer
  std::size_t pos_ = 0;   // next byte not yet copied
};

enum class PartEnd {
  kFull,         // the part holds its size and the source has more
  kSourceEnded,  // the source ended in this part
  kWriteFailed,  // not every byte could be written
  kReadFailed,   // the source could not be read
};

// Copies the source's next bytes into `part` until it holds `part_size`
// bytes and the source has more, or the source ends. Each byte goes into the
// read sum and, once written, into the written sum; when `carried`, the
// part's first byte is the carried byte and in neither.
PartEnd fill_part(SourceBlocks& source, Stream& part, std::uint32_t part_size, bool carried,
                  SplitSums& sums, OperationReport& report) {
  std::uint32_t held = 0;
  while (source.fill()) {
    if (held >= part_size) return PartEnd::kFull;
    const std::size_t n = std::min<std::size_t>(source.left(), part_size - held);
    const std::size_t first = carried ? 1 : 0;
    const std::uint32_t sum = byte_sum(source.bytes() + first, n - first);
    sums.read += sum;
    if (part.write(source.bytes(), n) != n) return PartEnd::kWriteFailed;
    sums.written += sum;
    carried = false;
    source.consume(n);
    held += static_cast<std::uint32_t>(n);
    report.bytes_done(source.done(), source.total());
  }
  return source.read_failed() ? PartEnd::kReadFailed : PartEnd::kSourceEnded;
}

}  // namespace

std::uint32_t byte_sum(const unsigned char* bytes, std::size_t n) {
  std::size_t i = 0;
  std::uint64_t total = 0;
#if defined(ZOLT_SUM_SSE2)
  i = n - n % kLane;
  total = sse2_sum(bytes, i);
#endif
  for (; i < n; ++i) total += bytes[i];
  return static_cast<std::uint32_t>(total);
}

SplitCopy copy_parts(Stream& source, const char* source_name, const char* base,
                     std::uint32_t part_size, OperationReport& report) {
  SourceBlocks blocks(source);
  SplitCopy copy;
  // Every part after the first begins with the carried byte.
  for (bool carried = false;; carried = true) {
    report.part_begun(copy.last_part, expected_last_part(blocks.total(), part_size),
                      part_line(copy.last_part));
    PartFile part = create_part(base, copy.last_part);
    if (!part.stream) {
      copy.failure = creation_failure(part.name, part.stream.error());
      return copy;
    }
    const PartEnd end = fill_part(blocks, part.stream, part_size, carried, copy.sums, report);
    const bool closed = part.stream.close();
    if (end == PartEnd::kReadFailed) {
      copy.failure = read_failure(source_name);
      copy.failure->error = source.error();
      return copy;
    }
    if (end == PartEnd::kWriteFailed || !closed) {
      copy.failure = creation_failure(part.name, part.stream.error());
      return copy;
    }
    if (end == PartEnd::kSourceEnded) return copy;
    if (copy.last_part == kLastPartNumber) {
      copy.last_part = kLastPartNumber + 1;
      return copy;
    }
    ++copy.last_part;
  }
}

}  // namespace zolt
