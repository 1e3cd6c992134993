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
#include "ui/state.h"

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

// The copy's state between blocks.
class PartCopier {
 public:
  PartCopier(const char* source, OperationReport& report)
      : source_(source), report_(report), total_(sortie.size().value_or(0)) {}
  SplitSums run();

 private:
  bool fill_buffer();
  bool write_part_bytes(const unsigned char* bytes, std::size_t n);
  bool open_part();
  bool start_next_part();
  bool close_part();
  bool part_failed();

  const char* source_;
  OperationReport& report_;
  std::uint64_t total_;     // the source's size, for the progress
  std::uint64_t done_ = 0;  // bytes of the source copied

  AlignedBuffer buffer_;
  std::size_t have_ = 0;  // bytes in the buffer
  std::size_t pos_ = 0;   // next byte not yet copied
  bool carried_ = false;  // the next byte is the first of a part after the first
  SplitSums sums_;
};

// Refills the buffer when it is used up. False at the end of the source.
bool PartCopier::fill_buffer() {
  if (pos_ < have_) return true;
  pos_ = 0;
  have_ = sortie.read(buffer_.data(), buffer_.size());
  if (sortie.failed()) {
    sums_.failure = read_failure(source_);
    return false;
  }
  return have_ > 0;
}

// Writes the next n bytes of the part (n >= 1) in one call. Each byte goes
// into crc_ent and, once written, into crc_sort; a carried first byte is in
// neither sum. False (the part failed) when not every byte was written.
bool PartCopier::write_part_bytes(const unsigned char* bytes, std::size_t n) {
  const std::size_t first = carried_ ? 1 : 0;
  const std::uint32_t sum = byte_sum(bytes + first, n - first);
  sums_.crc_ent += sum;
  if (entree.write(bytes, n) != n) return part_failed();
  sums_.crc_sort += sum;
  return true;
}

bool PartCopier::close_part() {
  return entree.close() || part_failed();
}

// A part that could not be written or closed (a full disk): the copy stops
// with the creation failure naming it (unless it stopped already on a read
// error), the part closed.
bool PartCopier::part_failed() {
  entree.close();
  if (!sums_.failure) sums_.failure = creation_failure(file_tmp1);
  return false;
}

// Tells of part `last_part` and creates it; false (with the failure) when it
// cannot be created.
bool PartCopier::open_part() {
  report_.part_begun(sums_.last_part, expected_last_part(total_, taille),
                     part_line(sums_.last_part));
  if (file_open(sums_.last_part, "wb", kCreatePart) != 0) {
    sums_.failure = creation_failure(file_tmp1);
    return false;
  }
  count = 0;
  return true;
}

// Opens the next part; its first byte is the carried byte, written with the
// bytes after it.
bool PartCopier::start_next_part() {
  if (!open_part()) return false;
  carried_ = true;
  return true;
}

SplitSums PartCopier::run() {
  if (!open_part()) return sums_;
  while (fill_buffer()) {
    if (count >= taille) {
      if (!close_part()) return sums_;
      if (sums_.last_part == kLastPartNumber) {
        sums_.last_part = kLastPartNumber + 1;
        return sums_;
      }
      ++sums_.last_part;
      if (!start_next_part()) return sums_;
      continue;
    }
    const std::size_t n = std::min<std::size_t>(have_ - pos_, taille - count);
    if (!write_part_bytes(&buffer_[pos_], n)) return sums_;
    carried_ = false;
    pos_ += n;
    count += static_cast<std::uint32_t>(n);
    done_ += n;
    report_.bytes_done(done_, total_);
  }
  close_part();  // a failure to close is in `failure`
  return sums_;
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

SplitSums copy_parts(const char* source, OperationReport& report) {
  PartCopier copier(source, report);
  return copier.run();
}

}  // namespace zolt
