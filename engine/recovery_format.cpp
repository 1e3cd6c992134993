/*
 * Encodes, checks and locates the pieces of a recovery part: fixed header, CRC table, the table's
 * own CRC and coded bytes. The offsets at the top are shared by the header's writer and parser, so
 * a field moved there moves for both. A parsed header feeds layout_of, and the table readers then
 * take their offsets from that layout. File reads of the table go through read_padded, which turns
 * a short or failed read into a false result. No state is kept between calls.
 */
#include "engine/recovery_format.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/recovery_code.h"
#include "engine/set_layout.h"

namespace zolt {

namespace {

constexpr std::uint32_t kLeastBlock = std::uint32_t{64} << 10;
// The table's share of a stripe stays under 1 / kTableShare.
constexpr std::uint64_t kTableShare = 100;
constexpr std::uint64_t kCrcBytes = 4;
// The piece of the table read at once when its CRC is taken.
constexpr std::uint64_t kTablePiece = std::uint64_t{1} << 20;
constexpr std::size_t kSumBytes = 32;

// Offsets of the fixed part's fields.
constexpr std::size_t kVersionAt = 8;
constexpr std::size_t kFixedSizeAt = 12;
constexpr std::size_t kPartSizeAt = 16;
constexpr std::size_t kSourceSizeAt = 24;
constexpr std::size_t kBlockSizeAt = 32;
constexpr std::size_t kStripesAt = 36;
constexpr std::size_t kDataPartsAt = 40;
constexpr std::size_t kRecoveryPartsAt = 41;
constexpr std::size_t kIndexAt = 42;
constexpr std::size_t kZeroAt = 43;
constexpr std::size_t kIdentityAt = 44;
constexpr std::size_t kSumsAt = 76;
// Pads the 21 control bytes to 24, which puts the header's CRC at a multiple of four.
constexpr std::size_t kTrailingZeros = 3;

// These three offsets follow the part count, since one digest is stored per data part. With 3 data
// parts the control bytes start at 76 + 96 = 172, the CRC at 196, and the fixed part is 200 bytes
// long.
std::size_t control_at(int data_parts) {
  return kSumsAt + kSumBytes * static_cast<std::size_t>(data_parts);
}
std::size_t header_crc_at(int data_parts) {
  return control_at(data_parts) + kControlFileSize + kTrailingZeros;
}
std::size_t fixed_size(int data_parts) {
  return header_crc_at(data_parts) + kCrcBytes;
}

// Stores the low `bytes` bytes, lowest first; higher bits are dropped silently, so the value must
// fit its field. The vector must already be long enough.
void put(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) {
    out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

std::uint64_t get(std::span<const std::uint8_t> in, std::size_t at, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    // Widened before the shift, because shifting a promoted int by 32 or more is undefined.
    value |= static_cast<std::uint64_t>(in[at + i]) << (8 * i);
  }
  return value;
}

std::uint32_t little_endian(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Rounds up, so a short tail gets its own stripe: 200000 bytes in blocks of 65536 make 4 stripes,
// the last of 3392 bytes. The block size must not be zero.
std::uint64_t stripes_of(std::uint64_t part_size, std::uint64_t block_size) {
  return (part_size + block_size - 1) / block_size;
}

// The numbers agree with one another and with a split's own rules.
bool fields_agree(const RecoveryHeader& h, std::uint64_t stripes) {
  // This bound makes the narrowing to 32 bits in the next statement lossless.
  if (h.part_size < 1 || h.part_size > std::numeric_limits<std::uint32_t>::max()) return false;
  const SplitPlan plan = plan_split(h.source_size, static_cast<std::uint32_t>(h.part_size));
  if (plan.parts != h.data_parts || plan.last_part != h.data_parts - 1) return false;
  // Must precede the stripe count: the computed block size is at least 64 KiB, so equality also
  // rules out a division by zero.
  if (h.block_size != recovery_block_size(h.data_parts, h.recovery_parts)) return false;
  if (stripes != stripes_of(h.part_size, h.block_size)) return false;
  // The control file's last byte holds the number of the last data part, counted from zero.
  return h.control[kControlFileSize - 1] == static_cast<std::uint8_t>(h.data_parts - 1);
}

bool counts_fit(int data_parts, int recovery_parts, int index) {
  return data_parts >= 1 && data_parts <= kMostDataParts && recovery_parts >= 1 &&
         recovery_parts <= kMostRecoveryParts && data_parts + recovery_parts <= kMostSetParts &&
         index >= 1 && index <= recovery_parts;
}

}  // namespace

std::uint32_t recovery_block_size(int data_parts, int recovery_parts) {
  const auto table_row = kCrcBytes * static_cast<std::uint64_t>(data_parts + recovery_parts);
  // Doubles until the row's share is strictly below the limit. 163 parts give 652 * 100 = 65200,
  // under 65536, so 64 KiB stays; 164 parts give 65600, so the block becomes 128 KiB.
  std::uint32_t block = kLeastBlock;
  while (table_row * kTableShare >= block) block *= 2;
  return block;
}

std::uint64_t RecoveryLayout::block_length(std::uint32_t stripe) const {
  // The stripe must be below the layout's stripe count, or the unsigned subtraction wraps and a
  // full block is returned.
  return std::min(block_size, part_size - std::uint64_t{stripe} * block_size);
}

// Each offset builds on the one before, so the order of the assignments matters. For 3 data parts,
// 2 recovery parts and a part size of 200000, a row is 20 bytes and the table 80; its CRC lies at
// 280, the coded bytes at 284, and the file is 200284 bytes long.
RecoveryLayout layout_of(const RecoveryHeader& header) {
  RecoveryLayout l;
  l.fixed_size = fixed_size(header.data_parts);
  l.block_size = header.block_size;
  l.part_size = header.part_size;
  l.stripes = static_cast<std::uint32_t>(stripes_of(header.part_size, header.block_size));
  l.row_size = kCrcBytes * static_cast<std::uint64_t>(header.data_parts + header.recovery_parts);
  l.table_offset = l.fixed_size;
  l.table_size = l.row_size * l.stripes;
  l.table_crc_offset = l.table_offset + l.table_size;
  l.data_offset = l.table_crc_offset + kCrcBytes;
  l.file_size = l.data_offset + header.part_size;
  return l;
}

std::vector<std::uint8_t> header_bytes(const RecoveryHeader& h) {
  const std::size_t size = fixed_size(h.data_parts);
  // Zero-filled, so the reserved byte and the trailing zeros need no writes of their own.
  std::vector<std::uint8_t> out(size, 0);
  std::copy(kRecoveryMagic.begin(), kRecoveryMagic.end(), out.begin());
  put(out, kVersionAt, kRecoveryVersion, 4);
  put(out, kFixedSizeAt, size, 4);
  put(out, kPartSizeAt, h.part_size, 8);
  put(out, kSourceSizeAt, h.source_size, 8);
  put(out, kBlockSizeAt, h.block_size, 4);
  put(out, kStripesAt, stripes_of(h.part_size, h.block_size), 4);
  put(out, kDataPartsAt, static_cast<std::uint64_t>(h.data_parts), 1);
  put(out, kRecoveryPartsAt, static_cast<std::uint64_t>(h.recovery_parts), 1);
  put(out, kIndexAt, static_cast<std::uint64_t>(h.index), 1);
  std::copy(h.identity.begin(), h.identity.end(), out.begin() + kIdentityAt);
  // There must be exactly one digest per data part: more would run into the control bytes, fewer
  // would leave zeros.
  for (std::size_t i = 0; i < h.part_sums.size(); ++i) {
    std::copy(h.part_sums[i].begin(), h.part_sums[i].end(),
              out.begin() + static_cast<std::ptrdiff_t>(kSumsAt + kSumBytes * i));
  }
  std::copy(h.control.begin(), h.control.end(),
            out.begin() + static_cast<std::ptrdiff_t>(control_at(h.data_parts)));
  const std::size_t crc_at = header_crc_at(h.data_parts);
  // Comes last, because it covers all the bytes before it.
  put(out, crc_at, crc32c(out.data(), crc_at), 4);
  return out;
}

ParsedHeader parse_recovery_header(std::span<const std::uint8_t> bytes) {
  ParsedHeader parsed;
  if (bytes.size() < kRecoveryMagic.size() ||
      !std::equal(kRecoveryMagic.begin(), kRecoveryMagic.end(), bytes.begin())) {
    parsed.read = HeaderRead::kForeign;
    return parsed;
  }
  // From here on, each early return reports damage with an empty header; the fields gather in a
  // local that is moved out only at the end.
  parsed.read = HeaderRead::kDamaged;
  if (bytes.size() < kSumsAt) return parsed;
  RecoveryHeader h;
  h.data_parts = static_cast<int>(get(bytes, kDataPartsAt, 1));
  h.recovery_parts = static_cast<int>(get(bytes, kRecoveryPartsAt, 1));
  h.index = static_cast<int>(get(bytes, kIndexAt, 1));
  if (get(bytes, kVersionAt, 4) != kRecoveryVersion) return parsed;
  // The counts must be in range before the data part count is used to work out where the CRC lies.
  if (!counts_fit(h.data_parts, h.recovery_parts, h.index)) return parsed;
  const std::size_t size = fixed_size(h.data_parts);
  // Ensures that the CRC and the fields before it are within `bytes`, since `get` checks no
  // bounds.
  if (get(bytes, kFixedSizeAt, 4) != size || bytes.size() < size) return parsed;
  const std::size_t crc_at = header_crc_at(h.data_parts);
  if (crc32c(bytes.data(), crc_at) != get(bytes, crc_at, 4)) return parsed;
  if (get(bytes, kZeroAt, 1) != 0) return parsed;
  for (std::size_t i = crc_at - kTrailingZeros; i < crc_at; ++i) {
    if (bytes[i] != 0) return parsed;
  }
  h.part_size = get(bytes, kPartSizeAt, 8);
  h.source_size = get(bytes, kSourceSizeAt, 8);
  h.block_size = static_cast<std::uint32_t>(get(bytes, kBlockSizeAt, 4));
  std::copy_n(bytes.begin() + kIdentityAt, kSumBytes, h.identity.begin());
  h.part_sums.resize(static_cast<std::size_t>(h.data_parts));
  for (std::size_t i = 0; i < h.part_sums.size(); ++i) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(kSumsAt + kSumBytes * i), kSumBytes,
                h.part_sums[i].begin());
  }
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(control_at(h.data_parts)),
              kControlFileSize, h.control.begin());
  if (!fields_agree(h, get(bytes, kStripesAt, 4))) return parsed;
  parsed.read = HeaderRead::kOk;
  parsed.header = std::move(h);
  return parsed;
}

ParsedHeader read_recovery_header(const Stream& file) {
  std::vector<std::uint8_t> bytes(kMostHeaderBytes);
  const std::size_t got = file.read_at(bytes.data(), bytes.size(), 0);
  // A default ParsedHeader already reads as damaged.
  if (file.failed()) return {};
  // Cut to what was read, so the buffer's unused zeros are not taken for file content.
  bytes.resize(got);
  return parse_recovery_header(bytes);
}

bool read_padded(const Stream& part, std::uint64_t length, std::uint64_t offset, std::uint64_t n,
                 unsigned char* out) {
  // Tests the offset first, as the subtraction would wrap past the end. With a length of 100, an
  // offset of 80 and n of 50, 20 bytes are read and 30 are zeros.
  const std::uint64_t own = offset < length ? std::min(n, length - offset) : 0;
  std::memset(out + own, 0, n - own);
  for (std::uint64_t done = 0; done < own;) {
    const std::size_t got = part.read_at(out + done, static_cast<std::size_t>(own - done), offset + done);
    // No progress before the part's own bytes are complete is a failure; without this the loop
    // would not end.
    if (got == 0) return false;
    done += got;
  }
  return true;
}

std::vector<std::uint8_t> table_bytes(std::span<const std::uint32_t> crcs) {
  std::vector<std::uint8_t> out(crcs.size() * kCrcBytes);
  for (std::size_t i = 0; i < crcs.size(); ++i) {
    for (std::size_t b = 0; b < kCrcBytes; ++b) {
      out[i * kCrcBytes + b] = static_cast<std::uint8_t>(crcs[i] >> (8 * b));
    }
  }
  return out;
}

// The result is flat: the CRC of part p in the s-th row read is at s * (k + n) + p. The rows asked
// for must lie within the table, as the range is not checked here.
std::optional<std::vector<std::uint32_t>> read_table_rows(const Stream& recovery,
                                                          const RecoveryLayout& layout,
                                                          std::uint32_t first, std::uint32_t rows) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(layout.row_size * rows));
  if (!read_padded(recovery, layout.file_size, layout.table_offset + layout.row_size * first,
                   bytes.size(), bytes.data())) {
    return std::nullopt;
  }
  std::vector<std::uint32_t> crcs(bytes.size() / kCrcBytes);
  for (std::size_t i = 0; i < crcs.size(); ++i) crcs[i] = little_endian(&bytes[i * kCrcBytes]);
  return crcs;
}

std::optional<std::uint32_t> table_crc(const Stream& recovery, const RecoveryLayout& layout) {
  std::vector<unsigned char> piece(
      static_cast<std::size_t>(std::min(kTablePiece, layout.table_size)));
  std::uint32_t crc = 0;
  for (std::uint64_t done = 0; done < layout.table_size;) {
    const std::uint64_t n = std::min<std::uint64_t>(piece.size(), layout.table_size - done);
    if (!read_padded(recovery, layout.file_size, layout.table_offset + done, n, piece.data())) {
      return std::nullopt;
    }
    // Carries the running CRC into the next piece, so the result equals one CRC over the whole
    // table.
    crc = crc32c(piece.data(), static_cast<std::size_t>(n), crc);
    done += n;
  }
  return crc;
}

// False covers both a failed read and a mismatch; a caller cannot tell them apart.
bool table_intact(const Stream& recovery, const RecoveryLayout& layout) {
  std::uint8_t stored[kCrcBytes];
  if (!read_padded(recovery, layout.file_size, layout.table_crc_offset, kCrcBytes, stored)) {
    return false;
  }
  const std::optional<std::uint32_t> crc = table_crc(recovery, layout);
  return crc && *crc == little_endian(stored);
}

}  // namespace zolt
