#include "engine/repair.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <optional>

#include "engine/control_file.h"
#include "engine/crew.h"
#include "engine/failures.h"
#include "engine/part_files.h"
#include "engine/part_proof.h"
#include "engine/rebuild_sink.h"
#include "engine/recovery_files.h"
#include "engine/recovery_pass.h"
#include "engine/set_judgement.h"
#include "engine/set_layout.h"
#include "engine/set_lock.h"
#include "engine/sum_file.h"
#include "platform/files/commit_file.h"
#include "platform/files/stream.h"

namespace zolt {

namespace {

constexpr std::size_t kLineRoom = 160;
constexpr const char* kWrittenAgain = "%s Written Again From %s...";
constexpr const char* kWhole = "%s: Every Part Is Whole, Nothing To Repair...";
constexpr const char* kWholeAgain = "%s: The Set Is Whole Again...";
constexpr const char* kNoRecovery = "%s Cannot Be Rebuilt: No Usable Recovery Part...";
constexpr const char* kNothing = ": No Sum File And No Usable Recovery Part, Nothing To Repair From...";
constexpr const char* kSumDiffers = "%s Rebuilt, But Its Sum Differs: Not Written...";
constexpr const char* kControlUntold =
    " Is Not Complete, And No Recovery Part Tells It: Nothing To Repair From...";
constexpr const char* kNotWritten = "%s Cannot Be Written: The Set Is Left As It Was...";
// The same, once some files were written again (their lines above).
constexpr const char* kNotWrittenAfter =
    "%s Cannot Be Written: The Files Told Above Are Whole, The Others As They Were...";
// The piece of the table copied at once into a rebuilt recovery part.
constexpr std::size_t kCopyPiece = std::size_t{1} << 20;

std::string line(const char* format, const char* a, const char* b = "") {
  char text[kLineRoom];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// A part's line for the report: none, the plain view counts the parts alone.
std::string no_line(int) { return {}; }

std::string cannot_line_text(const std::string& name, int more) {
  return name + " Cannot Be Rebuilt: " + more_needed_text(more);
}

// A stripe lost more blocks than the recovery parts give back.
Failure cannot_failure(const std::string& name, int more) {
  return Failure{FailureCause::kNotRebuilt, name, cannot_line_text(name, more), 0};
}

// The stop of a repair about one file, its line `format` naming it.
Failure repair_failure(FailureCause cause, const std::string& name, const char* format) {
  return message_failure(cause, name, format, name.c_str());
}

// Tells the bytes of a first pass as the first of `passes` passes over the
// same bytes, the others told after it from where it ended.
class FirstOfPasses : public OperationReport {
 public:
  FirstOfPasses(OperationReport& to, std::uint64_t passes) : to_(to), passes_(passes) {}
  void part_begun(int number, int last, const std::string& text) override {
    to_.part_begun(number, last, text);
  }
  void bytes_done(std::uint64_t done, std::uint64_t total) override {
    total_ = total;
    to_.bytes_done(done, std::max(done, total * passes_));
  }
  void line(ReportLine kind, const std::string& text) override { to_.line(kind, text); }
  // The bytes of the first pass, as last told.
  std::uint64_t total() const { return total_; }

 private:
  OperationReport& to_;
  std::uint64_t passes_;
  std::uint64_t total_ = 0;
};

class Repair {
 public:
  Repair(const char* base, int workers, OperationReport* report, FileFaults* faults)
      : base_(base),
        set_(base),
        control_name_(set_.control()),
        sum_name_(set_.sum()),
        workers_(workers),
        report_(report),
        faults_(faults) {}

  RepairOutcome run() {
    set_lock_ = take_set_lock(base_, true);
    if (set_lock_.state == SetLockState::kBusy) {
      return RepairOutcome::refused(Refusal{control_name_, kControlInUse});
    }
    if (!take_lock()) {
      if (out_of_memory_) return memory_stop();
      return RepairOutcome::refused(Refusal{control_name_, kControlInUse});
    }
    if (unread_for_want_of_room(judge()) || judged_.no_memory) return memory_stop();
    if (judged_.refusal) return RepairOutcome::refused(*judged_.refusal);
    // A control file cut short that no recovery part tells: nothing to
    // write it again from, and the set is not whole.
    if (!judged_.by_recovery && control_.present && control_.bytes.size() < kControlFileSize) {
      return RepairOutcome::refused(Refusal{control_name_, kControlUntold});
    }
    for (const std::string& name : found_.strangers) outcome_.lines.push_back(stranger_line(name));
    if (!judged_.by_recovery || found_.table < 0) return without_recovery();
    header_ = judged_.header;
    from_ = table_part().name;
    layout_ = layout_of(header_);
    if (!open_rows()) return memory_stop();
    // A part known lost (missing, of another size) is rewritten by the very
    // pass that checks every block, so one lost part costs one pass; only a
    // set that looks whole is scanned first.
    if (std::find(to_fix_.begin(), to_fix_.end(), true) == to_fix_.end() && !scan()) {
      return out_of_memory_ ? memory_stop() : outcome_;
    }
    std::vector<bool> rewritten(rows_.size(), false);
    for (;;) {
      std::size_t row = 0;
      while (row < rows_.size() && (!to_fix_[row] || rewritten[row])) ++row;
      if (row == rows_.size()) break;
      rewritten[row] = true;
      std::uint64_t left = 0;
      for (std::size_t r = 0; r < rows_.size(); ++r) left += to_fix_[r] && !rewritten[r] ? 1 : 0;
      if (!rewrite_row(static_cast<int>(row), left + 1))
        return out_of_memory_ ? memory_stop() : outcome_;
    }
    if (!write_sum_file() || !write_control_file()) {
      return out_of_memory_ ? memory_stop() : outcome_;
    }
    outcome_.lines.push_back(line(changed_ ? kWholeAgain : kWhole, base_));
    return outcome_;
  }

 private:
  int k() const { return header_.data_parts; }
  int n() const { return header_.recovery_parts; }
  const FoundRecovery::Part& table_part() const {
    return found_.parts[static_cast<std::size_t>(found_.table)];
  }

  std::string row_name(int row) const {
    return row < k() ? set_.part(row) : set_.recovery(row - k() + 1);
  }

  // The control file's lock, held to the end: on the file where it stands.
  bool take_lock() {
    if (!file_identity(control_name_.c_str())) return true;
    lock_ = Stream::open_for_update(control_name_.c_str());
    if (!lock_ && descriptors_or_memory_ran_out(lock_.error())) return !ran_out();
    return !lock_ || lock_.try_lock(true) != Stream::Lock::kBusy;
  }

  // The set's witnesses judged (its sum file as read, given back). Where
  // the judgement sets the sum file aside, its lines are not the set's.
  const SumFileRead& judge() {
    sums_ = read_sum_file(base_);
    if (unread_for_want_of_room(sums_)) return sums_;
    control_ = lock_ ? control_witness(lock_) : control_witness(control_name_.c_str());
    judged_ = judge_set(base_, control_, sums_, workers_);
    if (judged_.refusal || judged_.no_memory) return sums_;
    found_ = std::move(judged_.recovery);
    table_failed_ = judged_.table_failed;
    if (judged_.by_recovery && judged_.sum_file != WitnessState::kWhole) {
      sums_.state = judged_.sum_file == WitnessState::kAbsent ? SumState::kNone : SumState::kDamaged;
    }
    return sums_;
  }

  // Descriptors or memory ran out: the stop, told once the step returns.
  bool ran_out() {
    out_of_memory_ = true;
    return true;
  }
  RepairOutcome memory_stop() {
    RepairOutcome stopped;
    stopped.lines = std::move(outcome_.lines);
    stopped.fail(memory_failure());
    return stopped;
  }

  void stop(Failure why) { outcome_.fail(std::move(why)); }
  void stop_unwritten(const std::string& name) {
    // Once files were written again, the line says so.
    stop(repair_failure(FailureCause::kCreate, name, changed_ ? kNotWrittenAfter : kNotWritten));
  }

  // No recovery part to rebuild from: the set is judged by its sums alone.
  RepairOutcome without_recovery() {
    if (sums_.state != SumState::kRead) {
      outcome_.refuse(Refusal{base_, kNothing});
      return outcome_;
    }
    // The parts are read once to be proven, and once more for each
    // recovery part coded again.
    const auto k = static_cast<int>(sums_.set.parts.size());
    int n = 0;
    for (const SumSet::Recovery& listed : sums_.set.recovery) n = std::max(n, listed.number);
    std::optional<FirstOfPasses> proving;
    if (report_ != nullptr) proving.emplace(*report_, 1 + static_cast<std::uint64_t>(n));
    const PartsProven proven =
        first_part_unproven(base_, sums_.set, workers_, proving ? &*proving : nullptr, k + n - 1);
    if (proving) told_ = proving->total();
    if (proven.no_memory) return memory_stop();
    const std::optional<int> bad = proven.first_unproven;
    if (!bad && sums_.set.recovery.empty()) {
      outcome_.lines.push_back(line(kWhole, base_));
      return outcome_;
    }
    if (!bad && code_again()) {
      if (write_sum_file()) outcome_.lines.push_back(line(kWholeAgain, base_));
      return out_of_memory_ ? memory_stop() : outcome_;
    }
    if (out_of_memory_) return memory_stop();
    if (outcome_.failure) return outcome_;
    const std::string name =
        bad ? set_.part(*bad) : set_.recovery(sums_.set.recovery.front().number);
    stop(repair_failure(FailureCause::kNotRebuilt, name, kNoRecovery));
    return outcome_;
  }

  // Every recovery part lost while the data parts are whole: they are coded
  // again from the parts. False without a whole control file or a part
  // size (nothing changed), or with the stop when one cannot be written.
  bool code_again() {
    RecodeOutcome outcome =
        recode_recovery_parts(base_, sums_.set, lock_, workers_, faults_, report_, told_);
    if (outcome.failure && outcome.failure->cause == FailureCause::kMemory) return !ran_out();
    Recoded& recoded = outcome.value;
    if (!recoded.coded) return false;
    header_ = recoded.header;  // the rows' names from here on
    layout_ = layout_of(header_);
    from_ = "The Parts";
    rebuilt_recovery_ = std::move(recoded.written);
    changed_ = changed_ || !recoded.lines.empty();
    for (std::string& done : recoded.lines) outcome_.lines.push_back(std::move(done));
    if (outcome.failure) {
      stop_unwritten(outcome.failure->file);
      return false;
    }
    return true;
  }

  // False when descriptors or memory ran out.
  bool open_rows() {
    const auto rows = static_cast<std::size_t>(k()) + static_cast<std::size_t>(n());
    data_.resize(static_cast<std::size_t>(k()));
    rows_.assign(rows, nullptr);
    to_fix_.assign(rows, false);
    for (int p = 0; p < k(); ++p) {
      Stream& s = data_[static_cast<std::size_t>(p)];
      s = Stream::open(row_name(p).c_str(), "rb");
      if (!s && descriptors_or_memory_ran_out(s.error())) return false;
      if (s && s.is_regular()) rows_[static_cast<std::size_t>(p)] = &s;
      to_fix_[static_cast<std::size_t>(p)] =
          !rows_[static_cast<std::size_t>(p)] || s.size() != data_part_length(header_, p);
    }
    std::fill(to_fix_.begin() + k(), to_fix_.end(), true);
    place_recovery_rows(found_, header_, rows_);
    // A part whose header passes but whose table fails is one loss: it is
    // no row the rebuild reads, and it is written again.
    for (std::size_t i = 0; i < found_.parts.size() && i < table_failed_.size(); ++i) {
      const int index = found_.parts[i].index;
      if (table_failed_[i] && index <= n()) rows_[static_cast<std::size_t>(k() + index - 1)] = nullptr;
    }
    for (int r = k(); r < k() + n(); ++r) {
      const Stream* part = rows_[static_cast<std::size_t>(r)];
      to_fix_[static_cast<std::size_t>(r)] = part == nullptr || part->size() != layout_.file_size;
    }
    return true;
  }

  // Every block checked against the table: the rows to rewrite, or the stop
  // when a stripe lost more than the recovery parts can give back.
  RebuildResult scan_rows() {
    RebuildJob job;
    job.header = header_;
    job.table = &table_part().stream;
    job.parts = rows_;
    job.workers = rebuild_workers();
    std::optional<PassProgress> progress;
    if (report_ != nullptr) {
      std::vector<std::uint64_t> read;
      for (const Stream* part : rows_) {
        if (part != nullptr) read.push_back(layout_.part_size);
      }
      progress.emplace(*report_, k() + n(), k() + n() - 1, layout_.part_size, std::move(read), no_line,
                       told_);
      progress->start();
      job.progress = &*progress;
    }
    RebuildResult result = rebuild_set(job);
    if (progress) told_ += progress->total();
    return result;
  }

  bool scan() { return take_losses(scan_rows()); }

  // The rows a pass found lost blocks in are to be rewritten; false, with
  // the stop, when a stripe lost more than can be rebuilt.
  bool take_losses(const RebuildResult& rebuilt) {
    if (rebuilt.failure) return !ran_out();
    const RebuildCount& result = rebuilt.value;
    if (!result.table_read || !result.rebuildable) {
      const int first = std::max(0, result.first_beyond);
      stop(cannot_failure(row_name(first), std::max(1, result.more_needed)));
      return false;
    }
    for (std::size_t row = 0; row < rows_.size(); ++row) {
      if (result.lost[row] > 0) to_fix_[row] = true;
    }
    return true;
  }

  // Copies the fixed header (with the row's own index) and the table of the
  // part whose table passed into a rebuilt recovery part.
  bool write_recovery_head(int row, CommitFile& out, Sha256& hash) {
    RecoveryHeader own = header_;
    own.index = row - k() + 1;
    const std::vector<std::uint8_t> head = header_bytes(own);
    if (!hash.update(head.data(), head.size()) ||
        out.stream().write(head.data(), head.size()) != head.size()) {
      return false;
    }
    std::vector<unsigned char> piece(kCopyPiece);
    const std::uint64_t end = layout_.data_offset;
    for (std::uint64_t at = layout_.table_offset; at < end;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), end - at));
      if (!read_padded(table_part().stream, end, at, n, piece.data()) || !hash.update(piece.data(), n) ||
          out.stream().write(piece.data(), n) != n) {
        return false;
      }
      at += n;
    }
    return true;
  }

  // `passes_left`: this row's and the others' still to write.
  bool rewrite_row(int row, std::uint64_t passes_left) {
    const std::string name = row_name(row);
    std::optional<Sha256> hash = Sha256::make();
    CommitFile out(faults_);
    out.flush_always();
    if (!hash) return !ran_out();
    if (out.place(name.c_str(), "") != CommitPlace::kReady || !out.create()) {
      if (descriptors_or_memory_ran_out(out.error())) return !ran_out();
      stop_unwritten(name);
      return false;
    }
    const bool data = row < k();
    if (!data && !write_recovery_head(row, out, *hash)) {
      out.abandon();
      stop_unwritten(name);
      return false;
    }
    // A data part's own bytes from its start; a recovery part's coded bytes
    // after the head just written.
    OutputWriters writer(out.stream(), 1);  // one row, its blocks in order
    RowSink sink(writer);
    const std::uint64_t length = data ? data_part_length(header_, row) : header_.part_size;
    sink.take(row, data ? 0 : layout_.data_offset, length, *hash);
    RebuildJob job;
    job.header = header_;
    job.table = &table_part().stream;
    job.parts = rows_;
    job.wanted.assign(rows_.size(), false);
    job.wanted[static_cast<std::size_t>(row)] = true;
    job.sink = &sink;
    job.workers = rebuild_workers();
    std::optional<PassProgress> progress;
    if (report_ != nullptr) {
      std::vector<std::uint64_t> read;
      for (const Stream* part : rows_) {
        if (part != nullptr) read.push_back(layout_.part_size);
      }
      // The row being written is the part the line names; the passes of
      // the rows still to write follow this one.
      report_->part_begun(row, k() + n() - 1, std::string());
      const auto pass = static_cast<std::uint64_t>(read.size()) * layout_.part_size;
      progress.emplace(*report_, k() + n(), k() + n() - 1, layout_.part_size, std::move(read), nullptr,
                       told_, told_ + passes_left * pass);
      progress->start();
      job.progress = &*progress;
    }
    const RebuildResult result = rebuild_set(job);
    if (progress) told_ += progress->total();
    const std::optional<Digest> digest = hash->finish();
    if (!take_losses(result)) {
      out.abandon();
      return false;
    }
    if (result.value.stopped || !sink.ok() || !digest) {
      out.abandon();
      stop_unwritten(name);
      return false;
    }
    if (data && *digest != header_.part_sums[static_cast<std::size_t>(row)]) {
      out.abandon();
      stop(repair_failure(FailureCause::kNotRebuilt, name, kSumDiffers));
      return false;
    }
    if (!out.commit()) {
      stop_unwritten(name);
      return false;
    }
    if (!data) rebuilt_recovery_.emplace_back(row, *digest);
    changed_ = true;
    outcome_.lines.push_back(rebuilt_line(name));
    return true;
  }

  // The sum file as the split writes it, from the header's sums and the
  // recovery parts' own; rewritten when it is missing, damaged, or lists
  // other recovery parts than the set has.
  bool write_sum_file() {
    bool listed_whole = sums_.state == SumState::kRead &&
                        static_cast<int>(sums_.set.recovery.size()) == n() &&
                        sums_.set.parts == header_.part_sums;
    for (int r = 0; r < n() && listed_whole; ++r) {
      listed_whole = sums_.set.recovery[static_cast<std::size_t>(r)].number == r + 1;
    }
    std::vector<SumLine> lines;
    lines.reserve(static_cast<std::size_t>(k()) + static_cast<std::size_t>(n()));
    for (int p = 0; p < k(); ++p) {
      lines.push_back(SumLine{set_.bare_part(p), header_.part_sums[static_cast<std::size_t>(p)]});
    }
    std::vector<std::optional<Digest>> digests(static_cast<std::size_t>(n()));
    for (const auto& [row, digest] : rebuilt_recovery_) {
      digests[static_cast<std::size_t>(row - k())] = digest;
    }
    // Every recovery part's own SHA-256: a line that disagrees with its
    // whole part is a damaged line, and the sum file is written again.
    std::vector<std::string> unknown;
    for (int r = 0; r < n(); ++r) {
      if (!digests[static_cast<std::size_t>(r)]) unknown.push_back(row_name(k() + r));
    }
    const FileDigests read = digests_of(unknown, workers_);
    if (read.no_memory) return !ran_out();
    for (int r = 0, next = 0; r < n(); ++r) {
      std::optional<Digest>& digest = digests[static_cast<std::size_t>(r)];
      if (!digest) digest = read.digests[static_cast<std::size_t>(next++)];
      if (!digest) {
        stop_unwritten(sum_name_);
        return false;
      }
      listed_whole =
          listed_whole && sums_.set.recovery[static_cast<std::size_t>(r)].digest == *digest;
      lines.push_back(SumLine{set_.bare_recovery(r + 1), *digest});
    }
    if (listed_whole) return true;
    const std::string text = sum_file_text(lines);
    return commit_whole(sum_name_, text.data(), text.size());
  }

  // The control file from the header's bytes, when it stands otherwise.
  bool write_control_file() {
    std::uint8_t bytes[kControlFileSize + 1] = {};
    std::size_t got = 0;
    if (lock_) got = lock_.read_at(bytes, sizeof bytes, 0);
    // Its first 21 bytes are what it tells: a longer file that tells them is whole.
    if (got >= kControlFileSize && std::equal(header_.control.begin(), header_.control.end(), bytes)) {
      return true;
    }
    return commit_whole(control_name_, header_.control.data(), header_.control.size());
  }

  bool commit_whole(const std::string& name, const void* bytes, std::size_t n) {
    CommitFile out(faults_);
    out.flush_always();
    if (out.place(name.c_str(), "") != CommitPlace::kReady || !out.create() ||
        out.stream().write(bytes, n) != n || !out.commit()) {
      out.abandon();
      if (descriptors_or_memory_ran_out(out.error())) return !ran_out();
      stop_unwritten(name);
      return false;
    }
    written_again(name);
    return true;
  }

  void written_again(const std::string& name) {
    changed_ = true;
    outcome_.lines.push_back(line(kWrittenAgain, name.c_str(), from_.c_str()));
  }

  const char* base_;
  SetLayout set_;
  std::string control_name_;
  std::string sum_name_;
  int workers_;  // 0: the crew chooses
  // The rebuild's threads: those asked, else at most kMostRebuildThreads.
  int rebuild_workers() const {
    return workers_ > 0 ? workers_ : thread_count(0, kMostRebuildThreads);
  }
  OperationReport* report_;  // told the progress, where given
  std::uint64_t told_ = 0;   // the bytes of the passes over the rows so far
  FileFaults* faults_;  // met by every file it writes (tests)
  SetLock set_lock_;
  Stream lock_;
  SumFileRead sums_;
  ControlWitness control_;
  SetJudgement judged_;
  std::vector<bool> table_failed_;
  FoundRecovery found_;
  RecoveryHeader header_;
  RecoveryLayout layout_;
  std::vector<Stream> data_;
  std::vector<const Stream*> rows_;
  std::vector<bool> to_fix_;
  std::vector<std::pair<int, Digest>> rebuilt_recovery_;
  bool changed_ = false;
  bool out_of_memory_ = false;  // descriptors or memory ran out: the stop
  std::string from_;            // what a file written again is made from
  RepairOutcome outcome_;
};

}  // namespace

RepairOutcome repair_set(const char* base, int workers, OperationReport* report,
                         FileFaults* faults) {
  try {
    return Repair(base, workers, report, faults).run();
  } catch (const std::bad_alloc&) {
    return RepairOutcome::failed(memory_failure());
  }
}

}  // namespace zolt
