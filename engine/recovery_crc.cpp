#include "engine/recovery_crc.h"

#include <isa-l/crc.h>

#include <algorithm>
#include <climits>

namespace zolt {

namespace {

// The polynomial, reflected: bit 31 is x^0.
constexpr std::uint32_t kReflected = 0x82F63B78;
constexpr std::uint32_t kOne = 0x80000000;  // x^0

// a times b modulo the polynomial.
std::uint32_t times_mod(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t m = kOne; m != 0; m >>= 1) {
    if ((a & m) != 0) product ^= b;
    b = (b & 1) != 0 ? (b >> 1) ^ kReflected : b >> 1;
  }
  return product;
}

// x to the power 8 n, modulo the polynomial, by squaring.
std::uint32_t power_of_bytes(std::uint64_t n) {
  std::uint32_t result = kOne;
  std::uint32_t square = kOne >> 8;  // x^8: one byte
  for (; n != 0; n >>= 1) {
    if ((n & 1) != 0) result = times_mod(result, square);
    square = times_mod(square, square);
  }
  return result;
}

}  // namespace

std::uint32_t crc32c_combine(std::uint32_t first, std::uint32_t second,
                             std::uint64_t second_length) {
  return times_mod(power_of_bytes(second_length), first) ^ second;
}

// The library's function neither inverts its seed nor its result: the
// common form is the inverse of its run from the inverted CRC so far. It
// takes its length as an int, so long runs go in pieces.
std::uint32_t crc32c(const void* bytes, std::size_t n, std::uint32_t previous) {
  constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;
  static_assert(kMostAtOnce <= INT_MAX);
  // The library's signature takes a mutable pointer; it only reads.
  auto* at = static_cast<unsigned char*>(const_cast<void*>(bytes));
  unsigned int state = ~previous;
  while (n > 0) {
    const std::size_t piece = std::min(n, kMostAtOnce);
    state = crc32_iscsi(at, static_cast<int>(piece), state);
    at += piece;
    n -= piece;
  }
  return ~state;
}

}  // namespace zolt
