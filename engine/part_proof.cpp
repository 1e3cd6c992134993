/*
 * Proves files against expected SHA-256 digests on several threads. ProofCrew's workers, each with
 * its own ProofHand, draw task numbers from one shared counter, and prove() reads a file block by
 * block, feeding the hash, the block CRCs if the task asks for them, and the output if one is
 * given. Results land in proofs_ under the task's number. prove_all joins the crew and then does
 * on the calling thread what no worker got to; digests_of builds on it, and first_part_unproven on
 * that.
 */
#include "engine/part_proof.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <utility>

#include "engine/failures.h"
#include "engine/recovery_code.h"
#include "engine/set_layout.h"
#include "platform/files/commit_signals.h"

namespace zolt {

std::optional<ProofHand> ProofHand::make() {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kProofBlock]);
  std::optional<Sha256> hash = Sha256::make();
  if (!buffer || !hash) return std::nullopt;
  return ProofHand{std::move(buffer), std::move(*hash)};
}

// proofs_ and ended_ take their size from tasks_, since `tasks` has been moved from, so tasks_
// must be declared before them. As many threads are asked for as hands were had, which may be
// none.
ProofCrew::ProofCrew(std::vector<ProofTask> tasks, int threads, OutputWriters* output,
                     bool stop_at_fault)
    : tasks_(std::move(tasks)),
      proofs_(tasks_.size()),
      ended_(new std::atomic<bool>[tasks_.size()]),
      output_(output),
      stop_at_fault_(stop_at_fault) {
  for (std::size_t n = 0; n < tasks_.size(); ++n) ended_[n].store(false);
  const std::size_t wanted =
      std::min(static_cast<std::size_t>(std::max(threads, 0)), tasks_.size());
  hands_ = states_had<ProofHand>(static_cast<int>(wanted), [] { return ProofHand::make(); });
  crew_.start(static_cast<int>(hands_.size()), run_);
}

ProofCrew::~ProofCrew() {
  // Tells the workers to leave at their next block; without it the join would wait for the
  // remaining tasks.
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
  // The proof goes in before the flag is released, so a thread that sees the flag by an acquiring
  // load sees the proof with it.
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
    // Skipped without end(), so its flag stays false; follow_proof therefore counts a task with no
    // stream as ended.
    if (tasks_[n].stream == nullptr) continue;
    end(n, prove(hand, tasks_[n]));
  }
}

PartProof ProofCrew::prove_here(ProofHand& hand, const ProofTask& task, std::size_t n) {
  const PartProof proof = prove(hand, task);
  end(n, proof);
  return proof;
}

namespace {

// The CRC-32C of each block of a task's row, fed with the file's bytes as
// they are read.
class BlockCrcs {
 public:
  explicit BlockCrcs(const ProofTask& task) : task_(task) {
    // Rounded up: a row of 10 bytes in blocks of 4 gets 3 CRCs.
    if (on()) task_.block_crcs->assign(static_cast<std::size_t>((task.row_length + task.block - 1) / task.block), 0);
  }
  bool on() const { return task_.block_crcs != nullptr && task_.block > 0; }
  // `n` bytes of the file from `at`.
  void feed(std::uint64_t at, const char* bytes, std::size_t n) {
    add(at, bytes, n, task_.row_from + std::min(task_.row_own, task_.row_length));
  }
  // The file ended at `at`, or gives no more of the row: the rest is zeros.
  void pad_from(std::uint64_t at) {
    static const std::array<char, 4096> zeros{};
    const std::uint64_t end = task_.row_from + task_.row_length;
    // The zeros start where the file's bytes for the row stop. With row_from 100, row_length 10
    // and row_own 6, a whole file is padded from 106 up to 110, and one that ended at 103 from
    // there.
    std::uint64_t pos = std::max(task_.row_from, std::min(at, task_.row_from + task_.row_own));
    while (pos < end) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), end - pos));
      add(pos, zeros.data(), n, end);
      pos += n;
    }
  }
  void drop() {
    if (on()) task_.block_crcs->clear();
  }

 private:
  // `n` bytes at `at` of the file, taken up to `limit`.
  void add(std::uint64_t at, const char* bytes, std::size_t n, std::uint64_t limit) {
    const std::uint64_t end = std::min(at + n, limit);
    // Cuts the bytes at block borders counted from the row's start and carries a block's CRC on
    // from its last value, so reads need not line up with blocks. With row_from 100 and block 4, 5
    // bytes at 102 give 2 to CRC 0 and 3 to CRC 1.
    for (std::uint64_t pos = std::max(at, task_.row_from); pos < end;) {
      const std::uint64_t in_row = pos - task_.row_from;
      const std::uint64_t block_end = task_.row_from + (in_row / task_.block + 1) * task_.block;
      const auto take = static_cast<std::size_t>(std::min(end, block_end) - pos);
      std::uint32_t& crc = (*task_.block_crcs)[static_cast<std::size_t>(in_row / task_.block)];
      crc = crc32c(bytes + (pos - at), take, crc);
      pos += take;
    }
  }
  const ProofTask& task_;
};

}  // namespace

PartProof ProofCrew::prove(ProofHand& hand, const ProofTask& task) {
  // A part given up leaves the hash fresh for the next.
  BlockCrcs crcs(task);
  const auto give_up = [&hand, &crcs](ProofState state, int error) {
    (void)hand.hash.finish();
    crcs.drop();
    return PartProof{state, error, std::nullopt};
  };
  std::uint64_t at = 0;
  while (at < task.size) {
    if (stop_.load(std::memory_order_relaxed) || (stop_at_fault_ && fault_found())) {
      return give_up(ProofState::kLeft, 0);
    }
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kProofBlock, task.size - at));
    const std::size_t got = task.stream->read_at(hand.buffer.get(), want, at);
    if (got < want && task.stream->failed()) return give_up(ProofState::kUnread, task.stream->error());
    if (got == 0) break;  // shorter now than checked: its sum tells
    if (!hand.hash.update(hand.buffer.get(), got)) return give_up(ProofState::kUnread, ENOMEM);
    if (crcs.on()) crcs.feed(at, hand.buffer.get(), got);
    // Written before the digest is known, so a part that ends as kChanged has already reached the
    // output.
    if (output_ != nullptr && output_->write_at(hand.buffer.get(), got, task.offset + at) != got) {
      return give_up(ProofState::kUnwritten, output_->error());
    }
    at += got;
    done_.fetch_add(got, std::memory_order_relaxed);
  }
  if (crcs.on()) crcs.pad_from(at);
  // Finished before the length is looked at, so a file that came up short leaves a fresh hash
  // behind too.
  const std::optional<Digest> digest = hand.hash.finish();
  if (!digest) return PartProof{ProofState::kUnread, ENOMEM, std::nullopt};
  if (at < task.size) return PartProof{ProofState::kChanged, 0, std::nullopt};
  return PartProof{*digest == task.expected ? ProofState::kProven : ProofState::kChanged, 0,
                   digest};
}

std::uint64_t bytes_to_prove(const std::vector<ProofTask>& tasks) {
  std::uint64_t total = 0;
  for (const ProofTask& task : tasks) total += task.stream != nullptr ? task.size : 0;
  return total;
}

void follow_proof(ProofCrew& crew, const std::vector<ProofTask>& tasks, int last,
                  OperationReport& report) {
  constexpr std::chrono::milliseconds kWait{100};
  const std::uint64_t total = bytes_to_prove(tasks);
  const auto ended = [&](std::size_t n) { return tasks[n].stream == nullptr || crew.ended(n); };
  // Part 0 is announced by prove_all. A later part is announced once all before it have ended,
  // whatever order the workers finish in: if task 1 ends before task 0, nothing is told until 0
  // ends, and then 1 and 2 follow together.
  std::size_t begun = 1;
  for (;;) {
    while (begun < tasks.size() && ended(begun - 1)) {
      // Above `last` (a check's recovery parts after its data parts): no part of the count.
      const auto number = static_cast<int>(begun++);
      if (number <= last) report.part_begun(number, last, std::string());
    }
    const std::uint64_t done = crew.bytes_done();
    report.bytes_done(done, std::max(done, total));
    if (crew.threads() == 0 || (begun == tasks.size() && ended(tasks.size() - 1))) return;
    crew.wait_a_while(kWait);
  }
}

std::optional<std::vector<PartProof>> prove_all(const std::vector<ProofTask>& tasks, int threads,
                                                OperationReport* report, int last) {
  if (report != nullptr) {
    report->part_begun(0, last, std::string());
    report->bytes_done(0, bytes_to_prove(tasks));
  }
  // No stop at a fault: a result is wanted for each file, and follow_proof waits until each has
  // ended.
  ProofCrew crew(tasks, thread_count(threads, static_cast<int>(tasks.size())), nullptr, false);
  if (report != nullptr) follow_proof(crew, tasks, last, *report);
  std::vector<PartProof> proofs = crew.finish();
  std::optional<ProofHand> hand;
  for (std::size_t n = 0; n < tasks.size(); ++n) {
    // Tasks the crew left, as when it had no thread, are proven here one by one. finish() gave a
    // copy, so the result is stored in that as well as in the crew.
    if (tasks[n].stream == nullptr || proofs[n].state != ProofState::kLeft) continue;
    if (!hand) hand = ProofHand::make();
    if (!hand) return std::nullopt;
    proofs[n] = crew.prove_here(*hand, tasks[n], n);
  }
  for (const PartProof& proof : proofs) {
    // Lack of memory says nothing about the file, so it voids the whole answer.
    if (proof.state == ProofState::kUnread && proof.error == ENOMEM) return std::nullopt;
  }
  return proofs;
}

FileDigests digests_of(const std::vector<std::string>& files, int threads, OperationReport* report,
                       int last, const std::vector<BlockRow>* rows) {
  FileDigests out;
  out.digests.resize(files.size());
  if (rows != nullptr) out.block_crcs.resize(files.size());
  if (files.empty()) return out;
  // Sized at once, since the tasks point into it; the streams have to stay open until prove_all
  // returns.
  std::vector<Stream> opened(files.size());
  std::vector<ProofTask> tasks(files.size());
  for (std::size_t n = 0; n < files.size(); ++n) {
    opened[n] = Stream::open(files[n].c_str(), "rb");
    if (!opened[n] && descriptors_or_memory_ran_out(opened[n].error())) {
      out.no_memory = true;
      return out;
    }
    const std::optional<std::uint64_t> size = opened[n].size();
    // The digest given as expected is a filler: nothing below asks whether it matched, just the
    // computed digest is taken. A file that could not be opened keeps a task with no stream and
    // ends with no digest.
    if (opened[n] && size) tasks[n] = ProofTask{&opened[n], *size, Digest{}, 0};
    if (tasks[n].stream != nullptr && rows != nullptr && n < rows->size() && (*rows)[n].block > 0) {
      const BlockRow& row = (*rows)[n];
      tasks[n].block_crcs = &out.block_crcs[n];
      tasks[n].row_from = row.from;
      tasks[n].row_length = row.length;
      tasks[n].row_own = row.own;
      tasks[n].block = row.block;
    }
  }
  const std::optional<std::vector<PartProof>> proofs = prove_all(tasks, threads, report, last);
  if (!proofs) {
    out.no_memory = true;
    return out;
  }
  for (std::size_t n = 0; n < proofs->size(); ++n) out.digests[n] = (*proofs)[n].digest;
  return out;
}

PartsProven first_part_unproven(const char* base, const SumSet& sums, int workers,
                                OperationReport* report, int last) {
  PartsProven proven;
  const SetLayout set(base);
  std::vector<std::string> names;
  names.reserve(sums.parts.size());
  for (std::size_t p = 0; p < sums.parts.size(); ++p)
    names.push_back(set.part(static_cast<int>(p)));
  const FileDigests hashed = digests_of(names, workers, report, last);
  proven.no_memory = hashed.no_memory;
  for (std::size_t p = 0; p < hashed.digests.size() && !proven.no_memory; ++p) {
    // A file with no digest, missing or cut short, compares unequal to its sum and so counts as
    // unproven. The first hit ends the loop, which gives the lowest part number.
    if (hashed.digests[p] != sums.parts[p]) {
      proven.first_unproven = static_cast<int>(p);
      break;
    }
  }
  return proven;
}

}  // namespace zolt
