// The code of a recovery set, on ISA-L: Reed-Solomon over GF(2^8) with a
// Cauchy matrix, and CRC-32C, the CRC that guards every block and header.
//
// Rows 0 to k-1 of the code are the k data parts themselves; recovery row
// i (k <= i < k + n) gives data part j the coefficient 1 / (i xor j).
// Any k of the k + n rows make an invertible matrix, so any n lost blocks of
// a stripe come back from the k others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zolt {

// The most rows the code takes: a set's data parts and recovery parts together.
inline constexpr int kMostSetParts = 255;

class RecoveryCode {
 public:
  // Precondition: 1 <= data_parts, 1 <= recovery_parts, their sum at most
  // kMostSetParts.
  RecoveryCode(int data_parts, int recovery_parts);

  int data_parts() const { return k_; }
  int recovery_parts() const { return n_; }
  int rows() const { return k_ + n_; }
  // The coefficient of data part `column` in row `row` of the matrix.
  std::uint8_t coefficient(int row, int column) const;

  // Codes `length` bytes: recovery[r] (r < n) gets row k + r applied to the
  // k buffers of `data`. The columns are independent, so a stripe can be
  // coded in pieces, and several stripes laid end to end at once.
  void encode(std::size_t length, std::span<unsigned char* const> data,
              std::span<unsigned char* const> recovery) const;

 private:
  int k_;
  int n_;
  std::vector<unsigned char> matrix_;  // rows() x k_, row by row
  std::vector<unsigned char> tables_;  // the library's expanded recovery rows
};

// How to give back the blocks of a stripe that lost the same rows: which k
// rows to read, and what to apply to them.
class StripeRebuild {
 public:
  // `lost`: the rows lost, each once, in any order. nullopt when more than n
  // are lost (or the matrix cannot be inverted, which a Cauchy matrix never
  // gives). With nothing lost there is nothing to apply.
  static std::optional<StripeRebuild> plan(const RecoveryCode& code, std::span<const int> lost);

  // The k rows read, the lowest rows kept, in ascending order.
  const std::vector<int>& sources() const { return sources_; }
  // The rows given back, in the order `lost` named them.
  const std::vector<int>& lost() const { return lost_; }

  // Gives back `length` bytes of every lost row: out[i] for lost()[i], from
  // in[m] for sources()[m].
  void rebuild(std::size_t length, std::span<unsigned char* const> in,
               std::span<unsigned char* const> out) const;

 private:
  int k_ = 0;
  std::vector<int> sources_;
  std::vector<int> lost_;
  std::vector<unsigned char> tables_;
};

// CRC-32C, the Castagnoli polynomial in its common form (reflected, seed and
// final xor 0xFFFFFFFF).
// The CRC-32C of `n` bytes continuing one of earlier bytes: `previous` is
// what this function gave for them (0 for none), so the CRC of two pieces in
// turn equals the CRC of both at once. "123456789" gives 0xE3069283.
std::uint32_t crc32c(const void* bytes, std::size_t n, std::uint32_t previous = 0);

// The CRC-32C of two pieces in turn from the CRC of each and the second's
// length, so that pieces taken apart (on several threads) join in order.
std::uint32_t crc32c_combine(std::uint32_t first, std::uint32_t second,
                             std::uint64_t second_length);

}  // namespace zolt
