/*
 * Splits a stream whose length is unknown until it ends. Checks that need no data come first: the
 * size, the base name, clashes with other files and the claim on the base. The copy then reads
 * blocks into one buffer, cuts them at part boundaries and hashes each part as it is written. What
 * depends on the number of parts, such as room for recovery parts, is checked only after the copy.
 */
#include "engine/split_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "engine/control_file.h"
#include "engine/failures.h"
#include "engine/part_files.h"
#include "engine/recovery_code.h"
#include "engine/set_layout.h"
#include "engine/recovery_files.h"
#include "engine/set_lock.h"
#include "engine/split.h"
#include "engine/split_slice.h"
#include "engine/split_steps.h"
#include "engine/sum_file.h"

namespace zolt {

namespace {

constexpr std::size_t kLineRoom = 64;
constexpr const char* kNoBaseName = " Has No Base Name: Refused...";
constexpr const char* kOwnName = " Is A Part Or The CFG Of This Split: Refused...";

std::string part_line(int number) {
  char line[kLineRoom];
  std::snprintf(line, sizeof line, "File Number %i In Progress... (Whith CRC)", number);
  return line;
}

// The copy of a stream: the parts, and every byte read, one more than the
// parts hold when the stream needed a 252nd part.
struct StreamCopy {
  SplitCopy copy;
  std::uint64_t read = 0;
};

// One part being written: its file, its hash, what it holds so far.
struct OpenPart {
  PartFile file;
  std::uint64_t held = 0;
};

// Keeps the state of one copy between reads, since a read may end inside a part or span several.
// What it refers to must outlive it, and run is called once because it moves the result out.
class StreamSplitter {
 public:
  StreamSplitter(Stream& input, const char* base, std::uint32_t part_size, OperationReport& report,
                 const SplitTuning& tuning)
      : input_(input), base_(base), part_size_(part_size), report_(report), tuning_(tuning) {}

  StreamCopy run() {
    kit_ = make_copy_kit(tuning_.sums);
    if (!kit_.whole(tuning_.sums)) return stopped(memory_failure());
    // Part 0 is begun before anything is read, so an empty stream still gives one part, empty,
    // with last_part 0.
    if (!begin(0)) return std::move(result_);
    for (;;) {
      const std::size_t got = input_.read(kit_.buffer.data(), kit_.buffer.size());
      // Checked before the count, as a failed read that gave no bytes would otherwise pass for the
      // end of the stream. Bytes that came with the error are not written.
      if (input_.failed()) return stopped(read_failure(input_.error()));
      if (got == 0) break;
      if (!take(kit_.buffer.data(), got)) return std::move(result_);
    }
    if (!end_part()) return std::move(result_);
    result_.copy.last_part = static_cast<std::uint8_t>(number_);
    return std::move(result_);
  }

 private:
  StreamCopy stopped(Failure failure) {
    part_.file.stream.close();
    result_.copy.failure = std::move(failure);
    return std::move(result_);
  }

  Failure read_failure(int error) const {
    Failure failure =
        message_failure(FailureCause::kRead, "-", "-: Read Error, File Not Split (Bad Disk?..).");
    failure.error = error;
    return failure;
  }

  bool begin(int number) {
    number_ = number;
    report_.part_begun(number, number, part_line(number));
    part_ = OpenPart{create_part(base_, number), 0};
    part_.file.stream.set_faults(tuning_.faults, number);
    if (!part_.file.stream) {
      result_.copy.failure = creation_or_memory_failure(part_.file.name, part_.file.stream.error());
      return false;
    }
    // From part 1 on, the first byte is left out of the byte sums; write clears the mark after the
    // part's first piece.
    carried_ = number > 0;
    return true;
  }

  // Closes the part written, its sum kept.
  bool end_part() {
    if (kit_.hash) {
      const std::optional<Digest> digest = kit_.hash->finish();
      if (!digest) {
        stopped(memory_failure());
        return false;
      }
      result_.copy.part_sums.push_back(SumLine{part_.file.spelled, *digest});
    }
    if (!part_.file.stream.close()) {
      result_.copy.failure = creation_or_memory_failure(part_.file.name, part_.file.stream.error());
      return false;
    }
    return true;
  }

  // The bytes of one read, into the parts they fall in.
  bool take(const unsigned char* bytes, std::size_t n) {
    while (n > 0) {
      // A full part is closed when the next byte comes, not on its own last one. With a part size
      // of 4, a read of 10 bytes goes out as 4, 4 and 2, while a stream of 8 ends with two parts.
      if (part_.held == part_size_) {
        if (!end_part()) return false;
        if (number_ == kLastPartNumber) {
          result_.read += 1;  // the byte that a 252nd part would have held
          // Marks the overrun without a failure, so the caller goes on to finish_split, which
          // stops the split. At a part size of 1000 the parts hold 251000 bytes and `read` is
          // 251001, so 1000 no longer counts as a size that fits.
          result_.copy.last_part = kLastPartNumber + 1;
          return false;
        }
        if (!begin(number_ + 1)) return false;
      }
      // At least 1, since bytes remain and the part has room; write relies on this when it skips a
      // first byte.
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(n, part_size_ - part_.held));
      if (!write(bytes, want)) return false;
      bytes += want;
      n -= want;
    }
    return true;
  }

  bool write(const unsigned char* bytes, std::size_t n) {
    const std::size_t first = carried_ ? 1 : 0;
    const std::uint32_t sum = byte_sum(bytes + first, n - first);
    carried_ = false;
    // Added before the write, and to `written` only after it, so a piece that fails counts in the
    // first sum alone.
    result_.copy.sums.read += sum;
    Stream& out = part_.file.stream;
    if (out.write(bytes, n) != n) {
      result_.copy.failure = creation_or_memory_failure(part_.file.name, out.error());
      out.close();
      return false;
    }
    result_.copy.sums.written += sum;
    if (kit_.hash && !kit_.hash->update(bytes, n)) {
      stopped(memory_failure());
      return false;
    }
    part_.held += n;
    result_.read += n;
    report_.bytes_done(result_.read, 0);
    return true;
  }

  Stream& input_;
  const char* base_;
  std::uint32_t part_size_;
  OperationReport& report_;
  const SplitTuning& tuning_;
  CopyKit kit_;
  OpenPart part_;
  int number_ = 0;
  bool carried_ = false;
  StreamCopy result_;
};

StreamCopy copy_stream(Stream& input, const char* base, std::uint32_t part_size,
                       OperationReport& report, const SplitTuning& tuning) {
  try {
    return StreamSplitter(input, base, part_size, report, tuning).run();
  } catch (const std::bad_alloc&) {
    StreamCopy copy;
    copy.copy.failure = memory_failure();
    return copy;
  }
}

}  // namespace

Outcome split_stream(Stream& input, const char* name, const char* size_text,
                     OperationReport& report, const SplitTuning& tuning) {
  const std::optional<std::uint32_t> size = split_size_of(size_text);
  if (!size) return Outcome::failed(invalid_size(size_text));
  SplitSource source{Stream{}, name, {}, 0};
  derive_base_name(name, source.base);
  const char* base = source.base;
  if (base[0] == '\0') return Outcome::refused(Refusal{name, kNoBaseName});
  // The merge recreates the stored name beside the parts: it must be none of them.
  const SetLayout set(base);
  if (set.is_own_name(name, kLastPartNumber) || set.is_sum(name) || set.recovery_index(name)) {
    return Outcome::refused(Refusal{name, kOwnName});
  }
  // Zeroed and filled one short of its size, so the field ends in a zero even when a longer name
  // is cut.
  char field[kNameFieldSize] = {};
  std::strncpy(field, name, sizeof field - 1);
  const std::string control_name = set.control();
  const char* control = control_name.c_str();
  if (!tuning.replace) {
    if (auto refusal = other_files_set(name, control, field)) return Outcome::refused(*refusal);
  }
  if (auto failure = check_part_places(base, control, 0)) return Outcome::failed(*failure);
  if (tuning.sums) {
    if (auto failure = check_place(set.sum().c_str())) return Outcome::failed(*failure);
    // A file under the sum file's name that is no sum file of this base is never replaced.
    if (inspect_sum_place(base) == SumPlace::kForeign) {
      return Outcome::failed(creation_failure(set.sum(), EEXIST));
    }
  }
  if (auto failure = check_recovery_places(base, tuning.recovery)) return Outcome::failed(*failure);
  // Must live until the function returns: it holds the base's lock and the control stream that
  // finish_split writes to. Released earlier, another split could take the base while these parts
  // are being written.
  ClaimedBase claimed = claim_base(name, base, control, field, tuning);
  if (claimed.stop) return *claimed.stop;
  const StreamCopy copied = copy_stream(input, base, *size, report, tuning);
  if (copied.copy.failure) return Outcome::failed(*copied.copy.failure);
  source.size = copied.read;
  const int parts = copied.copy.last_part + 1;
  // The number of parts is known only now, so this stop comes after they are written. With
  // last_part 9, 10 parts are added to the recovery parts. An overrun is left to finish_split,
  // which has its own stop for it.
  if (tuning.recovery > 0 && parts + tuning.recovery > kMostSetParts &&
      copied.copy.last_part <= kLastPartNumber) {
    return Outcome::failed(message_failure(FailureCause::kTooManyParts, "",
                                           "Out Of Handles (%i Parts And %i Recovery Parts)", parts,
                                           tuning.recovery));
  }
  return finish_split(source, control, claimed.control.stream, field, *size, copied.copy, tuning,
                      report);
}

}  // namespace zolt
