/*
 * Joins a checked set onto a stream, taking a part's bytes either from its file (read_through) or
 * from a rebuild (rebuild_pass, whose blocks arrive at StreamRowSink). merge_to_stream turns the
 * check's refusal or stop into the outcome, then StreamJoin::run takes the parts in number order
 * and join_part picks the way. Where a proof is at hand, both ways run first without the stream to
 * get a digest, and again with it once the digest matches. Recovery parts are looked up at most
 * once; from then on the rows opened for them, not the streams the check left, serve the parts.
 */
#include "engine/merge_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/control_file.h"
#include "engine/failures.h"
#include "engine/merge_join.h"
#include "engine/merge_rebuild.h"
#include "engine/part_files.h"
#include "engine/recovery_pass.h"
#include "engine/sha256.h"
#include "engine/split_copy.h"

namespace zolt {

namespace {

constexpr std::size_t kLineRoom = 128;
constexpr const char* kStreamName = "-";

std::string joining_line(const std::string& output, int last) {
  char line[kLineRoom];
  std::snprintf(line, sizeof line, "Name Of The Splitted File: %s , In %i Part(s)", output.c_str(),
                last);
  return line;
}

Failure changed_while_read(const std::string& name) {
  return message_failure(FailureCause::kChangedPart, name,
                         "%s Changed While It Was Joined: The Stream Stops Here...", name.c_str());
}

// Fits the first pass alone, while the part has put nothing on the stream; a mismatch in the
// second pass goes to changed_while_read.
Failure changed_before_written(const std::string& name, const std::string& proof) {
  Failure changed = changed_part_failure(name, proof);
  changed.reason = name + ": its SHA-256 differs from its line in " + proof +
                   " (changed since the split; no byte of it written)";
  return changed;
}

// The bytes of one data part as a rebuild gives them, cut to the part's own
// length, hashed, and written on when a stream is given. One thread gives
// them, in order.
class StreamRowSink : public RebuildSink {
 public:
  StreamRowSink(int row, std::uint64_t length, Sha256& hash, Stream* out)
      : row_(row), length_(length), hash_(hash), out_(out) {}
  // Other rows and bytes past the part's length are passed over with true, which lets the rebuild
  // go on; false stops it. A block that straddles the end is cut: with length 10, a block of 4
  // bytes at offset 8 gives 2 bytes to the hash and the stream.
  bool blocks(int row, std::uint64_t offset, const unsigned char* bytes, std::size_t n) override {
    if (row != row_ || offset >= length_) return true;
    const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(n, length_ - offset));
    if (!hash_.update(bytes, kept)) {
      hash_failed_ = true;
      return false;
    }
    if (out_ != nullptr && out_->write(bytes, kept) != kept) {
      // A short write may leave no error number; EIO stands in, so that the failure made from it
      // carries a reason.
      write_error_ = out_->error() == 0 ? EIO : out_->error();
      return false;
    }
    written_ += out_ != nullptr ? kept : 0;
    return true;
  }
  bool hash_failed() const { return hash_failed_; }
  int write_error() const { return write_error_; }
  std::uint64_t written() const { return written_; }

 private:
  int row_;
  std::uint64_t length_;
  Sha256& hash_;
  Stream* out_;
  bool hash_failed_ = false;
  int write_error_ = 0;
  std::uint64_t written_ = 0;
};

class StreamJoin {
 public:
  StreamJoin(MergeCheck& check, Stream& out, OperationReport& report)
      : check_(check), out_(out), report_(report), base_(check.source.base) {
    for (const CheckedPart& part : check.parts.parts) total_ += part.size;
  }

  std::optional<Failure> run() {
    // Made before the first part, since read_through reads into it. A lack of memory comes back as
    // null here; other allocations in the join may throw, which merge_to_stream catches.
    buffer_ = std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[kCopyBlock]);
    if (!buffer_) return memory_failure();
    // Recovery parts are sought up front when a part already failed, or when the sum file gave no
    // sums and the recovery header's must serve as proof. Otherwise they are left alone until a
    // part turns out changed.
    if (check_.parts.failure || check_.sums.state != SumState::kRead) find_recovery();
    // Without a recovery part to rebuild it from, a part that failed its
    // check stops the stream before its first byte.
    if (check_.parts.failure && !recovery_) return check_.parts.failure;
    const int last = check_.source.last_part;
    for (int number = 0; number <= last; ++number) {
      report_.part_begun(number, last, merge_part_line(number, last, MergeMode::kControlFile));
      if (auto failure = join_part(number)) return failure;
    }
    for (const std::string& name : rebuilt_) report_.line(ReportLine::kRebuilt, name);
    return std::nullopt;
  }

 private:
  // What proves part `number`: its line in the sum file, else the recovery
  // header's sum; nullopt when nothing does.
  std::optional<Digest> expected(int number) const {
    // The lists are indexed by part number with no range test, so they must reach
    // source.last_part. Once recovery_ is set both outcomes give a digest, which lets join_part
    // dereference the proof for rebuild_part.
    const auto at = static_cast<std::size_t>(number);
    if (check_.sums.state == SumState::kRead) return check_.sums.set.parts[at];
    if (recovery_) return recovery_->header.part_sums[at];
    return std::nullopt;
  }

  std::string proof_name() const {
    if (check_.sums.state == SumState::kRead || !recovery_) return check_.sums.name;
    return recovery_->found.parts.front().name;
  }

  // The part as the check left it (open, or its identity to open it again by).
  const Stream* checked_stream(int number, Stream& reopened) {
    const auto at = static_cast<std::size_t>(number);
    std::vector<CheckedPart>& parts = check_.parts.parts;
    if (at >= parts.size()) return nullptr;
    CheckedPart& part = parts[at];
    if (part.stream) return &part.stream;
    // A file opened again passes for the checked one if its identity and size are those the check
    // saw, so a file put under the same name since is turned away. The stream belongs to the
    // caller because the returned pointer may point to it and must outlive this call.
    reopened = Stream::open(part.name.c_str(), "rb");
    if (reopened && reopened.identity() == part.identity && reopened.size_at_open() == part.size) {
      return &reopened;
    }
    reopened = Stream();
    return nullptr;
  }

  std::optional<Failure> join_part(int number) {
    const std::string name = part_name(base_.c_str(), number);
    const std::optional<Digest> proof = expected(number);
    // With recovery parts found, the file is the one open_rows opened by name, and its length
    // comes from the recovery header. A missing file or one of another size goes to the rebuild
    // without being hashed.
    if (recovery_) {
      const Stream* row = rows_[static_cast<std::size_t>(number)];
      const std::uint64_t length = data_part_length(recovery_->header, number);
      if (row != nullptr && row->size() == length) {
        std::optional<Failure> failure;
        const std::optional<Digest> first = read_through(*row, name, length, nullptr, failure);
        if (failure) return failure;
        if (first == proof) return write_proven(*row, name, length, *first);
      }
      return rebuild_part(number, name, length, *proof);
    }
    Stream reopened;
    const Stream* in = checked_stream(number, reopened);
    const std::vector<CheckedPart>& parts = check_.parts.parts;
    if (in == nullptr) return bad_part_failure(name, reopened.error());
    const std::uint64_t length = parts[static_cast<std::size_t>(number)].size;
    // Nothing to compare with, so one read does both jobs and its digest is dropped.
    if (!proof) {
      std::optional<Failure> failure;
      read_through(*in, name, length, &out_, failure);
      return failure;
    }
    std::optional<Failure> failure;
    const std::optional<Digest> first = read_through(*in, name, length, nullptr, failure);
    if (failure) return failure;
    if (first == proof) return write_proven(*in, name, length, *first);
    // Changed: rebuilt from the recovery parts where they stand.
    if (find_recovery()) return join_part(number);
    return changed_before_written(name, proof_name());
  }

  // The set's recovery parts, looked for once, their rows opened; whether
  // there are some.
  bool find_recovery() {
    if (!looked_for_recovery_) {
      // Set before the search, so a search that found nothing is not repeated.
      looked_for_recovery_ = true;
      recovery_ = merge_recovery(check_);
      if (recovery_) open_rows();
    }
    return recovery_.has_value();
  }

  // The second read of a proven part, written as it is read and hashed again.
  std::optional<Failure> write_proven(const Stream& in, const std::string& name,
                                      std::uint64_t length, const Digest& first) {
    std::optional<Failure> failure;
    const std::optional<Digest> second = read_through(in, name, length, &out_, failure);
    if (failure) return failure;
    // These bytes are on the stream already; the compare catches a file that changed after it was
    // proven, before the next part is begun.
    if (second != first) return changed_while_read(name);
    return std::nullopt;
  }

  // Reads every byte of a part from its start, hashing it, and writes it to
  // `to` when given; its digest (nullopt, with `failure` set, when it could
  // not be read whole, hashed or written).
  std::optional<Digest> read_through(const Stream& in, const std::string& name,
                                     std::uint64_t length, Stream* to,
                                     std::optional<Failure>& failure) {
    std::optional<Sha256> hash = Sha256::make();
    if (!hash) {
      failure = memory_failure();
      return std::nullopt;
    }
    for (std::uint64_t at = 0; at < length;) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBlock, length - at));
      const std::optional<std::size_t> got = in.read_at(buffer_.get(), want, at);
      // A short read fails too, as the length is fixed beforehand; it is told with error 0, since
      // errno is taken just when read_at gave nothing. The test comes first, so no partial block
      // is hashed or written.
      if (!got || *got != want) {
        failure = bad_part_failure(name, got ? 0 : errno);
        return std::nullopt;
      }
      if (!hash->update(buffer_.get(), want)) {
        failure = memory_failure();
        return std::nullopt;
      }
      if (to != nullptr) {
        if (to->write(buffer_.get(), want) != want) {
          failure = creation_failure(kStreamName, to->error());
          return std::nullopt;
        }
        // Counted on writing passes alone, so the proving read does not move the progress.
        tell_written(want);
      }
      at += want;
    }
    std::optional<Digest> digest = hash->finish();
    if (!digest) failure = memory_failure();
    return digest;
  }

  void tell_written(std::uint64_t n) {
    done_ += n;
    // The total rises with the count if more is written than the checked sizes add up to: 150
    // bytes done against 100 known is told as 150 of 150.
    report_.bytes_done(done_, std::max(done_, total_));
  }

  // Every data part and recovery part of the set at hand, in row order.
  void open_rows() {
    const RecoveryHeader& header = recovery_->header;
    const int k = header.data_parts;
    // Sized before pointers into it are taken, as later growth could move the streams and leave
    // rows_ dangling. With 5 data parts and 2 recovery parts, rows 0 to 4 are filled here, and 5
    // and 6 are left to place_recovery_rows. A data part that cannot be opened or is no regular
    // file stays null, which join_part takes as lost.
    data_.resize(static_cast<std::size_t>(k));
    const int rows = k + header.recovery_parts;
    rows_.assign(static_cast<std::size_t>(rows), nullptr);
    for (int p = 0; p < k; ++p) {
      Stream& stream = data_[static_cast<std::size_t>(p)];
      stream = Stream::open(part_name(base_.c_str(), p).c_str(), "rb");
      if (stream && stream.is_regular()) rows_[static_cast<std::size_t>(p)] = &stream;
    }
    place_recovery_rows(recovery_->found, header, rows_);
  }

  // One pass of the rebuild over part `number`'s row: its digest, its bytes
  // written to `to` when given.
  std::optional<Digest> rebuild_pass(int number, std::uint64_t length, Stream* to,
                                     std::optional<Failure>& failure) {
    std::optional<Sha256> hash = Sha256::make();
    if (!hash) {
      failure = memory_failure();
      return std::nullopt;
    }
    StreamRowSink sink(number, length, *hash, to);
    RebuildJob job;
    job.header = recovery_->header;
    job.table = &recovery_->found.parts[static_cast<std::size_t>(recovery_->found.table)].stream;
    job.parts = rows_;
    job.wanted.assign(rows_.size(), false);
    job.wanted[static_cast<std::size_t>(number)] = true;
    job.sink = &sink;
    // One worker, because the hash and the stream both need the row's bytes in order.
    job.workers = 1;
    const RebuildResult result = rebuild_set(job);
    if (result.out_of_memory) {
      failure = memory_failure();
      return std::nullopt;
    }
    if (!result.table_read || !result.rebuildable) {
      Failure beyond = bad_part_failure(part_name(base_.c_str(), std::max(0, result.first_beyond)));
      beyond.reason =
          beyond.file + " Cannot Be Rebuilt: " + more_needed_text(std::max(1, result.more_needed));
      failure = beyond;
      return std::nullopt;
    }
    // The sink stops the rebuild for a failed hash or a failed write. The hash is tested first, so
    // a stop still unexplained is told as a write failure with the sink's error number.
    if (sink.hash_failed()) failure = memory_failure();
    if (result.stopped && !failure) failure = creation_failure(kStreamName, sink.write_error());
    if (failure) return std::nullopt;
    if (to != nullptr) tell_written(sink.written());
    std::optional<Digest> digest = hash->finish();
    if (!digest) failure = memory_failure();
    return digest;
  }

  // A part lost or changed, rebuilt twice from the recovery parts: once to
  // prove it, then into the stream, proven again.
  std::optional<Failure> rebuild_part(int number, const std::string& name, std::uint64_t length,
                                      const Digest& proof) {
    std::optional<Failure> failure;
    const std::optional<Digest> first = rebuild_pass(number, length, nullptr, failure);
    if (failure) return failure;
    if (first != proof) return changed_before_written(name, proof_name());
    const std::optional<Digest> second = rebuild_pass(number, length, &out_, failure);
    if (failure) return failure;
    if (second != first) return changed_while_read(name);
    // Noted after both passes agree, so the list holds parts that went out whole.
    rebuilt_.push_back(name);
    return std::nullopt;
  }

  MergeCheck& check_;
  Stream& out_;
  OperationReport& report_;
  std::string base_;
  bool looked_for_recovery_ = false;
  std::optional<MergeRecovery> recovery_;
  std::vector<Stream> data_;
  std::vector<const Stream*> rows_;
  std::vector<std::string> rebuilt_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace

Outcome merge_to_stream(MergeCheck check, Stream& out, OperationReport& report) {
  if (check.refusal) return Outcome::refused(std::move(*check.refusal));
  if (check.stop) return Outcome::failed(std::move(*check.stop));
  const std::string shown(output_leaf(check.source.output).value_or(""));
  report.line(ReportLine::kJoining, joining_line(shown, check.source.last_part));
  // The join builds strings and vectors that may throw; bad_alloc becomes an ordinary failure
  // here, though bytes already written stay on the stream.
  try {
    if (auto failure = StreamJoin(check, out, report).run()) return Outcome::failed(*failure);
  } catch (const std::bad_alloc&) {
    return Outcome::failed(memory_failure());
  }
  report.line(ReportLine::kWorkDone, "Work Done!...");
  Outcome done;
  done.last_part = check.source.last_part;
  done.output = kStreamName;
  return done;
}

}  // namespace zolt
