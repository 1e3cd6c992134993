#include "engine/merge_join.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "engine/fatal.h"
#include "engine/merge.h"
#include "engine/part_proof.h"
#include "engine/sha256.h"
#include "platform/files/machine.h"
#include "platform/files/stream.h"

namespace zolt {

namespace {

constexpr std::size_t kLineRoom = 128;

std::string part_line(int number, int last, MergeMode mode) {
  char line[kLineRoom];
  std::snprintf(line, sizeof line, "File Number %i Of %i%s", number, last,
                mode == MergeMode::kAutoStop ? " At Maximum..." : "");
  return line;
}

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
// telling the bytes done; false when fewer were moved or `stop` says so.
template <typename Stop>
bool copy_part(Stream& output, Stream& part, std::uint64_t size, Progress& progress, Stop stop) {
  for (std::uint64_t left = size; left > 0;) {
    if (stop()) return true;
    const std::uint64_t chunk = std::min(left, kMergeCopyChunk);
    const std::uint64_t moved = output.copy_from(part, chunk);
    progress.add(moved);
    if (moved != chunk) return false;
    left -= chunk;
  }
  return true;
}

// The join's own hash and buffer, for the one pass.
struct OnePass {
  std::unique_ptr<char[]> buffer;
  std::optional<Sha256> hash;
  static std::optional<OnePass> make() {
    OnePass pass{std::unique_ptr<char[]>(new (std::nothrow) char[kProofBlock]), Sha256::make()};
    if (!pass.buffer || !pass.hash) return std::nullopt;
    return pass;
  }
};

// Reads `size` bytes of `part` in blocks, hashes and writes each to
// `output`: the digest of the bytes written, or nullopt when fewer were.
std::optional<Digest> copy_and_hash(Stream& output, Stream& part, std::uint64_t size,
                                    OnePass& pass, Progress& progress) {
  std::uint64_t told = 0;
  for (std::uint64_t left = size; left > 0;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kProofBlock));
    const std::size_t got = part.read(pass.buffer.get(), want);
    if (got != want) return std::nullopt;
    if (!pass.hash->update(pass.buffer.get(), got)) return std::nullopt;
    if (output.write(pass.buffer.get(), got) != got) return std::nullopt;
    left -= got;
    told += got;
    if (told >= kMergeCopyChunk || left == 0) {
      progress.add(told);
      told = 0;
    }
  }
  return pass.hash->finish();
}

int chosen_threads(int asked, std::size_t parts) {
  if (asked != kChosenProofThreads) return asked;
  const int cpus = usable_cpus();
  return std::min({cpus, kMostProofThreads, static_cast<int>(parts)});
}

// The first part, in part order, whose proof failed: its failure.
std::optional<Failure> first_unproven(const std::vector<CheckedPart>& parts,
                                      const std::vector<PartProof>& proofs,
                                      const std::string& sum_file) {
  for (std::size_t n = 0; n < proofs.size(); ++n) {
    if (proofs[n].state == ProofState::kChanged) {
      return changed_part_failure(parts[n].name, sum_file);
    }
    if (proofs[n].state == ProofState::kUnread) {
      return bad_part_failure(parts[n].name, proofs[n].error);
    }
  }
  return std::nullopt;
}

}  // namespace

Outcome join_parts(std::vector<CheckedPart>& parts, const JoinPlan& plan, CommitFile& out,
                   OperationReport& report) {
  const std::string output = plan.output;
  if (!out.create()) return Outcome::failed(creation_failure(output, out.error()));
  const bool proven = plan.sums != nullptr && plan.sums->state == SumState::kRead;
  const int threads = proven ? chosen_threads(plan.proof_threads, parts.size()) : 0;
  std::vector<ProofTask> tasks(threads > 0 ? parts.size() : 0);
  for (std::size_t n = 0; n < tasks.size(); ++n) {
    if (parts[n].stream) tasks[n] = ProofTask{&parts[n].stream, parts[n].size, plan.sums->set.parts[n]};
  }
  ProofCrew crew(std::move(tasks), threads);
  std::optional<OnePass> pass;
  std::vector<PartProof> own(parts.size());  // the proofs the join took itself
  Progress progress{0, parts_total(parts), report};
  const auto stop = [&crew] { return crew.fault_found(); };
  for (std::size_t n = 0; n < parts.size() && !stop(); ++n) {
    CheckedPart& checked = parts[n];
    Stream reopened;
    Stream* part = open_checked(checked, reopened);
    if (part == nullptr) return Outcome::failed(bad_part_failure(checked.name, reopened.error()));
    const int number = static_cast<int>(n);
    report.part_begun(number, plan.last, part_line(number, plan.last, plan.mode));
    const bool by_crew = crew.threads() > 0 && part == &checked.stream;
    bool whole = true;
    if (proven && !by_crew) {
      if (!pass) pass = OnePass::make();
      if (!pass) return Outcome::failed(bad_part_failure(checked.name, ENOMEM));
      const std::optional<Digest> digest =
          copy_and_hash(out.stream(), *part, checked.size, *pass, progress);
      whole = digest.has_value();
      if (whole && *digest != plan.sums->set.parts[n]) own[n].state = ProofState::kChanged;
    } else {
      whole = copy_part(out.stream(), *part, checked.size, progress, stop);
    }
    if (!whole) {
      if (out.stream().failed()) return Outcome::failed(creation_failure(output, out.error()));
      return Outcome::failed(bad_part_failure(checked.name, part->error()));
    }
    if (own[n].state == ProofState::kChanged) break;
  }
  if (proven) {
    std::vector<PartProof> proofs = crew.finish();
    for (std::size_t n = 0; n < proofs.size(); ++n) {
      if (proofs[n].state == ProofState::kLeft) proofs[n] = own[n];
    }
    if (proofs.empty()) proofs = own;
    if (std::optional<Failure> failure = first_unproven(parts, proofs, plan.sums->name)) {
      out.abandon();
      return Outcome::failed(std::move(*failure));
    }
  }
  if (!out.commit()) return Outcome::failed(creation_failure(output, out.error()));
  Outcome outcome;
  outcome.last_part = static_cast<int>(parts.size()) - 1;
  outcome.output = output;
  return outcome;
}

}  // namespace zolt
