// What the recovery encoder and the rebuild share: the stripes each thread
// takes at once within the memory bound, the zero-padded read of a part's
// blocks, and the CRC table's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine/recovery_header.h"
#include "platform/files/stream.h"

namespace zolt {

// The bytes the threads of an encode or a rebuild hold in their buffers at
// most, together, whatever the set (one stripe of 255 blocks of 128 KiB,
// 32 MiB, is the one exception a single thread may take).
inline constexpr std::uint64_t kStripeBufferBytes = std::uint64_t{24} << 20;

// How the stripes are shared out: `threads` threads, each taking `stripes`
// stripes at a time, so that a part is read `stripes` blocks at once.
struct StripeShare {
  int threads = 1;
  std::uint32_t stripes = 1;
  std::uint32_t groups = 1;  // the stripes' count, in groups of `stripes`
};
// For `buffers` buffers a stripe (the parts read and written at once) of the
// set laid out as `layout`, on at most `workers` threads.
StripeShare share_stripes(const RecoveryLayout& layout, int buffers, int workers);

// Runs task(0, thread) to task(tasks - 1, thread) on `threads` threads
// (numbered 0 up, each told its number, so each can own its buffers), which
// take them in turn; joins the threads in the order they were started.
void run_tasks(int threads, std::uint32_t tasks,
               const std::function<void(std::uint32_t task, int thread)>& task);

// Reads `n` bytes at `offset` of a data part whose own bytes are `length`
// long, as coded: the bytes beyond `length` are zeros. False when the file
// cannot be read or holds fewer bytes than asked within `length`.
bool read_padded(const Stream& part, std::uint64_t length, std::uint64_t offset, std::uint64_t n,
                 unsigned char* out);

// Rows of the CRC table, each layout.row_size / 4 CRCs: `rows` rows from
// stripe `first`, as the recovery part holds them, and back.
std::vector<std::uint8_t> table_bytes(std::span<const std::uint32_t> crcs);
std::optional<std::vector<std::uint32_t>> read_table_rows(const Stream& recovery,
                                                          const RecoveryLayout& layout,
                                                          std::uint32_t first,
                                                          std::uint32_t rows);

// The table's own CRC-32C, read through the table in pieces (never the whole
// table at once); nullopt when it cannot be read.
std::optional<std::uint32_t> table_crc(const Stream& recovery, const RecoveryLayout& layout);
// The table of `recovery` is readable and passes the CRC stored after it.
bool table_intact(const Stream& recovery, const RecoveryLayout& layout);

}  // namespace zolt
