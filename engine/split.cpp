#include "engine/split.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "engine/control_file.h"
#include "engine/failures.h"
#include "engine/part_files.h"
#include "engine/recovery_code.h"
#include "engine/recovery_files.h"
#include "engine/set_layout.h"
#include "engine/set_lock.h"
#include "engine/split_copy.h"
#include "engine/split_crew.h"
#include "engine/split_slice.h"
#include "engine/split_steps.h"
#include "engine/sum_file.h"
#include "platform/files/names.h"
#include "platform/files/places.h"
#include "platform/files/stream.h"

namespace zolt {

namespace {

constexpr std::size_t kLineRoom = 64;
constexpr std::int64_t kLongMin = -2'147'483'648LL;  // the lowest number taken as a 32-bit pattern
constexpr std::int64_t kReadMax = std::numeric_limits<std::int64_t>::max();

constexpr const char* kDiskWord = "disk";
constexpr const char* kNotExists = " Not Exists...";
constexpr const char* kNoBaseName = " Has No Base Name: Refused...";
constexpr const char* kOwnFile = " Is A Part Or The CFG Of This Split: Refused...";
// Short enough for the desk's row after two names of 19 characters.
constexpr const char* kOtherSet = ": Set Of ";
constexpr const char* kOtherSetEnd = " Here (--replace)...";

constexpr const char* kSizeRange = "A split size is 3 to 4 100 000 000, or disk";
constexpr const char* kSizeSuffixesAllowed =
    ": after its digits a size takes nothing or one of k, K, KiB, KB, m, M, MiB, MB, g, G, "
    "GiB, GB";
// The most a split can hold: 251 parts of the largest size.
constexpr std::uint64_t kMostSplit = std::uint64_t{kMostDataParts} * kMaxSplitSize;

bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A number shown as the 32-bit signed value its pattern stands for.
long as_signed(std::uint32_t value) {
  return static_cast<long>(static_cast<std::int32_t>(value));
}

std::string work_done_line(std::uint32_t sum) {
  char line[kLineRoom];
  std::snprintf(line, sizeof line, "Work Done!... (CRC=%li)", as_signed(sum));
  return line;
}

// The recovery parts of a whole set, coded from its parts on every core.
RecoveryParts write_recovery(const SplitSource& source, const char* field, std::uint32_t part_size,
                             const SplitCopy& copy, int count, int workers,
                             FileFaults* faults) {
  RecoveryPlan plan;
  plan.base = source.base;
  plan.source_size = source.size;
  plan.part_size = part_size;
  for (const SumLine& part : copy.part_sums) plan.part_sums.push_back(part.digest);
  std::copy_n(field, kNameFieldSize, plan.control.begin());
  plan.control[kNameFieldSize] = copy.last_part;
  plan.count = count;
  plan.faults = faults;
  plan.workers = workers;  // 0: as many as the crew gives
  return write_recovery_set(plan);
}

// The stop before anything is written when the parts and `count` recovery
// parts would be more than a set holds.
std::optional<Failure> recovery_room(int parts, int count) {
  if (count == 0 || parts + count <= kMostSetParts) return std::nullopt;
  Failure failure = message_failure(FailureCause::kTooManyParts, "",
                                    "Out Of Handles (%i Parts And %i Recovery Parts)", parts, count);
  char reason[kLineRoom * 2];
  std::snprintf(reason, sizeof reason,
                "%i parts and %i recovery parts are more than 255: at most %i recovery parts fit",
                parts, count, std::max(0, kMostSetParts - parts));
  failure.reason = reason;
  return failure;
}

}  // namespace

// The refusal of a split whose base already has a set of another file
// here: its control file names a file that is not this one (ignoring ASCII
// case). A control file that cannot be read or holds no valid name is no
// set of another file; one held by a run is left to the split's own lock.
std::optional<Refusal> other_files_set(const char* name, const char* control,
                                       const char* field) {
  char stored[kNameFieldSize] = {};
  std::uint8_t last = 0;
  if (control_file_read(control, stored, last) != ControlRead::kOk) return std::nullopt;
  if (equal_ignoring_case(stored, field)) return std::nullopt;
  return Refusal{name, kOtherSet + std::string(stored) + kOtherSetEnd,
                 std::string(control) + " holds the set of " + stored +
                     "; --replace splits over it"};
}

ClaimedBase claim_base(const char* name, const char* base, const char* control, const char* field,
                       const SplitTuning& tuning) {
  ClaimedBase claimed;
  claimed.lock = take_set_lock(base, true);
  if (claimed.lock.state == SetLockState::kBusy) {
    claimed.stop = Outcome::refused(Refusal{name, std::string(": ") + control + kControlInUse});
    return claimed;
  }
  if (!tuning.replace) {
    if (auto refusal = other_files_set(name, control, field)) {
      claimed.stop = Outcome::refused(*refusal);
      return claimed;
    }
  }
  claimed.control = control_file_begin(control, field, tuning.faults);
  if (claimed.control.state == ControlBegin::kBusy) {
    claimed.stop = Outcome::refused(Refusal{name, std::string(": ") + control + kControlInUse});
    return claimed;
  }
  if (claimed.control.state == ControlBegin::kFailed) {
    claimed.stop =
        Outcome::failed(creation_or_memory_failure(control, claimed.control.stream.error()));
    return claimed;
  }
  if (tuning.sums && inspect_sum_place(base) == SumPlace::kForeign) {
    claimed.stop = Outcome::failed(creation_failure(SetLayout(base).sum(), EEXIST));
    return claimed;
  }
  if (auto failure = remove_old_sums(base)) {
    claimed.stop = Outcome::failed(*failure);
    return claimed;
  }
  remove_old_recovery_parts(base);
  return claimed;
}

// The stop before anything is written of a source that needs more parts
// than a set holds: the parts it would take, and the size that fits.
Failure too_many_parts(const std::string& name, std::uint64_t total, int last_part) {
  Failure failure =
      message_failure(FailureCause::kTooManyParts, "", "Out Of Handles (%i)", last_part);
  failure.reason = too_many_parts_reason(name, total);
  return failure;
}

namespace {

// What stands under a source's name that the split cannot read, in plain
// words; empty when nothing tells more than the line.
std::string not_a_source_reason(const char* source) {
  const EntryLook look = look_at_entry(source);
  const std::string named = std::string(source) + ": ";
  switch (look.kind) {
    case EntryKind::kFolder: return named + "a folder, not a file";
    case EntryKind::kDevice: return named + "a device, not a file";
    case EntryKind::kFifo: return named + "a FIFO, not a file";
    case EntryKind::kSocket: return named + "a socket, not a file";
    case EntryKind::kFile:
      return look.readable ? std::string() : named + "no permission to read it";
    case EntryKind::kNothing: break;
  }
  // Nothing there: the line itself says so.
  const bool told = look.error == 0 || look.error == ENOENT;
  return told ? std::string() : named + system_reason(look.error);
}

}  // namespace

// The end of a copy in which every part was written and closed: sums that
// differ leave the control file at its 20 bytes; otherwise its last byte is
// written (251 when the parts ran out, which stops the run all the same),
// and only then, the control file closed and its lock gone, is the work-done
// line told. A whole set's sum file is written before that last byte; one
// that ran out of parts has none.
Outcome finish_split(const SplitSource& source, const char* control_name, Stream& control,
                     const char* field, std::uint32_t part_size, const SplitCopy& copy,
                     const SplitTuning& tuning, OperationReport& report) {
  const bool write_sums = tuning.sums;
  const SplitSums& sums = copy.sums;
  if (sums.read != sums.written) {
    return Outcome::failed(message_failure(FailureCause::kSumMismatch, "",
                                           "CRC Error !!! : %li %li", as_signed(sums.read),
                                           as_signed(sums.written)));
  }
  const bool too_many = copy.last_part > kLastPartNumber;
  if (write_sums && !too_many) {
    std::vector<SumLine> listed = copy.part_sums;
    if (tuning.recovery > 0) {
      const RecoveryParts recovery =
          write_recovery(source, field, part_size, copy, tuning.recovery, tuning.workers,
                         tuning.faults);
      if (recovery.failure) return Outcome::failed(*recovery.failure);
      listed.insert(listed.end(), recovery.value.begin(), recovery.value.end());
    }
    if (auto failure = write_sum_file(source.base, listed, tuning.faults)) {
      return Outcome::failed(*failure);
    }
  }
  if (!control_file_finish(control, copy.last_part)) {
    return Outcome::failed(creation_failure(control_name, control.error()));
  }
  if (too_many) return Outcome::failed(too_many_parts(source.name, source.size, copy.last_part));
  report.line(ReportLine::kWorkDone, work_done_line(sums.written));
  Outcome done;
  done.last_part = copy.last_part;
  done.sum = sums.written;
  return done;
}

namespace {

// The copy, where memory that runs out anywhere in it (the lists of parts
// and their ends on this thread; the workers allocate nothing) is the
// memory stop, never an end of the program.
SplitCopy copy_without_throwing(const SplitSource& source, std::uint32_t part_size,
                                OperationReport& report, const SplitTuning& tuning) {
  try {
    return copy_parts(source.stream, source.size, source.name.c_str(), source.base, part_size,
                      report, tuning);
  } catch (const std::bad_alloc&) {
    SplitCopy copy;
    copy.failure = memory_failure();
    return copy;
  }
}

}  // namespace

SourceCheck check_split_source(const char* source) {
  SourceCheck check;
  const auto refuse = [&check, source](const char* reason) {
    check.refusal = Refusal{source, reason};
    return std::move(check);
  };
  Stream stream = Stream::open(source, "rb");
  const std::optional<FileIdentity> identity = stream.identity();
  const std::optional<std::uint64_t> size = stream.size_at_open();
  if (!stream && descriptors_or_memory_ran_out(stream.error())) {
    check.stop = memory_failure();
    return check;
  }
  if (!stream.is_regular() || !identity || !size) {
    check.refusal = Refusal{source, kNotExists, not_a_source_reason(source)};
    return check;
  }
  // A file the kernel makes as it is read (/proc, /sys) says 0 bytes and
  // still gives some: its parts would hold none of them.
  unsigned char probe = 0;
  if (*size == 0 && stream.read_at(&probe, 1, 0) > 0) {
    check.refusal = Refusal{source, kNotExists,
                            std::string(source) +
                                ": its size is 0, yet it gives bytes when read: not a plain file"};
    return check;
  }
  SplitSource checked{std::move(stream), source, {}, *size};
  derive_base_name(source, checked.base);
  if (checked.base[0] == '\0') return refuse(kNoBaseName);
  // The merge recreates the source under its own name beside the parts: an
  // own name that is one of them could never be joined back. Under any other
  // name it may still be one of them here, through a hard link or a link.
  const char* own = own_file_name(source);
  const SetLayout set(checked.base);
  if (set.is_own_name(own, kLastPartNumber) || set.recovery_index(own) || set.is_lock(own) ||
      own_file_is(*identity, checked.stream.sole_name(), checked.base, kLastPartNumber)) {
    return refuse(kOwnFile);
  }
  check.source = std::move(checked);
  return check;
}

Outcome split_file(const char* source, const char* size_text, OperationReport& report,
                   const SplitTuning& tuning) {
  SourceCheck check = check_split_source(source);
  if (check.stop) return Outcome::failed(std::move(*check.stop));
  if (check.refusal) return Outcome::refused(std::move(*check.refusal));
  return split_file(std::move(*check.source), size_text, report, tuning);
}

Outcome split_file(SplitSource source, const char* size_text, OperationReport& report,
                   const SplitTuning& tuning) {
  const std::optional<std::uint32_t> size = split_size_of(size_text);
  if (!size) return Outcome::failed(invalid_size(size_text));
  const char* name = source.name.c_str();
  const char* base = source.base;
  char field[kNameFieldSize] = {};
  std::strncpy(field, own_file_name(name), sizeof field - 1);
  const SetLayout set(base);
  const std::string control_name = set.control();
  const char* control = control_name.c_str();
  // Nothing is written before every name the split will need is known to
  // take a new file.
  const SplitPlan plan = plan_split(source.size, *size);
  if (plan.last_part > kLastPartNumber) {
    return Outcome::failed(too_many_parts(source.name, source.size, plan.last_part));
  }
  const int last = plan.parts - 1;
  if (!tuning.replace) {
    if (auto refusal = other_files_set(name, control, field)) return Outcome::refused(*refusal);
  }
  if (auto failure = check_part_places(base, control, last)) return Outcome::failed(*failure);
  // The sum file's name is taken only by a split that writes sums: there
  // the source may not bear it, and a file under it that is not a sum file
  // of this base is never replaced.
  if (tuning.sums) {
    if (set.is_sum(own_file_name(name))) return Outcome::refused(Refusal{name, kOwnFile});
    if (auto failure = check_place(set.sum().c_str())) return Outcome::failed(*failure);
    if (inspect_sum_place(base) == SumPlace::kForeign) {
      return Outcome::failed(creation_failure(set.sum(), EEXIST));
    }
  }
  if (auto failure = recovery_room(last + 1, tuning.recovery)) return Outcome::failed(*failure);
  if (auto failure = check_recovery_places(base, tuning.recovery)) return Outcome::failed(*failure);
  ClaimedBase claimed = claim_base(name, base, control, field, tuning);
  if (claimed.stop) return *claimed.stop;
  // The split copies the bytes the source had when it was opened: bytes it
  // gains later are in no part, and bytes it loses are a read error.
  const SplitCopy copy = copy_without_throwing(source, *size, report, tuning);
  source.stream.close();
  if (copy.failure) return Outcome::failed(*copy.failure);
  return finish_split(source, control, claimed.control.stream, field, *size, copy, tuning, report);
}

std::optional<std::uint32_t> split_size_of(const char* size_text) {
  const SizeReading reading = read_split_size(size_text);
  return reading.whole ? split_size_bytes(reading.value) : std::nullopt;
}

Failure invalid_size(const char* size_text) {
  const SizeReading reading = read_split_size(size_text);
  Failure failure = message_failure(FailureCause::kInvalidSize, "",
                                    "%lld: File Split Size Is Invalid (Over/UnderFlow..).",
                                    static_cast<long long>(reading.value));
  failure.reason = reading.whole ? kSizeRange : std::string(size_text) + kSizeSuffixesAllowed;
  return failure;
}

std::string too_many_parts_reason(const std::string& name, std::uint64_t total) {
  constexpr auto kMostParts = static_cast<std::uint64_t>(kMostDataParts);
  char line[kLineRoom * 2];
  if (total > kMostSplit) {
    std::snprintf(line, sizeof line, "%s: no size fits it in 251 parts (at most %llu bytes)",
                  name.c_str(), static_cast<unsigned long long>(kMostSplit));
  } else {
    const std::uint64_t fitting = (total + kMostParts - 1) / kMostParts;
    std::snprintf(line, sizeof line, "%s: the smallest size that fits it in 251 parts is %llu",
                  name.c_str(), static_cast<unsigned long long>(fitting));
  }
  return line;
}

namespace {

// The units a size's suffix stands for.
struct SizeSuffix {
  const char* text;
  std::int64_t unit;
};
constexpr std::int64_t kKibi = 1024;
constexpr std::int64_t kKilo = 1000;
constexpr SizeSuffix kSizeSuffixes[] = {
    {"k", kKibi},
    {"K", kKibi},
    {"KiB", kKibi},
    {"KB", kKilo},
    {"m", kKibi * kKibi},
    {"M", kKibi * kKibi},
    {"MiB", kKibi * kKibi},
    {"MB", kKilo * kKilo},
    {"g", kKibi * kKibi * kKibi},
    {"G", kKibi * kKibi * kKibi},
    {"GiB", kKibi * kKibi * kKibi},
    {"GB", kKilo * kKilo * kKilo},
};

// Where the digits of a size text end: after leading white space, a sign
// and the digits.
const char* after_digits(const char* text) {
  const char* p = text;
  while (is_white_space(*p)) ++p;
  if (*p == '-' || *p == '+') ++p;
  while (is_digit(*p)) ++p;
  return p;
}

// `value` times `unit` (> 0), held at the signed 64-bit limits.
std::int64_t scaled(std::int64_t value, std::int64_t unit) {
  if (value > kReadMax / unit) return kReadMax;
  if (value < std::numeric_limits<std::int64_t>::min() / unit) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return value * unit;
}

}  // namespace

SizeReading read_split_size(const char* text) {
  SizeReading reading;
  reading.value = parse_split_size(text);
  if (std::strcmp(text, kDiskWord) == 0) return reading;
  const char* rest = after_digits(text);
  if (*rest == '\0') return reading;
  for (const SizeSuffix& suffix : kSizeSuffixes) {
    if (std::strcmp(rest, suffix.text) == 0) {
      reading.value = scaled(reading.value, suffix.unit);
      return reading;
    }
  }
  reading.whole = false;
  return reading;
}

std::int64_t parse_split_size(const char* text) {
  if (std::strcmp(text, kDiskWord) == 0) return kDiskSize;
  const char* p = text;
  while (is_white_space(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // Digits gathered as a magnitude that stops one above the highest value, so
  // that both limits are reached exactly and nothing overflows.
  std::uint64_t magnitude = 0;
  constexpr std::uint64_t kCap = static_cast<std::uint64_t>(kReadMax) + 1;
  for (; is_digit(*p); ++p) {
    const auto digit = static_cast<std::uint64_t>(*p - '0');
    magnitude = magnitude > (kCap - digit) / 10 ? kCap : magnitude * 10 + digit;
  }
  if (!negative) return static_cast<std::int64_t>(std::min(magnitude, kCap - 1));
  if (magnitude == kCap) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

std::optional<std::uint32_t> split_size_bytes(std::int64_t value) {
  if (value < kLongMin) return std::nullopt;
  // A negative number stands for its 32-bit pattern, as a 32-bit reading gave it.
  const std::int64_t bytes = value < 0 ? value + (std::int64_t{1} << 32) : value;
  if (bytes < kMinSplitSize || bytes > kMaxSplitSize) return std::nullopt;
  return static_cast<std::uint32_t>(bytes);
}

const char* own_file_name(const char* name) {
  return split_path(name).leaf.data();  // the leaf runs to the end of `name`
}

void derive_base_name(const char* name, char* base) {
  const char* own = own_file_name(name);
  int n = 0;
  while (n < kBaseNameLength && own[n] != '\0' && own[n] != '.') {
    base[n] = own[n];
    ++n;
  }
  base[n] = '\0';
}

}  // namespace zolt
