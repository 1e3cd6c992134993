#include "engine/merge_join.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "engine/failures.h"
#include "engine/merge.h"
#include "engine/output_writers.h"
#include "engine/part_proof.h"
#include "engine/sha256.h"
#include "platform/files/machine.h"
#include "platform/files/stream.h"

namespace zolt {

namespace {

constexpr std::size_t kLineRoom = 128;

}  // namespace

std::string merge_part_line(int number, int last, MergeMode mode) {
  char line[kLineRoom];
  std::snprintf(line, sizeof line, "File Number %i Of %i%s", number, last,
                mode == MergeMode::kAutoStop ? " At Maximum..." : "");
  return line;
}

namespace {

std::uint64_t parts_total(const std::vector<CheckedPart>& parts) {
  std::uint64_t total = 0;
  for (const CheckedPart& part : parts) total += part.size;
  return total;
}

// The part as it was checked: the stream the check kept, or else the part
// opened again into `reopened`, the same file of the same size; nullptr when
// it does not open so (reopened.error() tells why).
Stream* open_checked(CheckedPart& checked, Stream& reopened) {
  if (checked.stream) return &checked.stream;
  reopened = Stream::open(checked.name.c_str(), "rb");
  if (!reopened) return nullptr;
  if (reopened.identity() == checked.identity && reopened.size_at_open() == checked.size) {
    return &reopened;
  }
  reopened = Stream();
  return nullptr;
}

// A part that did not open again: the memory stop when descriptors or memory
// ran out, else the bad-part stop.
Failure reopen_failure(const CheckedPart& part, int error) {
  if (descriptors_or_memory_ran_out(error)) return memory_failure();
  return bad_part_failure(part.name, error);
}

// The bytes done so far and what they are told against.
struct Progress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  OperationReport& report;
  void add(std::uint64_t moved) {
    done += moved;
    report.bytes_done(done, std::max(done, total));
  }
};

// Copies all `size` bytes of `part` to `output` in the kernel, in chunks,
// telling the bytes done; false when fewer were moved.
bool copy_part(Stream& output, Stream& part, std::uint64_t size, Progress& progress) {
  for (std::uint64_t left = size; left > 0;) {
    const std::uint64_t chunk = std::min(left, kMergeCopyChunk);
    const std::uint64_t moved = output.copy_from(part, chunk);
    progress.add(moved);
    if (moved != chunk) return false;
    left -= chunk;
  }
  return true;
}

int chosen_threads(int asked, const std::vector<CheckedPart>& parts) {
  if (asked != kChosenProofThreads) return asked;
  return merge_hashers(parts.size(), parts_total(parts), usable_cpus());
}

// The first part, in part order, whose proof failed: its failure.
std::optional<Failure> first_unproven(const std::vector<CheckedPart>& parts,
                                      const std::vector<PartProof>& proofs,
                                      const std::string& sum_file, const std::string& output) {
  for (std::size_t n = 0; n < proofs.size(); ++n) {
    if (proofs[n].state == ProofState::kChanged) {
      return changed_part_failure(parts[n].name, sum_file);
    }
    if (proofs[n].state == ProofState::kUnread) {
      return bad_part_failure(parts[n].name, proofs[n].error);
    }
    if (proofs[n].state == ProofState::kUnwritten) return creation_failure(output, proofs[n].error);
  }
  return std::nullopt;
}

// Tells the parts begun, in part order, up to the first that has not ended
// (and that one), and the bytes done.
class ProvenProgress {
 public:
  ProvenProgress(const std::vector<CheckedPart>& parts, const JoinPlan& plan,
                 OperationReport& report)
      : parts_(parts), plan_(plan), report_(report), total_(parts_total(parts)) {}
  void tell(const ProofCrew& crew) {
    while (begun_ < parts_.size() && (begun_ == 0 || crew.ended(begun_ - 1))) {
      const int number = static_cast<int>(begun_++);
      report_.part_begun(number, plan_.last, merge_part_line(number, plan_.last, plan_.mode));
    }
    const std::uint64_t done = crew.bytes_done();
    if (done != told_) report_.bytes_done(done, std::max(done, total_));
    told_ = done;
  }

 private:
  const std::vector<CheckedPart>& parts_;
  const JoinPlan& plan_;
  OperationReport& report_;
  std::uint64_t total_ = 0;
  std::size_t begun_ = 0;
  std::uint64_t told_ = 0;
};

constexpr std::chrono::milliseconds kProgressWait{100};

// The proven join: the crew reads, hashes and writes each part at its place
// in the output; the parts it cannot take (opened again for want of
// descriptors, or all of them when no thread started) this thread proves
// itself, one at a time. Then every proof is looked at, in part order.
std::optional<Failure> prove_and_write(std::vector<CheckedPart>& parts, const JoinPlan& plan,
                                       CommitFile& out, OperationReport& report) {
  const std::string output = plan.output;
  std::vector<ProofTask> tasks(parts.size());
  std::uint64_t offset = 0;
  for (std::size_t n = 0; n < parts.size(); ++n) {
    const Stream* stream = parts[n].stream ? &parts[n].stream : nullptr;
    tasks[n] = ProofTask{stream, parts[n].size, plan.sums->set.parts[n], offset};
    offset += parts[n].size;
  }
  const int threads = chosen_threads(plan.proof_threads, parts);
  const int turns = output_writer_turns(output_place(out.stream()), std::max(1, threads));
  OutputWriters writers(out.stream(), turns);
  ProofCrew crew(tasks, threads, &writers, true);
  ProvenProgress progress(parts, plan, report);
  progress.tell(crew);
  std::optional<ProofHand> hand;
  for (std::size_t n = 0; n < parts.size() && !crew.fault_found(); ++n) {
    if (crew.threads() > 0 && tasks[n].stream != nullptr) continue;
    Stream reopened;
    Stream* part = open_checked(parts[n], reopened);
    if (part == nullptr) return reopen_failure(parts[n], reopened.error());
    if (!hand) hand = ProofHand::make();
    if (!hand) return memory_failure();
    ProofTask own = tasks[n];
    own.stream = part;
    crew.prove_here(*hand, own, n);
    progress.tell(crew);
  }
  for (std::size_t n = 0; n < parts.size() && !crew.fault_found();) {
    if (crew.ended(n)) {
      ++n;
      continue;
    }
    crew.wait_a_while(kProgressWait);
    progress.tell(crew);
  }
  progress.tell(crew);
  return first_unproven(parts, crew.finish(), plan.sums->name, output);
}

}  // namespace

Outcome join_parts(std::vector<CheckedPart>& parts, const JoinPlan& plan, CommitFile& out,
                   OperationReport& report) {
  const std::string output = plan.output;
  if (!out.create()) return Outcome::failed(creation_or_memory_failure(output, out.error()));
  const bool proven = plan.sums != nullptr && plan.sums->state == SumState::kRead;
  if (proven) {
    if (std::optional<Failure> failure = prove_and_write(parts, plan, out, report)) {
      out.abandon();
      return Outcome::failed(std::move(*failure));
    }
  } else {
    Progress progress{0, parts_total(parts), report};
    for (std::size_t n = 0; n < parts.size(); ++n) {
      CheckedPart& checked = parts[n];
      Stream reopened;
      Stream* part = open_checked(checked, reopened);
      if (part == nullptr) return Outcome::failed(reopen_failure(checked, reopened.error()));
      const int number = static_cast<int>(n);
      report.part_begun(number, plan.last, merge_part_line(number, plan.last, plan.mode));
      if (!copy_part(out.stream(), *part, checked.size, progress)) {
        if (out.stream().failed()) return Outcome::failed(creation_failure(output, out.error()));
        return Outcome::failed(bad_part_failure(checked.name, part->error()));
      }
      checked.stream.close();  // joined: its descriptor goes back
    }
  }
  if (!out.commit()) return Outcome::failed(creation_failure(output, out.error()));
  Outcome outcome;
  outcome.last_part = static_cast<int>(parts.size()) - 1;
  outcome.output = output;
  return outcome;
}

}  // namespace zolt
