// The proof of a set's parts: threads that each take a part, read it in
// blocks, hash each block and, for a merge, write it at its place in the
// output, then compare the part's sum with its line of the sum file. The
// bytes proven are the bytes written; reading the parts in parallel also
// brings cold ones in from the disk sooner than one reader would. And the
// SHA-256 of whole files, hashed on the crew the same way.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/crew.h"
#include "engine/outcome.h"
#include "engine/output_writers.h"
#include "engine/sha256.h"
#include "engine/sum_file.h"
#include "platform/files/stream.h"

namespace zolt {

// The size of each thread's read buffer.
inline constexpr std::size_t kProofBlock = std::size_t{512} * 1024;

enum class ProofState : std::uint8_t {
  kLeft,       // not proven here (another thread's, or the proof stopped first)
  kProven,     // its bytes have the sum its line gives
  kChanged,    // they do not
  kUnread,     // a read failed (error tells why)
  kUnwritten,  // a write of the output failed (error tells why)
};

struct PartProof {
  ProofState state = ProofState::kLeft;
  int error = 0;
  std::optional<Digest> digest;  // read whole (proven or changed): the SHA-256 of its bytes
};

// One part: its stream (null: not the crew's), its size as checked, the sum
// it must have, and where its bytes go in the output.
struct ProofTask {
  const Stream* stream = nullptr;
  std::uint64_t size = 0;
  Digest expected{};
  std::uint64_t offset = 0;
  // Set (a check whose set has a recovery table to judge blocks by): the
  // CRC-32C of each block of the row the file holds, from the same read.
  // The row starts at `row_from` of the file and is `row_length` long, in
  // blocks of `block` bytes (the last shorter); the file gives its first
  // `row_own` bytes, the rest are zeros, as the rebuild pads them. Left
  // empty when the part could not be read through.
  std::vector<std::uint32_t>* block_crcs = nullptr;
  std::uint64_t row_from = 0;
  std::uint64_t row_length = 0;
  std::uint64_t row_own = 0;
  std::uint64_t block = 0;
};

// A buffer and a hash context, had before the thread that uses them starts.
struct ProofHand {
  std::unique_ptr<char[]> buffer;
  Sha256 hash;
  static std::optional<ProofHand> make();
};

// The proving threads of one merge or check, on the crew. A thread whose
// hand cannot be had, or that cannot start, is one thread fewer; they take
// the parts in part order, and are joined, in the order started, by
// finish() or the destructor. With none started, the caller proves the
// parts itself (prove_here).
class ProofCrew {
 public:
  // With `output`, each part is also written there at its offset. With
  // `stop_at_fault`, the threads stop once a part is known not proven (a
  // merge needs no more); else every part is proven (a check).
  ProofCrew(std::vector<ProofTask> tasks, int threads, OutputWriters* output, bool stop_at_fault);
  ~ProofCrew();
  ProofCrew(const ProofCrew&) = delete;
  ProofCrew& operator=(const ProofCrew&) = delete;

  int threads() const { return crew_.count(); }
  bool fault_found() const { return fault_.load(std::memory_order_relaxed); }
  // The bytes proven (and written) so far, by every thread.
  std::uint64_t bytes_done() const { return done_.load(std::memory_order_relaxed); }
  // Part `n` is proven here or given up.
  bool ended(std::size_t n) const { return ended_[n].load(std::memory_order_acquire); }
  // Waits until a part ends or `wait` has passed.
  void wait_a_while(std::chrono::milliseconds wait);
  // Proves `task` (part `n`) on the calling thread with its own `hand`,
  // counted with the crew's bytes, stopped with it.
  PartProof prove_here(ProofHand& hand, const ProofTask& task, std::size_t n);
  // Joins the threads; the proof of each part, in part order.
  std::vector<PartProof> finish();

 private:
  void work(ProofHand& hand);
  PartProof prove(ProofHand& hand, const ProofTask& task);
  void end(std::size_t n, PartProof proof);

  std::vector<ProofTask> tasks_;
  std::vector<PartProof> proofs_;
  std::unique_ptr<std::atomic<bool>[]> ended_;
  std::vector<ProofHand> hands_;
  OutputWriters* output_ = nullptr;
  bool stop_at_fault_ = true;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::uint64_t> done_{0};
  std::atomic<bool> fault_{false};
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable part_ended_;
  struct Run {
    ProofCrew* proof;
    void operator()(int i) const { proof->work(proof->hands_[static_cast<std::size_t>(i)]); }
  } run_{this};
  Crew crew_;  // last: joined before the rest goes
};

// The bytes of the tasks that have a stream.
std::uint64_t bytes_to_prove(const std::vector<ProofTask>& tasks);
// Tells the parts begun, in part order, up to the first that has not
// ended, and the bytes hashed, until every part has ended (at once when no
// thread started). The first part is told begun before the crew starts;
// a number above `last` is not told.
void follow_proof(ProofCrew& crew, const std::vector<ProofTask>& tasks, int last,
                  OperationReport& report);

// Every task proven: by a crew of `threads` (thread_count's rule), and on
// the calling thread what it left (all of them when no thread started), the
// progress told to `report` where given (`last`: the last part counted).
// nullopt: memory ran out, for a hand or in a hash, so no verdict can be
// given.
std::optional<std::vector<PartProof>> prove_all(const std::vector<ProofTask>& tasks, int threads,
                                                OperationReport* report, int last);

// The SHA-256 of each of `files` (names) whole: the files opened here, on
// the calling thread, which alone looks names up, and hashed on `threads`
// threads of the crew (0: as many as it gives; on this thread when none
// starts); nullopt for a file that cannot be opened or read. `no_memory`:
// descriptors, a buffer or a hash could not be had, so nothing is known of
// the files. With a report, the files are told begun in turn as parts 0 on
// (`last` told as the last expected) and the bytes hashed as they go, from
// none before anything is read.
// With `rows`, the CRC-32C of each block of the row each file holds is
// taken from the same read (as a ProofTask's block_crcs; a row of block 0
// takes none), and given in `block_crcs`, one a file.
struct FileDigests {
  std::vector<std::optional<Digest>> digests;
  std::vector<std::vector<std::uint32_t>> block_crcs;
  bool no_memory = false;
};
// Where a file's row lies in it, as a ProofTask's row fields tell.
struct BlockRow {
  std::uint64_t from = 0;
  std::uint64_t length = 0;
  std::uint64_t own = 0;
  std::uint64_t block = 0;
};
FileDigests digests_of(const std::vector<std::string>& files, int threads,
                       OperationReport* report = nullptr, int last = 0,
                       const std::vector<BlockRow>* rows = nullptr);

// The first data part of the set of `base` whose file is missing or whose
// SHA-256 differs from its line of `sums` (nullopt: every one is whole), or
// the memory stop (descriptors or memory ran out: nothing is known). The
// parts are hashed on `workers` threads, their progress told to `report`
// as digests_of tells it.
struct PartsProven {
  std::optional<int> first_unproven;
  bool no_memory = false;
};
PartsProven first_part_unproven(const char* base, const SumSet& sums, int workers,
                                OperationReport* report = nullptr, int last = 0);

}  // namespace zolt
