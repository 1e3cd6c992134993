#include "engine/merge.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/control_file.h"
#include "engine/fatal.h"
#include "engine/merge_parts.h"
#include "engine/part_files.h"
#include "platform/files/commit_file.h"
#include "platform/files/names.h"
#include "platform/files/stream.h"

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
    {ControlRead::kBusy, kControlInUse},
    {ControlRead::kShort, " Is Not Complete (Split Not Finished?)..."},
    {ControlRead::kBadName, " Holds No Valid File Name..."},
    {ControlRead::kUnsafeName, " Names A File Out Of This Directory: Refused..."},
};
constexpr const char* kOwnOutput = " Is A Part Or The CFG: Refused...";
constexpr const char* kBeyondGap = " Is Beyond A Missing Part: Not Joined...";

const char* refusal_text(ControlRead reason) {
  for (const RefusalText& r : kRefusals) {
    if (r.reason == reason) return r.text;
  }
  return kRefusals[0].text;
}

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

std::uint64_t parts_total(const std::vector<CheckedPart>& parts) {
  std::uint64_t total = 0;
  for (const CheckedPart& part : parts) total += part.size;
  return total;
}

// The part as it was checked: the stream the check kept, or else the part
// opened again, the same file of the same size; else a closed stream, whose
// error() tells why it did not open.
Stream open_checked(CheckedPart& checked) {
  if (checked.stream) return std::move(checked.stream);
  Stream part = Stream::open(checked.name.c_str(), "rb");
  if (!part || (part.identity() == checked.identity && part.size_at_open() == checked.size)) {
    return part;
  }
  return Stream();
}

// Appends the checked parts to the temporary file of `out`, then commits it
// onto the output. Anything short of the whole output is a failure, and
// leaves the output as it was.
Outcome join_parts(std::vector<CheckedPart>& parts, MergeMode mode, const char* output, int last,
                   CommitFile& out, OperationReport& report, FileFaults* faults) {
  if (!out.create()) return Outcome::failed(creation_failure(output, out.error()));
  out.stream().set_faults(faults, kNotAPart);
  const std::uint64_t total = parts_total(parts);
  std::uint64_t done = 0;
  for (std::size_t n = 0; n < parts.size(); ++n) {
    CheckedPart& checked = parts[n];
    Stream part = open_checked(checked);
    if (!part) return Outcome::failed(bad_part_failure(checked.name, part.error()));
    const int number = static_cast<int>(n);
    report.part_begun(number, last, part_line(number, last, mode));
    if (!copy_part(out.stream(), part, checked.size, done, total, report)) {
      if (out.stream().failed()) return Outcome::failed(creation_failure(output, out.error()));
      return Outcome::failed(bad_part_failure(checked.name, part.error()));
    }
  }
  if (!out.commit()) return Outcome::failed(creation_failure(output, out.error()));
  Outcome outcome;
  outcome.last_part = static_cast<int>(parts.size()) - 1;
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
    check.refusal = Refusal{first, refusal_text(ControlRead::kUnreadable)};
    return check;
  }
  if (mode == MergeMode::kAutoStop) {
    check.source.last_part = kAutoStopLastPart;
    return check;
  }
  char field[kNameFieldSize];
  std::uint8_t last = 0;
  const ControlRead read = control_file_read(first, field, last, &check.control);
  if (read != ControlRead::kOk) {
    check.refusal = Refusal{first, refusal_text(read)};
    return check;
  }
  check.source.output = field;
  check.source.last_part = last;
  return check;
}

Outcome merge_file(const char* base, MergeMode mode, const char* output, OperationReport& report,
                   FileFaults* faults) {
  MergeCheck check = check_merge_source(base, mode);
  if (check.refusal) return Outcome::refused(std::move(*check.refusal));
  const std::string folder(split_path(base).folder);
  // The control file's name is made a name of its folder (its last
  // component); a name typed by the user goes where the user said.
  const bool from_control = mode == MergeMode::kControlFile;
  const std::string shown =
      from_control ? std::string(output_leaf(check.source.output).value_or("")) : output;
  const std::string target = from_control ? folder + shown : shown;
  const int last = check.source.last_part;
  if (is_own_file(target.c_str(), base, last)) return Outcome::refused(Refusal{target, kOwnOutput});
  CommitFile out;
  const CommitPlace place = out.place(target.c_str(), from_control ? folder.c_str() : nullptr);
  if (place == CommitPlace::kOutside) {
    return Outcome::refused(
        Refusal{check.source.first_file, refusal_text(ControlRead::kUnsafeName)});
  }
  report.line(ReportLine::kJoining, joining_line(shown.c_str(), mode, last));
  if (place != CommitPlace::kReady) return Outcome::failed(creation_failure(target, out.error()));
  PartsCheck parts = check_parts(base, mode, last);
  if (parts.failure) return Outcome::failed(*parts.failure);
  Outcome outcome = join_parts(parts.parts, mode, target.c_str(), last, out, report, faults);
  if (outcome.kind != OutcomeKind::kDone) return outcome;
  report.line(ReportLine::kWorkDone, "Work Done!...");
  if (parts.beyond_gap) report.line(ReportLine::kBeyondGap, *parts.beyond_gap + kBeyondGap);
  return outcome;
}

}  // namespace zolt
