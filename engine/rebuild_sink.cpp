/*
 * Feeds each taken row's bytes to its hash and then to the output; the hash runs in call order, so
 * a row's blocks must come in ascending offset.
 */
#include "engine/rebuild_sink.h"

#include <algorithm>
#include <cerrno>

namespace zolt {

void RowSink::take(int row, std::uint64_t at, std::uint64_t length, Sha256& hash) {
  const auto index = static_cast<std::size_t>(row);
  // Growing can move the rows, so this must not run alongside blocks(); indices skipped over keep
  // a null hash.
  if (rows_.size() <= index) rows_.resize(index + 1);
  rows_[index] = Row{&hash, at, length};
}

bool RowSink::blocks(int row, std::uint64_t offset, const unsigned char* bytes, std::size_t n) {
  const auto index = static_cast<std::size_t>(row);
  if (index >= rows_.size() || rows_[index].hash == nullptr) return true;
  const Row& taken = rows_[index];
  if (offset >= taken.length) return true;
  // With length 1000, offset 768 and n 512, 232 bytes are kept; the check above stops the
  // subtraction from wrapping.
  const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(n, taken.length - offset));
  if (!taken.hash->update(bytes, kept)) {
    hash_failed_.store(true);
    return false;
  }
  if (output_.write_at(bytes, kept, taken.at + offset) != kept) {
    // A stored 0 would read as success in ok(), hence EIO.
    write_error_.store(output_.error() == 0 ? EIO : output_.error());
    return false;
  }
  done_.fetch_add(kept, std::memory_order_relaxed);
  return true;
}

}  // namespace zolt
