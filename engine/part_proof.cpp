#include "engine/part_proof.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <utility>

#include "engine/fatal.h"
#include "engine/part_files.h"

namespace zolt {

std::optional<ProofHand> ProofHand::make() {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kProofBlock]);
  std::optional<Sha256> hash = Sha256::make();
  if (!buffer || !hash) return std::nullopt;
  return ProofHand{std::move(buffer), std::move(*hash)};
}

ProofCrew::ProofCrew(std::vector<ProofTask> tasks, int threads, const Stream* output,
                     bool stop_at_fault)
    : tasks_(std::move(tasks)),
      proofs_(tasks_.size()),
      ended_(new std::atomic<bool>[tasks_.size()]),
      output_(output),
      stop_at_fault_(stop_at_fault) {
  for (std::size_t n = 0; n < tasks_.size(); ++n) ended_[n].store(false);
  const std::size_t wanted =
      std::min(static_cast<std::size_t>(std::clamp(threads, 0, kMostThreads)), tasks_.size());
  hands_ = states_had<ProofHand>(static_cast<int>(wanted), [] { return ProofHand::make(); });
  crew_.start(static_cast<int>(hands_.size()), run_);
}

ProofCrew::~ProofCrew() {
  stop_.store(true);
  crew_.join();
}

std::vector<PartProof> ProofCrew::finish() {
  crew_.join();
  return proofs_;
}

void ProofCrew::wait_a_while(std::chrono::milliseconds wait) {
  std::unique_lock held(lock_);
  part_ended_.wait_for(held, wait);
}

void ProofCrew::end(std::size_t n, PartProof proof) {
  proofs_[n] = proof;
  if (proof.state != ProofState::kProven) fault_.store(true);
  {
    const std::lock_guard held(lock_);
    ended_[n].store(true, std::memory_order_release);
  }
  part_ended_.notify_all();
}

void ProofCrew::work(ProofHand& hand) {
  for (;;) {
    if (stop_.load(std::memory_order_relaxed) || (stop_at_fault_ && fault_found())) return;
    const std::size_t n = next_.fetch_add(1);
    if (n >= tasks_.size()) return;
    if (tasks_[n].stream == nullptr) continue;
    end(n, prove(hand, tasks_[n]));
  }
}

PartProof ProofCrew::prove_here(ProofHand& hand, const ProofTask& task, std::size_t n) {
  const PartProof proof = prove(hand, task);
  end(n, proof);
  return proof;
}

PartProof ProofCrew::prove(ProofHand& hand, const ProofTask& task) {
  // A part given up leaves the hash fresh for the next.
  const auto give_up = [&hand](ProofState state, int error) {
    (void)hand.hash.finish();
    return PartProof{state, error};
  };
  std::uint64_t at = 0;
  while (at < task.size) {
    if (stop_.load(std::memory_order_relaxed) || (stop_at_fault_ && fault_found())) {
      return give_up(ProofState::kLeft, 0);
    }
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kProofBlock, task.size - at));
    const std::optional<std::size_t> got = task.stream->read_at(hand.buffer.get(), want, at);
    if (!got) return give_up(ProofState::kUnread, errno);
    if (*got == 0) break;  // shorter now than checked: its sum tells
    if (!hand.hash.update(hand.buffer.get(), *got)) return give_up(ProofState::kUnread, ENOMEM);
    if (output_ != nullptr) {
      int error = 0;
      if (output_->write_at_shared(hand.buffer.get(), *got, task.offset + at, error) != *got) {
        return give_up(ProofState::kUnwritten, error);
      }
    }
    at += *got;
    done_.fetch_add(*got, std::memory_order_relaxed);
  }
  const std::optional<Digest> digest = hand.hash.finish();
  if (!digest) return PartProof{ProofState::kUnread, ENOMEM};
  if (at < task.size) return PartProof{ProofState::kChanged, 0};
  return PartProof{*digest == task.expected ? ProofState::kProven : ProofState::kChanged, 0};
}

namespace {

// Hashes `file` whole with `hand`'s buffer and hash; false when memory ran
// out in the hash (the hash is then fresh again).
bool hash_with(ProofHand& hand, const Stream& file, std::optional<Digest>& digest) {
  for (std::uint64_t at = 0;;) {
    const std::optional<std::size_t> got = file.read_at(hand.buffer.get(), kProofBlock, at);
    if (!got) {
      (void)hand.hash.finish();
      return true;
    }
    if (*got == 0) break;
    if (!hand.hash.update(hand.buffer.get(), *got)) {
      (void)hand.hash.finish();
      return false;
    }
    at += *got;
  }
  digest = hand.hash.finish();
  return digest.has_value();
}

}  // namespace

std::optional<Digest> file_digest(const Stream& file) {
  std::optional<ProofHand> hand = ProofHand::make();
  std::optional<Digest> digest;
  if (hand) hash_with(*hand, file, digest);
  return digest;
}

FileDigests digests_of(const std::vector<Stream>& files, int threads) {
  FileDigests out;
  out.digests.resize(files.size());
  std::vector<ProofHand> hands = states_had<ProofHand>(
      thread_count(threads, static_cast<int>(files.size())), [] { return ProofHand::make(); });
  if (hands.empty()) {
    out.no_memory = true;
    return out;
  }
  std::atomic<bool> no_memory{false};
  const bool ran = share_tasks(hands, static_cast<std::uint32_t>(files.size()),
                               [&](std::uint32_t f, ProofHand& hand) {
                                 if (files[f] && !hash_with(hand, files[f], out.digests[f])) {
                                   no_memory.store(true);
                                 }
                               });
  out.no_memory = !ran || no_memory.load();
  return out;
}

PartsProven first_part_unproven(const char* base, const SumSet& sums, int workers) {
  PartsProven proven;
  const std::size_t parts = sums.parts.size();
  std::vector<Stream> opened(parts);
  for (std::size_t p = 0; p < parts; ++p) {
    opened[p] = Stream::open(part_name(base, static_cast<int>(p)).c_str(), "rb");
    if (!opened[p] && descriptors_or_memory_ran_out(opened[p].error())) {
      proven.no_memory = true;
      return proven;
    }
  }
  const FileDigests hashed = digests_of(opened, workers);
  proven.no_memory = hashed.no_memory;
  for (std::size_t p = 0; p < parts && !proven.no_memory; ++p) {
    if (hashed.digests[p] != sums.parts[p]) {
      proven.first_unproven = static_cast<int>(p);
      break;
    }
  }
  return proven;
}

}  // namespace zolt
