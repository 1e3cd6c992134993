#include "engine/recovery_code.h"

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
  std::vector<unsigned char> recovery_rows(
      matrix_.begin() + static_cast<std::ptrdiff_t>(k_) * k_, matrix_.end());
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
  for (int row = 0; row < code.rows() && static_cast<int>(r.sources_.size()) < k; ++row) {
    if (std::find(lost.begin(), lost.end(), row) == lost.end()) r.sources_.push_back(row);
  }
  const auto ku = static_cast<std::size_t>(k);
  // The rows read, as a k x k matrix, inverted: it gives the data from them.
  std::vector<unsigned char> read_rows(ku * ku);
  for (std::size_t m = 0; m < ku; ++m) {
    for (std::size_t j = 0; j < ku; ++j) {
      read_rows[m * ku + j] = code.coefficient(r.sources_[m], static_cast<int>(j));
    }
  }
  std::vector<unsigned char> inverse(ku * ku);
  if (gf_invert_matrix(read_rows.data(), inverse.data(), k) != 0) return std::nullopt;
  // A lost data row is its row of the inverse; a lost recovery row is its
  // row of the code applied to the inverse.
  std::vector<unsigned char> wanted(lost.size() * ku);
  for (std::size_t i = 0; i < lost.size(); ++i) {
    const int row = lost[i];
    unsigned char* into = wanted.data() + i * ku;
    if (row < k) {
      std::copy_n(inverse.data() + static_cast<std::size_t>(row) * ku, ku, into);
      continue;
    }
    for (std::size_t m = 0; m < ku; ++m) {
      unsigned char sum = 0;
      for (std::size_t j = 0; j < ku; ++j) {
        sum ^= gf_mul(code.coefficient(row, static_cast<int>(j)), inverse[j * ku + m]);
      }
      into[m] = sum;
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

}  // namespace zolt
