#include "engine/merge_rebuild.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "engine/crew.h"
#include "engine/failures.h"
#include "engine/output_writers.h"
#include "engine/part_files.h"
#include "engine/rebuild_sink.h"
#include "engine/recovery_pass.h"
#include "engine/set_layout.h"
#include "engine/sha256.h"
#include "platform/files/stream.h"

namespace zolt {

namespace {

// The data parts of the set opened: the stream the check kept where it has
// one, else the part opened by its name; a part not there, or no regular
// file, is not at hand.
class DataRows {
 public:
  DataRows(MergeCheck& check, int k) : streams_(static_cast<std::size_t>(k)) {
    std::vector<CheckedPart>& checked = check.parts.parts;
    const SetLayout set(check.source.base);
    for (int p = 0; p < k; ++p) {
      const auto at = static_cast<std::size_t>(p);
      const std::string name = set.part(p);
      Stream& stream = streams_[at];
      if (at < checked.size() && checked[at].stream && checked[at].name == name) {
        stream = std::move(checked[at].stream);
      } else {
        stream = Stream::open(name.c_str(), "rb");
      }
      ran_out_ = ran_out_ || (!stream && descriptors_or_memory_ran_out(stream.error()));
      if (!stream || !stream.is_regular()) stream = Stream();
    }
  }
  // Descriptors or memory ran out: a part not opened may yet stand.
  bool ran_out() const { return ran_out_; }
  const Stream* row(int p) const {
    const Stream& s = streams_[static_cast<std::size_t>(p)];
    return s ? &s : nullptr;
  }

 private:
  std::vector<Stream> streams_;
  bool ran_out_ = false;
};

// The stop where a stripe lost more than the recovery parts give back: the
// first data part it cannot rebuild, as the not-found stop when that part
// is missing, else as the bad-part stop; its reason says how many more
// recovery parts it would have needed.
Failure beyond_failure(const std::string& base, const RebuildCount& result, const DataRows& data) {
  const int first = std::max(0, result.first_beyond);
  const std::string name = part_name(base, first);
  Failure failure = data.row(first) == nullptr ? not_found_failure(name) : bad_part_failure(name);
  failure.reason =
      name + " Cannot Be Rebuilt: " + more_needed_text(std::max(1, result.more_needed));
  return failure;
}

}  // namespace

std::optional<MergeRecovery> merge_recovery(MergeCheck& check) {
  SetJudgement& judged = check.judgement;
  if (!judged.by_recovery || judged.recovery.table < 0) return std::nullopt;
  const int k = judged.header.data_parts;
  if (check.source.mode == MergeMode::kControlFile && k != check.source.last_part + 1) {
    return std::nullopt;
  }
  MergeRecovery recovery;
  recovery.found = std::move(judged.recovery);
  recovery.header = recovery.found.parts[static_cast<std::size_t>(recovery.found.table)].header;
  judged.recovery = FoundRecovery{};
  judged.by_recovery = false;
  return recovery;
}

bool parts_lost(const MergeCheck& check, const MergeRecovery& recovery) {
  if (check.parts.failure) return true;
  return check.parts.parts.size() < static_cast<std::size_t>(recovery.header.data_parts);
}

Outcome join_rebuilding(MergeCheck& check, MergeRecovery& recovery, const JoinPlan& plan,
                        CommitFile& out, OperationReport& report, int workers) {
  const std::string output = plan.output;
  if (recovery.found.no_memory) return Outcome::failed(memory_failure());
  const RecoveryHeader& header = recovery.header;
  const int k = header.data_parts;
  std::vector<Sha256> hashes;
  for (int p = 0; p < k; ++p) {
    std::optional<Sha256> hash = Sha256::make();
    if (!hash) return Outcome::failed(memory_failure());
    hashes.push_back(std::move(*hash));
  }
  if (!out.create()) return Outcome::failed(creation_or_memory_failure(output, out.error()));
  const DataRows data(check, k);
  if (data.ran_out()) {
    out.abandon();
    return Outcome::failed(memory_failure());
  }
  std::vector<const Stream*> rows(static_cast<std::size_t>(k + header.recovery_parts), nullptr);
  for (int p = 0; p < k; ++p) rows[static_cast<std::size_t>(p)] = data.row(p);
  place_recovery_rows(recovery.found, header, rows);
  // Each data part's bytes at its place in the output, cut to its own length.
  const int hashers = workers > 0 ? workers : thread_count(0, kMostRebuildThreads);
  OutputWriters writers(out.stream(), output_writer_turns(output_place(out.stream()), hashers));
  RowSink sink(writers);
  std::uint64_t start = 0;
  for (int p = 0; p < k; ++p) {
    const std::uint64_t length = data_part_length(header, p);
    sink.take(p, start, length, hashes[static_cast<std::size_t>(p)]);
    start += length;
  }
  RebuildJob job;
  job.header = header;
  job.table = &recovery.found.parts[static_cast<std::size_t>(recovery.found.table)].stream;
  job.parts = rows;
  job.wanted.assign(rows.size(), false);
  std::fill_n(job.wanted.begin(), k, true);
  job.sink = &sink;
  // Threads forced for the proof (above 0) are the rebuild's too; else at
  // most kMostRebuildThreads, whose rows go to one output file two at a time.
  job.workers = hashers;
  // The bytes written as the stripes go, each part begun as the pass reaches it.
  std::vector<std::uint64_t> lengths;
  lengths.reserve(static_cast<std::size_t>(k));
  for (int p = 0; p < k; ++p) lengths.push_back(data_part_length(header, p));
  PassProgress progress(report, k, plan.last, header.part_size, std::move(lengths),
                        [&plan](int p) { return merge_part_line(p, plan.last, plan.mode); });
  progress.start();
  job.progress = &progress;
  const RebuildResult result = rebuild_set(job);
  const auto fail = [&](Failure failure) {
    out.abandon();
    return Outcome::failed(std::move(failure));
  };
  if (result.failure) return fail(*result.failure);
  const RebuildCount& count = result.value;
  if (!count.table_read || !count.rebuildable) {
    return fail(beyond_failure(check.source.base, count, data));
  }
  if (sink.hash_failed()) return fail(memory_failure());
  if (count.stopped) return fail(creation_failure(output, sink.write_error()));
  report.bytes_done(sink.done(), std::max(sink.done(), header.source_size));
  const std::string sum_file = check.sums.state == SumState::kRead ? check.sums.name : std::string();
  std::vector<std::string> rebuilt;
  const SetLayout set(check.source.base);
  for (int p = 0; p < k; ++p) {
    const auto at = static_cast<std::size_t>(p);
    const std::optional<Digest> digest = hashes[at].finish();
    if (!digest) return fail(memory_failure());
    const Digest& expected =
        check.sums.state == SumState::kRead ? check.sums.set.parts[at] : header.part_sums[at];
    const std::string name = set.part(p);
    if (*digest != expected) {
      return fail(changed_part_failure(
          name, sum_file.empty() ? recovery.found.parts.front().name : sum_file));
    }
    const Stream* row = rows[at];
    if (row == nullptr || count.lost[at] > 0 || row->size() != data_part_length(header, p)) {
      rebuilt.push_back(name);
    }
  }
  for (const std::string& name : rebuilt) report.line(ReportLine::kRebuilt, name);
  if (!out.commit()) return Outcome::failed(creation_failure(output, out.error()));
  Outcome outcome;
  outcome.last_part = k - 1;
  outcome.output = output;
  return outcome;
}

}  // namespace zolt
