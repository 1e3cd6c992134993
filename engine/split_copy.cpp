#include "engine/split_copy.h"

#include <algorithm>
#include <utility>

#if defined(__SSE2__) && defined(__x86_64__)
#define ZOLT_SUM_SSE2 1
#include <emmintrin.h>
#endif

#include "engine/crew.h"
#include "engine/failures.h"
#include "engine/part_files.h"
#include "engine/split_crew.h"
#include "engine/split_slice.h"

namespace zolt {

namespace {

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

SplitCopy copy_parts(const Stream& source, std::uint64_t total, const char* source_name,
                     const char* base, std::uint32_t part_size, OperationReport& report,
                     const SplitTuning& tuning) {
  const SplitJob job{source,
                     total,
                     source_name,
                     base,
                     part_size,
                     plan_split(total, part_size),
                     report,
                     tuning.faults,
                     tuning.sums};
  SplitCopy copy;
  // The one kit every copy needs, before any part is made: without it the
  // split stops with nothing of it begun.
  CopyKit kit = make_copy_kit(job.sums);
  if (!kit.whole(job.sums)) {
    copy.failure = memory_failure();
    return copy;
  }
  PartFile first = begin_part(job, 0);
  if (!first.stream) {
    copy.failure = creation_or_memory_failure(first.name, first.stream.error());
    return copy;
  }
  // The parts' device is part 0's: the choice waits for it, and takes one
  // look at it (a part made afresh has not been looked at).
  const int most = job.plan.parts;
  int workers = 1;
  if (tuning.workers > 0) {
    workers = thread_count(tuning.workers, job.plan.parts);
  } else if (choose_workers(MachineFacts{most}, job.plan.parts, job.total) > 1) {
    // The devices are looked at only where the source is large enough to share.
    workers = choose_workers(machine_facts(source, first.stream), job.plan.parts, job.total);
  }
  if (workers == 1) return copy_on_this_thread(job, std::move(first), kit);
  return copy_with_crew(job, std::move(first), workers, std::move(kit));
}

}  // namespace zolt
