/*
 * Divides a set's stripes among threads within a fixed buffer bound, and reads blocks and CRC
 * tables by the set's layout. share_stripes settles the threads and the size of a group, and
 * run_tasks hands out tasks by number. The table reads go through read_padded with the file's full
 * size as the length, so a recovery part cut short there is a failure and is not filled up with
 * zeros.
 */
#include "engine/recovery_stripes.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "engine/recovery_crc.h"

namespace zolt {

namespace {

constexpr std::size_t kCrcBytes = 4;
// The piece of the table read at once when its CRC is taken.
constexpr std::uint64_t kTablePiece = std::uint64_t{1} << 20;

std::uint32_t little_endian(const std::uint8_t* at) {
  // Each byte is widened before its shift; as a plain int, a high byte shifted by 24 could reach
  // the sign bit.
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

// With blocks of 128 KiB and 12 buffers a stripe takes 1.5 MiB, so 16 fit in 24 MiB; 6 workers
// then take 2 stripes each, and 100 stripes make 50 groups. Both the block size and `buffers` must
// be above zero, as their product is a divisor.
StripeShare share_stripes(const RecoveryLayout& layout, int buffers, int workers) {
  StripeShare share;
  const std::uint64_t stripe_bytes = layout.block_size * static_cast<std::uint64_t>(buffers);
  const std::uint64_t fit = std::max<std::uint64_t>(1, kStripeBufferBytes / stripe_bytes);
  share.threads = static_cast<int>(std::clamp<std::uint64_t>(
      fit, 1, static_cast<std::uint64_t>(std::max(1, workers))));
  share.stripes = static_cast<std::uint32_t>(
      std::max<std::uint64_t>(1, fit / static_cast<std::uint64_t>(share.threads)));
  share.groups = (layout.stripes + share.stripes - 1) / share.stripes;
  // Threads beyond the number of groups would have nothing to take; at least one is kept even for
  // no groups.
  share.threads = static_cast<int>(std::min<std::uint64_t>(
      static_cast<std::uint64_t>(share.threads), std::max<std::uint32_t>(1, share.groups)));
  return share;
}

void run_tasks(int threads, std::uint32_t tasks,
               const std::function<void(std::uint32_t task, int thread)>& task) {
  std::atomic<std::uint32_t> next{0};
  const auto take = [&](int thread) {
    // The atomic step gives each number to one thread, and a thread ends at its first number past
    // the last task. A slow task therefore holds up its own thread alone.
    for (std::uint32_t t = next++; t < tasks; t = next++) task(t, thread);
  };
  if (threads <= 1) {
    take(0);
    return;
  }
  std::vector<std::thread> crew;
  crew.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) crew.emplace_back(take, i);
  for (std::thread& t : crew) t.join();
}

bool read_padded(const Stream& part, std::uint64_t length, std::uint64_t offset, std::uint64_t n,
                 unsigned char* out) {
  // For length 100, offset 90 and n 20, 10 bytes are read and 10 are zeros. An offset at or past
  // the length gives all zeros without touching the file, and the test keeps the unsigned
  // subtraction from wrapping.
  const std::uint64_t own = offset < length ? std::min(n, length - offset) : 0;
  std::memset(out + own, 0, n - own);
  for (std::uint64_t done = 0; done < own;) {
    const std::size_t got = part.read_at(out + done, static_cast<std::size_t>(own - done), offset + done);
    // A short read goes on from where it stopped; one of no bytes ends the loop, which could not
    // advance otherwise.
    if (got == 0) return false;
    done += got;
  }
  return true;
}

std::vector<std::uint8_t> table_bytes(std::span<const std::uint32_t> crcs) {
  std::vector<std::uint8_t> out(crcs.size() * kCrcBytes);
  for (std::size_t i = 0; i < crcs.size(); ++i) {
    for (std::size_t b = 0; b < kCrcBytes; ++b) {
      // Lowest byte first, as little_endian reads it back: 0x01020304 is stored as 04 03 02 01.
      out[i * kCrcBytes + b] = static_cast<std::uint8_t>(crcs[i] >> (8 * b));
    }
  }
  return out;
}

std::optional<std::vector<std::uint32_t>> read_table_rows(const Stream& recovery,
                                                          const RecoveryLayout& layout,
                                                          std::uint32_t first,
                                                          std::uint32_t rows) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(layout.row_size * rows));
  // The rows are not checked against the table's end, so the caller keeps first + rows within the
  // stripes.
  if (!read_padded(recovery, layout.file_size, layout.table_offset + layout.row_size * first,
                   bytes.size(), bytes.data())) {
    return std::nullopt;
  }
  std::vector<std::uint32_t> crcs(bytes.size() / kCrcBytes);
  for (std::size_t i = 0; i < crcs.size(); ++i) crcs[i] = little_endian(&bytes[i * kCrcBytes]);
  return crcs;
}

std::optional<std::uint32_t> table_crc(const Stream& recovery, const RecoveryLayout& layout) {
  std::vector<unsigned char> piece(static_cast<std::size_t>(std::min(kTablePiece,
                                                                     layout.table_size)));
  std::uint32_t crc = 0;
  for (std::uint64_t done = 0; done < layout.table_size;) {
    const std::uint64_t n = std::min<std::uint64_t>(piece.size(), layout.table_size - done);
    if (!read_padded(recovery, layout.file_size, layout.table_offset + done, n, piece.data())) {
      return std::nullopt;
    }
    // The CRC so far is passed back in, so the pieces give the same value as one run over the
    // whole table.
    crc = crc32c(piece.data(), static_cast<std::size_t>(n), crc);
    done += n;
  }
  return crc;
}

bool table_intact(const Stream& recovery, const RecoveryLayout& layout) {
  std::uint8_t stored[kCrcBytes];
  // The stored CRC is read first, so a file that ends before it fails without a pass over the
  // table.
  if (!read_padded(recovery, layout.file_size, layout.table_crc_offset, kCrcBytes, stored)) {
    return false;
  }
  const std::optional<std::uint32_t> crc = table_crc(recovery, layout);
  return crc && *crc == little_endian(stored);
}

}  // namespace zolt
