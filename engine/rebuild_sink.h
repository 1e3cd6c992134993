// Where the rows a rebuild gives go: each row taken, cut to its own length,
// written at its place in an output file and added to its own hash, so that
// the bytes hashed are the bytes written.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/output_writers.h"
#include "engine/recovery_pass.h"
#include "engine/sha256.h"

namespace zolt {

// Rows come from several threads at once, each row from one at a time, as
// the rebuild gives them; rows not taken are passed over.
class RowSink : public RebuildSink {
 public:
  // The rows are written through `output`'s turns.
  explicit RowSink(OutputWriters& output) : output_(output) {}

  // Row `row`'s first `length` bytes go to the output from offset `at` on,
  // each added to `hash`. Told before the rebuild runs.
  void take(int row, std::uint64_t at, std::uint64_t length, Sha256& hash);

  bool blocks(int row, std::uint64_t offset, const unsigned char* bytes, std::size_t n) override;

  bool hash_failed() const { return hash_failed_.load(); }
  // The system's error number of a write that failed (EIO when none was told), else 0.
  int write_error() const { return write_error_.load(); }
  bool ok() const { return !hash_failed() && write_error() == 0; }
  // The bytes written so far, of every row.
  std::uint64_t done() const { return done_.load(std::memory_order_relaxed); }

 private:
  struct Row {
    Sha256* hash = nullptr;  // none: not taken
    std::uint64_t at = 0;
    std::uint64_t length = 0;
  };
  OutputWriters& output_;
  std::vector<Row> rows_;
  std::atomic<std::uint64_t> done_{0};
  std::atomic<bool> hash_failed_{false};
  std::atomic<int> write_error_{0};
};

}  // namespace zolt
