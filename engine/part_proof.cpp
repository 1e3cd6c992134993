#include "engine/part_proof.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

#include "platform/files/machine.h"

namespace zolt {

ProofCrew::ProofCrew(std::vector<ProofTask> tasks, int threads, bool stop_at_fault)
    : tasks_(std::move(tasks)), proofs_(tasks_.size()), stop_at_fault_(stop_at_fault) {
  const auto wanted = std::min(static_cast<std::size_t>(std::clamp(threads, 0, kMostCheckThreads)),
                               tasks_.size());
  hands_.reserve(wanted);
  for (std::size_t i = 0; i < wanted; ++i) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kProofBlock]);
    std::optional<Sha256> hash = Sha256::make();
    if (!buffer || !hash) break;
    hands_.push_back(Hand{std::move(buffer), std::move(*hash)});
  }
  const OutsideSignalsHeld held;
  threads_.reserve(hands_.size());
  for (Hand& hand : hands_) {
    try {
      threads_.emplace_back([this, &hand] { work(hand); });
    } catch (const std::system_error&) {
      break;  // fewer threads: those started share the parts
    }
  }
}

ProofCrew::~ProofCrew() {
  stop_.store(true);
  stop_and_join();
}

std::vector<PartProof> ProofCrew::finish() {
  stop_and_join();
  return proofs_;
}

void ProofCrew::stop_and_join() {
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void ProofCrew::work(Hand& hand) {
  for (;;) {
    if (stop_.load(std::memory_order_relaxed) || (stop_at_fault_ && fault_found())) return;
    const std::size_t n = next_.fetch_add(1);
    if (n >= tasks_.size()) return;
    if (tasks_[n].stream == nullptr) continue;
    proofs_[n] = prove(hand, tasks_[n]);
    if (proofs_[n].state != ProofState::kProven) fault_.store(true);
  }
}

PartProof ProofCrew::prove(Hand& hand, const ProofTask& task) const {
  std::uint64_t offset = 0;
  while (offset < task.size) {
    if (stop_.load(std::memory_order_relaxed)) return PartProof{ProofState::kLeft, 0};
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kProofBlock, task.size - offset));
    const std::optional<std::size_t> got = task.stream->read_at(hand.buffer.get(), want, offset);
    if (!got) return PartProof{ProofState::kUnread, errno};
    if (*got == 0) break;  // shorter now than checked: its sum tells
    if (!hand.hash.update(hand.buffer.get(), *got)) return PartProof{ProofState::kUnread, 0};
    offset += *got;
  }
  const std::optional<Digest> digest = hand.hash.finish();
  if (!digest) return PartProof{ProofState::kUnread, 0};
  return PartProof{*digest == task.expected ? ProofState::kProven : ProofState::kChanged, 0};
}

}  // namespace zolt
