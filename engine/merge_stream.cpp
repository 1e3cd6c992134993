#include "engine/merge_stream.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "engine/control_file.h"
#include "engine/fatal.h"
#include "engine/merge_join.h"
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

class StreamJoin {
 public:
  StreamJoin(MergeCheck& check, Stream& out, OperationReport& report)
      : check_(check), out_(out), report_(report) {
    for (const CheckedPart& part : check.parts.parts) total_ += part.size;
  }

  std::optional<Failure> run() {
    buffer_ = std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[kCopyBlock]);
    if (!buffer_) return memory_failure();
    const bool proven = check_.sums.state == SumState::kRead;
    const int last = check_.source.last_part;
    std::vector<CheckedPart>& parts = check_.parts.parts;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      CheckedPart& part = parts[i];
      const int number = static_cast<int>(i);
      report_.part_begun(number, last, merge_part_line(number, last, MergeMode::kControlFile));
      Stream reopened;
      const Stream* in = part.stream ? &part.stream : open_again(part, reopened);
      if (in == nullptr) return bad_part_failure(part.name, reopened.error());
      std::optional<Digest> first;
      if (proven) {
        std::optional<Failure> failure;
        first = read_through(*in, part, nullptr, failure);
        if (failure) return failure;
        if (first != check_.sums.set.parts[i]) {
          Failure changed = changed_part_failure(part.name, check_.sums.name);
          changed.reason = part.name + ": its SHA-256 differs from its line in " +
                           check_.sums.name + " (changed since the split; no byte of it written)";
          return changed;
        }
      }
      std::optional<Failure> failure;
      const std::optional<Digest> second = read_through(*in, part, &out_, failure);
      if (failure) return failure;
      if (proven && second != first) return changed_while_read(part.name);
    }
    return std::nullopt;
  }

 private:
  // The part opened again when the check could not keep it open: the same
  // file of the same size, else nullptr.
  static const Stream* open_again(const CheckedPart& part, Stream& reopened) {
    reopened = Stream::open(part.name.c_str(), "rb");
    if (!reopened) return nullptr;
    if (reopened.identity() == part.identity && reopened.size_at_open() == part.size) {
      return &reopened;
    }
    reopened = Stream();
    return nullptr;
  }

  // Reads every byte of the part from its start, hashing it, and writes it
  // to `to` when given; its digest (nullopt, with `failure` set, when it
  // could not be read whole, hashed or written).
  std::optional<Digest> read_through(const Stream& in, const CheckedPart& part, Stream* to,
                                     std::optional<Failure>& failure) {
    std::optional<Sha256> hash = Sha256::make();
    if (!hash) {
      failure = memory_failure();
      return std::nullopt;
    }
    for (std::uint64_t at = 0; at < part.size;) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBlock, part.size - at));
      const std::optional<std::size_t> got = in.read_at(buffer_.get(), want, at);
      if (!got || *got != want) {
        failure = bad_part_failure(part.name, got ? 0 : errno);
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
        done_ += want;
        report_.bytes_done(done_, total_);
      }
      at += want;
    }
    std::optional<Digest> digest = hash->finish();
    if (!digest) failure = memory_failure();
    return digest;
  }

  MergeCheck& check_;
  Stream& out_;
  OperationReport& report_;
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
  if (check.parts.failure) return Outcome::failed(*check.parts.failure);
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
