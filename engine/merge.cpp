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

constexpr std::size_t kLineRoom = 128;

constexpr const char* kOwnOutput = " Is A Part Or The CFG: Refused...";
// The line after work done that names a part left out, by why.
struct LeftOutText {
  LeftOutWhy why;
  const char* text;
};
constexpr LeftOutText kLeftOutTexts[] = {
    {LeftOutWhy::kGap, " Is Beyond A Missing Part: Not Joined..."},
    {LeftOutWhy::kPastLast, " Is Beyond Part 250, The Last One Joined: Not Joined..."},
    {LeftOutWhy::kUnlisted, " Is Not In The SUM File: Not Joined..."},
};

std::string left_out_line(const LeftOut& part) {
  for (const LeftOutText& t : kLeftOutTexts) {
    if (t.why == part.why) return part.name + t.text;
  }
  return part.name + kLeftOutTexts[0].text;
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
                   CommitFile& out, OperationReport& report) {
  if (!out.create()) return Outcome::failed(creation_failure(output, out.error()));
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

Outcome merge_file(MergeCheck check, const char* output, OperationReport& report,
                   FileFaults* faults) {
  if (check.refusal) return Outcome::refused(std::move(*check.refusal));
  const char* base = check.source.base.c_str();
  const MergeMode mode = check.source.mode;
  const std::string folder(split_path(base).folder);
  // The control file's name is made a name of its folder (its last
  // component); a name typed by the user goes where the user said.
  const bool from_control = mode == MergeMode::kControlFile;
  const std::string shown =
      from_control ? std::string(output_leaf(check.source.output).value_or("")) : output;
  const std::string target = from_control ? folder + shown : shown;
  const int last = check.source.last_part;
  if (is_own_file(target.c_str(), base, last)) return Outcome::refused(Refusal{target, kOwnOutput});
  CommitFile out(faults);
  const CommitPlace place = out.place(target.c_str(), from_control ? folder.c_str() : nullptr);
  if (place == CommitPlace::kOutside) {
    return Outcome::refused(
        Refusal{check.source.first_file, control_refusal_text(ControlRead::kUnsafeName)});
  }
  report.line(ReportLine::kJoining, joining_line(shown.c_str(), mode, last));
  if (place != CommitPlace::kReady) return Outcome::failed(creation_failure(target, out.error()));
  PartsCheck& parts = check.parts;
  if (parts.failure) return Outcome::failed(*parts.failure);
  Outcome outcome = join_parts(parts.parts, mode, target.c_str(), last, out, report);
  if (outcome.kind != OutcomeKind::kDone) return outcome;
  report.line(ReportLine::kWorkDone, "Work Done!...");
  if (parts.left_out) report.line(ReportLine::kBeyondGap, left_out_line(*parts.left_out));
  return outcome;
}

Outcome merge_file(const char* base, MergeMode mode, const char* output, OperationReport& report,
                   FileFaults* faults) {
  return merge_file(check_merge_source(base, mode), output, report, faults);
}

}  // namespace zolt
