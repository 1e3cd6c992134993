#include "engine/recovery_code.h"

#include <isa-l/crc.h>
#include <isa-l/erasure_code.h>

#include <algorithm>
#include <climits>

namespace zolt {

namespace {

// The library expands each coefficient into 32 bytes of lookup tables.
constexpr std::size_t kTableBytesPerCoefficient = 32;

// The library codes at most INT_MAX bytes a call.
constexpr std::size_t kMostCodedAtOnce = std::size_t{1} << 30;

// Applies the expanded rows `tables` (rows x k) to `in`, `length` bytes.
void apply_rows(std::size_t length, int k, std::span<unsigned char* const> in,
                std::span<unsigned char* const> out, const std::vector<unsigned char>& tables) {
  std::vector<unsigned char*> from(in.begin(), in.end());
  std::vector<unsigned char*> to(out.begin(), out.end());
  // The library's signature takes mutable tables; it only reads them.
  auto* expanded = const_cast<unsigned char*>(tables.data());
  for (std::size_t done = 0; done < length;) {
    const std::size_t piece = std::min(length - done, kMostCodedAtOnce);
    ec_encode_data(static_cast<int>(piece), k, static_cast<int>(to.size()), expanded, from.data(),
                   to.data());
    done += piece;
    if (done < length) {
      for (unsigned char*& p : from) p += piece;
      for (unsigned char*& p : to) p += piece;
    }
  }
}

std::vector<unsigned char> expand(int k, int rows, std::vector<unsigned char>& coefficients) {
  std::vector<unsigned char> tables(kTableBytesPerCoefficient * static_cast<std::size_t>(k) *
                                    static_cast<std::size_t>(rows));
  ec_init_tables(k, rows, coefficients.data(), tables.data());
  return tables;
}

}  // namespace

RecoveryCode::RecoveryCode(int data_parts, int recovery_parts)
    : k_(data_parts),
      n_(recovery_parts),
      matrix_(static_cast<std::size_t>(data_parts + recovery_parts) *
              static_cast<std::size_t>(data_parts)) {
  gf_gen_cauchy1_matrix(matrix_.data(), rows(), k_);
  std::vector<unsigned char> recovery_rows(matrix_.begin() + static_cast<std::ptrdiff_t>(k_) * k_,
                                           matrix_.end());
  tables_ = expand(k_, n_, recovery_rows);
}

std::uint8_t RecoveryCode::coefficient(int row, int column) const {
  return matrix_[static_cast<std::size_t>(row) * static_cast<std::size_t>(k_) +
                 static_cast<std::size_t>(column)];
}

void RecoveryCode::encode(std::size_t length, std::span<unsigned char* const> data,
                          std::span<unsigned char* const> recovery) const {
  apply_rows(length, k_, data, recovery, tables_);
}

std::optional<StripeRebuild> StripeRebuild::plan(const RecoveryCode& code,
                                                 std::span<const int> lost) {
  const int k = code.data_parts();
  if (static_cast<int>(lost.size()) > code.recovery_parts()) return std::nullopt;
  StripeRebuild r;
  r.k_ = k;
  r.lost_.assign(lost.begin(), lost.end());
  if (lost.empty()) return r;
  const auto is_lost = [&lost](int row) {
    return std::find(lost.begin(), lost.end(), row) != lost.end();
  };
  // The data parts at hand stand for themselves; each lost one is made up by
  // a recovery part at hand, the lowest first.
  std::vector<int> lost_data;
  std::vector<int> spare;
  for (int row = 0; row < code.rows(); ++row) {
    if (row < k && is_lost(row)) lost_data.push_back(row);
    if (row < k && !is_lost(row)) r.sources_.push_back(row);
    if (row >= k && !is_lost(row) && spare.size() < lost_data.size()) spare.push_back(row);
  }
  if (spare.size() < lost_data.size()) return std::nullopt;
  r.sources_.insert(r.sources_.end(), spare.begin(), spare.end());
  const auto ku = static_cast<std::size_t>(k);
  const std::size_t d = lost_data.size();
  // Where each row stands among the sources (-1: not one).
  std::vector<int> source_at(static_cast<std::size_t>(code.rows()), -1);
  for (std::size_t m = 0; m < r.sources_.size(); ++m) {
    source_at[static_cast<std::size_t>(r.sources_[m])] = static_cast<int>(m);
  }
  // Spare row a minus its known data parts is M x, with M the spare rows'
  // coefficients of the lost data parts: x = M^-1 (spare - known). Only
  // this d x d matrix is inverted, d the lost data parts, never the k x k
  // of the surviving rows. For example, k = 4, n = 2, rows 1 (data part 1)
  // and 5 (recovery part 2) lost: the sources are rows 0, 2, 3 and the spare
  // row 4, d = 1, and row 4 = c40 x0 + c41 x1 + c42 x2 + c43 x3 gives
  // x1 = c41^-1 (row 4 + c40 x0 + c42 x2 + c43 x3) (adding is xor in
  // GF(2^8)): the 1 x 1 matrix [c41] is inverted. Row 5 is then coded again
  // below as c50 x0 + c51 x1 + c52 x2 + c53 x3, with x1 that combination of
  // the sources.
  std::vector<unsigned char> data_from_sources(d * ku, 0);
  if (d > 0) {
    std::vector<unsigned char> m(d * d);
    for (std::size_t a = 0; a < d; ++a) {
      for (std::size_t b = 0; b < d; ++b) m[a * d + b] = code.coefficient(spare[a], lost_data[b]);
    }
    std::vector<unsigned char> inverse(d * d);
    if (gf_invert_matrix(m.data(), inverse.data(), static_cast<int>(d)) != 0) return std::nullopt;
    for (std::size_t i = 0; i < d; ++i) {
      unsigned char* row = data_from_sources.data() + i * ku;
      for (std::size_t a = 0; a < d; ++a) {
        const unsigned char w = inverse[i * d + a];
        row[static_cast<std::size_t>(source_at[static_cast<std::size_t>(spare[a])])] ^= w;
        for (int j = 0; j < k; ++j) {
          const int at = source_at[static_cast<std::size_t>(j)];
          if (at >= 0)
            row[static_cast<std::size_t>(at)] ^= gf_mul(w, code.coefficient(spare[a], j));
        }
      }
    }
  }
  const auto lost_data_index = [&lost_data](int row) {
    return static_cast<std::size_t>(std::find(lost_data.begin(), lost_data.end(), row) -
                                    lost_data.begin());
  };
  // A lost data row is its row above; a lost recovery row is its code over
  // the data, the lost data taken from the rows above.
  std::vector<unsigned char> wanted(lost.size() * ku, 0);
  for (std::size_t i = 0; i < lost.size(); ++i) {
    const int row = lost[i];
    unsigned char* into = wanted.data() + i * ku;
    if (row < k) {
      std::copy_n(data_from_sources.data() + lost_data_index(row) * ku, ku, into);
      continue;
    }
    for (int j = 0; j < k; ++j) {
      const unsigned char c = code.coefficient(row, j);
      const int at = source_at[static_cast<std::size_t>(j)];
      if (at >= 0) {
        into[static_cast<std::size_t>(at)] ^= c;
        continue;
      }
      const unsigned char* x = data_from_sources.data() + lost_data_index(j) * ku;
      for (std::size_t m = 0; m < ku; ++m) into[m] ^= gf_mul(c, x[m]);
    }
  }
  r.tables_ = expand(k, static_cast<int>(lost.size()), wanted);
  return r;
}

void StripeRebuild::rebuild(std::size_t length, std::span<unsigned char* const> in,
                            std::span<unsigned char* const> out) const {
  if (lost_.empty()) return;
  apply_rows(length, k_, in, out, tables_);
}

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
