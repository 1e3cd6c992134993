// The proof of a merge's parts: threads that read each part and hash it
// ahead of the join, which stays a kernel copy, and compare it with its line
// of the sum file. Reading ahead also brings a cold part into the cache
// before the join copies it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "engine/sha256.h"
#include "platform/files/stream.h"

namespace zolt {

// The most threads a merge hashes its parts on.
inline constexpr int kMostProofThreads = 8;
// The most threads any proof takes (a check takes every core, up to this).
inline constexpr int kMostCheckThreads = 64;

enum class ProofState : std::uint8_t {
  kLeft,     // not hashed by the crew: the join proves it itself
  kProven,   // its bytes have the sum its line gives
  kChanged,  // they do not
  kUnread,   // a read failed (error tells why)
};

struct PartProof {
  ProofState state = ProofState::kLeft;
  int error = 0;
};

// One part for the crew: the stream (open for as long as the crew runs; null:
// left to the join), its size as checked, and the sum it must have.
struct ProofTask {
  const Stream* stream = nullptr;
  std::uint64_t size = 0;
  Digest expected{};
};

// The hashing threads of one merge. Each has its buffer and hash context
// from the coordinating thread before it starts; a thread that cannot have
// them, or cannot start, is one thread fewer. They take the parts in part
// order, and are stopped and joined, in the order started, by finish() or
// the destructor.
class ProofCrew {
 public:
  // With `stop_at_fault`, the threads stop once a part is known changed or
  // unread (a merge needs no more); else every part is proven (a check).
  ProofCrew(std::vector<ProofTask> tasks, int threads, bool stop_at_fault = true);
  ~ProofCrew();
  ProofCrew(const ProofCrew&) = delete;
  ProofCrew& operator=(const ProofCrew&) = delete;

  int threads() const { return static_cast<int>(threads_.size()); }
  // A part is known changed or unread: the join need not go on.
  bool fault_found() const { return fault_.load(std::memory_order_relaxed); }
  // Waits for every part handed out (after a fault, for those begun); the
  // proof of each part, in part order.
  std::vector<PartProof> finish();

 private:
  struct Hand {
    std::unique_ptr<char[]> buffer;
    Sha256 hash;
  };
  void work(Hand& hand);
  PartProof prove(Hand& hand, const ProofTask& task) const;
  void stop_and_join();

  std::vector<ProofTask> tasks_;
  std::vector<PartProof> proofs_;
  std::vector<Hand> hands_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> fault_{false};
  std::atomic<bool> stop_{false};
  bool stop_at_fault_ = true;
};

// The size of each thread's read buffer.
inline constexpr std::size_t kProofBlock = std::size_t{256} * 1024;

}  // namespace zolt
