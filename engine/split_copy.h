// The copying step of the split: the source cut into part files in blocks,
// with the two running sums of the byte-at-a-time copy it replaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/outcome.h"
#include "engine/sha256.h"
#include "engine/sum_file.h"
#include "platform/files/file_faults.h"
#include "platform/files/stream.h"

namespace zolt {

// Size of each copying thread's buffer; memory does not grow with the file or
// the split size. Measured on tmpfs and ext4, 1 GiB in 100 MB parts, on one
// thread and on the threads chosen: 128 KiB, 256 KiB and 1 MiB copy alike
// (within 3 %), so the buffer is small enough for a thread on every
// processor to stay well within the memory a split may take (11 threads:
// 5.8 MiB resident against 14 MiB with 1 MiB buffers).
inline constexpr std::size_t kCopyBlock = std::size_t{256} * 1024;

// The two running sums of a split, wrapping modulo 2^32; the first byte of
// each part after the first (the carried byte) is in neither.
struct SplitSums {
  std::uint32_t read = 0;     // of the bytes taken from the source
  std::uint32_t written = 0;  // of the bytes written to the parts
};

// How the copy shares its work; the defaults let it choose.
struct SplitTuning {
  // 0: chosen from the machine (see choose_workers); otherwise that many
  // threads copy, at most one a part and one a processor allowed.
  int workers = 0;
  // Tests: the faults the control file's and the parts' writes meet, each
  // part's told by its number (platform/files/file_faults.h).
  FileFaults* faults = nullptr;
  // Each part's SHA-256 taken as it is written, for the sum file; false:
  // none taken (the split writes no sum file).
  bool sums = true;
  // Recovery parts written once the parts are (0: none; with sums only).
  int recovery = 0;
  // A control file of the base that names another file stops the split
  // before anything is written, unless this is set: the split then goes
  // over that file's set.
  bool replace = false;
};

// What the copy ends with.
struct SplitCopy {
  std::uint8_t last_part = 0;  // number of the last part; 251 when parts ran out
  SplitSums sums;
  // With sums, when every part is whole: each part's name as the folder
  // spells it and its SHA-256, by number.
  std::vector<SumLine> part_sums;
  // The copy stopped: a part not created, written or closed, a read error.
  std::optional<Failure> failure;
};

// Sum of n bytes, wrapping modulo 2^32.
std::uint32_t byte_sum(const unsigned char* bytes, std::size_t n);

// Copies the first `total` bytes of `source` (the size it had when it was
// opened, on the file named `source_name`) into parts 0, 1, ... of `base` of
// `part_size` bytes each, telling `report` of each part (in number order) and
// of the bytes done. Gives the same parts and sums as reading and writing one
// byte at a time: the first byte of each part after the first (the carried
// byte) is in neither sum. Ends after the part in which those bytes end, or
// after part 250 with bytes left (last_part 251). Bytes the source gained
// since it was opened are in no part.
//
// The parts are copied on several threads at once when that helps (see
// choose_workers), each reading its own slice of the source; the parts are
// still created one after the other, on this thread, as is every call of
// `report`. A part that cannot be created, a write or close of a part that
// fails, or a read error (the source is shorter than `total` too) stops the
// copy with `failure` set, for the lowest part that failed: the parts below
// it are whole, the parts above it that this copy created are removed again,
// and every part is closed by then. Precondition: 3 <= part_size.
SplitCopy copy_parts(const Stream& source, std::uint64_t total, const char* source_name,
                     const char* base, std::uint32_t part_size, OperationReport& report,
                     const SplitTuning& tuning = {});

}  // namespace zolt
