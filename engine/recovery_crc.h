// CRC-32C, the Castagnoli polynomial in its common form (reflected, seed and
// final xor 0xFFFFFFFF): the CRC that guards every block of a recovery set
// and the recovery part's own header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zolt {

// The CRC-32C of `n` bytes continuing one of earlier bytes: `previous` is
// what this function gave for them (0 for none), so the CRC of two pieces in
// turn equals the CRC of both at once. "123456789" gives 0xE3069283.
std::uint32_t crc32c(const void* bytes, std::size_t n, std::uint32_t previous = 0);

// The CRC-32C of two pieces in turn from the CRC of each and the second's
// length, so that pieces taken apart (on several threads) join in order.
std::uint32_t crc32c_combine(std::uint32_t first, std::uint32_t second,
                             std::uint64_t second_length);

}  // namespace zolt
