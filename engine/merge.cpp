#include "engine/merge.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/control_file.h"
#include "engine/fatal.h"
#include "engine/part_files.h"
#include "platform/state.h"
#include "platform/stream.h"

namespace zolt {

namespace {

constexpr int kAutoStopLastPart = 250;
constexpr std::size_t kLineRoom = 128;

// The refusals of a control file that cannot be trusted, after its name.
struct RefusalText {
  ControlRead reason;
  const char* text;
};
constexpr RefusalText kRefusals[] = {
    {ControlRead::kUnreadable, " Not Exists..."},
    {ControlRead::kShort, " Is Not Complete (Split Not Finished?)..."},
    {ControlRead::kBadName, " Holds No Valid File Name..."},
    {ControlRead::kUnsafeName, " Names A File Out Of This Directory: Refused..."},
};
constexpr const char* kNotExists = " Not Exists...";
constexpr const char* kOwnOutput = " Is A Part Or The CFG: Refused...";

const char* refusal_text(ControlRead reason) {
  for (const RefusalText& r : kRefusals) {
    if (r.reason == reason) return r.text;
  }
  return kRefusals[0].text;
}

// The size of the part open as `part`: that of the open file itself. The
// search also matches names that differ in case, or through wildcards and the
// 8.3 cut, and another file's size would cut the output short; the open
// file's own size has no clamp at 4 GiB and needs no walk of the directory.
std::uint64_t part_size(const Stream& part) { return part.size().value_or(0); }

std::string joining_line(const char* output, MergeMode mode, int last) {
  char line[kLineRoom];
  if (mode == MergeMode::kAutoStop) {
    std::snprintf(line, sizeof line, "Name Of The Splitted File: %s , In Auto Stop Mode...",
                  output);
  } else {
    std::snprintf(line, sizeof line, "Name Of The Splitted File: %s , In %i Part(s)", output, last);
  }
  return line;
}

std::string part_line(int number, int last, MergeMode mode) {
  char line[kLineRoom];
  std::snprintf(line, sizeof line, "File Number %i Of %i%s", number, last,
                mode == MergeMode::kAutoStop ? " At Maximum..." : "");
  return line;
}

// Copies all `size` bytes of `part` to `output` in chunks, telling the bytes
// done; false when fewer were moved.
bool copy_part(Stream& output, Stream& part, std::uint64_t size, std::uint64_t& done,
               std::uint64_t total, OperationReport& report) {
  for (std::uint64_t left = size; left > 0;) {
    const std::uint64_t chunk = std::min(left, kMergeCopyChunk);
    const std::uint64_t moved = output.copy_from(part, chunk);
    done += moved;
    report.bytes_done(done, std::max(done, total));
    if (moved != chunk) return false;
    left -= chunk;
  }
  return true;
}

// The bytes of parts 0 to `last` that open (up to the first missing one),
// for the progress.
std::uint64_t parts_total(const char* base, int last) {
  std::uint64_t total = 0;
  for (int n = 0; n <= last; ++n) {
    char name[kPartNameRoom];
    make_part_name(base, n, name);
    const Stream part = Stream::open(name, "rb");
    if (!part) break;
    total += part.size().value_or(0);
  }
  return total;
}

// Creates `output` and appends parts 0 to `last` (fewer when one is missing
// in auto-stop mode). Anything short of the whole output is a failure.
Outcome join_parts(const char* base, MergeMode mode, const char* output, int last,
                   OperationReport& report) {
  Stream out = Stream::open(output, "wb");
  if (!out) return Outcome::failed(creation_failure(output));
  const std::uint64_t total = parts_total(base, last);
  std::uint64_t done = 0;
  int joined = -1;
  for (int n = 0; n <= last; ++n) {
    char name[kPartNameRoom];
    make_part_name(base, n, name);
    Stream part = Stream::open(name, "rb");
    if (!part) {
      if (mode == MergeMode::kAutoStop) break;
      return Outcome::failed(not_found_failure(name));
    }
    report.part_begun(n, last, part_line(n, last, mode));
    if (!copy_part(out, part, part_size(part), done, total, report)) {
      return Outcome::failed(creation_failure(output));
    }
    joined = n;
  }
  if (!out.close()) return Outcome::failed(creation_failure(output));
  Outcome outcome;
  outcome.last_part = joined;
  outcome.output = output;
  return outcome;
}

}  // namespace

MergeCheck check_merge_source(const char* base, MergeMode mode) {
  MergeCheck check;
  char first[kPartNameRoom];
  std::snprintf(first, sizeof first, mode == MergeMode::kAutoStop ? "%.8s.000" : "%.8s.CFG", base);
  check.source.first_file = first;
  if (exist(first) == 0) {
    check.refusal = Refusal{first, kNotExists};
    return check;
  }
  if (mode == MergeMode::kAutoStop) {
    check.source.last_part = kAutoStopLastPart;
    return check;
  }
  char field[kNameFieldSize];
  std::uint8_t last = 0;
  const ControlRead read = control_file_read(first, field, last);
  if (read != ControlRead::kOk) {
    check.refusal = Refusal{first, refusal_text(read)};
    return check;
  }
  check.source.output = field;
  check.source.last_part = last;
  return check;
}

Outcome merge_file(const char* base, MergeMode mode, const char* output, OperationReport& report) {
  MergeCheck check = check_merge_source(base, mode);
  if (check.refusal) return Outcome::refused(std::move(*check.refusal));
  const std::string target = mode == MergeMode::kAutoStop ? output : check.source.output;
  const int last = check.source.last_part;
  if (is_own_file(target.c_str(), base, last)) return Outcome::refused(Refusal{target, kOwnOutput});
  report.line(ReportLine::kJoining, joining_line(target.c_str(), mode, last));
  Outcome outcome = join_parts(base, mode, target.c_str(), last, report);
  if (outcome.kind == OutcomeKind::kDone) report.line(ReportLine::kWorkDone, "Work Done!...");
  return outcome;
}

}  // namespace zolt
