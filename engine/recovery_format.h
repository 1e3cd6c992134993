// The recovery part, format version 1: the header that tells what set it
// belongs to and how the set was coded, the table of the CRC-32C of every
// block of every part, and the coded bytes. Every number is little-endian.
//
//   offset      size  field
//   0           8     magic "ZOLTREC" and 0x1A
//   8           4     format version (1)
//   12          4     length F of this fixed part: 104 + 32 k
//   16          8     part size P
//   24          8     source size S
//   32          4     block size B
//   36          4     stripes: P / B rounded up
//   40          1     data parts k
//   41          1     recovery parts n
//   42          1     this part's index r (1 to n): it holds row k + r - 1
//   43          1     zero
//   44          32    set identity: SHA-256 of the data parts' lines of the sum file
//   76          32 k  SHA-256 of data part 0, 1, ... k - 1
//   76 + 32 k   21    the control file's bytes
//   97 + 32 k   3     zero
//   100 + 32 k  4     CRC-32C of bytes 0 to 99 + 32 k
//   F           4 (k + n) per stripe   the CRC table: stripe 0 first; in each
//                     row, the CRC-32C of the block of data part 0 to k - 1,
//                     then of recovery part 1 to n
//   F + T       4     CRC-32C of the table's T bytes
//   F + T + 4   P     the coded bytes: block s of every part at s B
//
// The fixed part is written before the table, so a part whose writing was
// stopped is still known as one (its table fails its CRC).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/set_layout.h"
#include "engine/sha256.h"
#include "platform/files/stream.h"

namespace zolt {

using ControlBytes = std::array<std::uint8_t, kControlFileSize>;

inline constexpr std::array<std::uint8_t, 8> kRecoveryMagic = {'Z', 'O', 'L', 'T',
                                                               'R', 'E', 'C', 0x1A};
inline constexpr std::uint32_t kRecoveryVersion = 1;

// The block size of a set of k data parts and n recovery parts: the smallest
// power of two of at least 64 KiB for which the table's 4 (k + n) bytes a
// stripe stay under 1 % of the stripe's B bytes.
std::uint32_t recovery_block_size(int data_parts, int recovery_parts);

struct RecoveryHeader {
  std::uint64_t part_size = 0;
  std::uint64_t source_size = 0;
  std::uint32_t block_size = 0;
  int data_parts = 0;
  int recovery_parts = 0;
  int index = 0;  // 1 to recovery_parts
  Digest identity{};
  std::vector<Digest> part_sums;  // one a data part
  ControlBytes control{};
};

// Where each piece of a recovery part lies, from its header's numbers.
struct RecoveryLayout {
  std::uint64_t fixed_size = 0;  // F
  std::uint32_t stripes = 0;
  std::uint64_t table_offset = 0;  // F
  std::uint64_t table_size = 0;    // T
  std::uint64_t table_crc_offset = 0;
  std::uint64_t data_offset = 0;  // of the coded bytes
  std::uint64_t file_size = 0;    // of the whole recovery part
  std::uint64_t row_size = 0;     // of one stripe's row of the table
  std::uint64_t block_size = 0;   // B
  std::uint64_t part_size = 0;    // P
  // The length of block `stripe` of every part (the last stripe is short
  // when B does not divide P).
  std::uint64_t block_length(std::uint32_t stripe) const;
};
RecoveryLayout layout_of(const RecoveryHeader& header);

// The length of data part `part`'s own bytes in the set `header` tells (the
// last is short, or empty, and is coded as if padded with zeros to the part
// size).
inline std::uint64_t data_part_length(const RecoveryHeader& header, int part) {
  return data_part_length(part, header.source_size, header.part_size);
}

// The fixed part of the header, its CRC included. Precondition: the header
// is one that parse_recovery_header accepts.
std::vector<std::uint8_t> header_bytes(const RecoveryHeader& header);

enum class HeaderRead {
  kOk,
  kForeign,  // it does not begin with the magic: no recovery part of ours
  kDamaged,  // the magic, but a later version, a field out of place or a CRC that fails
};
// The largest fixed part: what a reader reads before it knows k.
inline constexpr std::size_t kMostHeaderBytes = 104 + std::size_t{32} * kMostDataParts;

struct ParsedHeader {
  HeaderRead read = HeaderRead::kDamaged;
  RecoveryHeader header;  // on kOk
};
// Reads a header from the first bytes of a file (`bytes` may hold more than
// the fixed part, or fewer than kMostHeaderBytes when the file is short).
// Every field is checked against the others: nothing of a damaged header is
// given back.
ParsedHeader parse_recovery_header(std::span<const std::uint8_t> bytes);

// Reads and parses the header at the start of `file`; a read error counts as
// damage.
ParsedHeader read_recovery_header(const Stream& file);

// The table, `row_size` bytes a stripe: row s holds the CRC-32C of block s
// of data part 0 to k - 1, then of recovery part 1 to n. The table's own
// CRC-32C follows it.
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
                                                          std::uint32_t first, std::uint32_t rows);

// The table's own CRC-32C, read through the table in pieces (never the whole
// table at once); nullopt when it cannot be read.
std::optional<std::uint32_t> table_crc(const Stream& recovery, const RecoveryLayout& layout);
// The table of `recovery` is readable and passes the CRC stored after it.
bool table_intact(const Stream& recovery, const RecoveryLayout& layout);

}  // namespace zolt
