// Test support: the file faults a test hands to the streams, the split or
// the merge it runs (platform/files/file_faults.h). Each object is the
// test's own; several threads may write through one at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/files/file_faults.h"

namespace zolt::testing {

// Takes up to `n` bytes from `left`, never below 0, whichever threads ask at
// once; returns how many it took.
inline std::size_t take_room(std::atomic<std::uint64_t>& left, std::size_t n) {
  std::uint64_t seen = left.load(std::memory_order_relaxed);
  std::uint64_t taken = 0;
  do {
    taken = seen < n ? seen : n;
  } while (!left.compare_exchange_weak(seen, seen - taken, std::memory_order_relaxed));
  return static_cast<std::size_t>(taken);
}

// A disk that is full once `room` more bytes are in its files, written or
// copied by the kernel: beyond them writes fail (ENOSPC).
class FullDisk : public FileFaults {
 public:
  explicit FullDisk(std::uint64_t room) : left_(room) {}
  std::size_t write_room(int /*file*/, std::size_t n) override { return take_room(left_, n); }
  std::size_t kernel_copy_room(int /*file*/, std::size_t n) override { return take_room(left_, n); }

 private:
  std::atomic<std::uint64_t> left_;
};

// The kernel's copy refuses, as between two file systems it cannot copy
// between, once it has moved `bytes` more; refuse_after() sets a new budget.
class KernelCopyStops : public FileFaults {
 public:
  explicit KernelCopyStops(std::uint64_t bytes) : left_(bytes) {}
  void refuse_after(std::uint64_t bytes) { left_.store(bytes, std::memory_order_relaxed); }
  std::size_t kernel_copy_room(int /*file*/, std::size_t n) override { return take_room(left_, n); }

 private:
  std::atomic<std::uint64_t> left_;
};

}  // namespace zolt::testing
