#include "engine/merge.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "engine/control_file.h"
#include "engine/failures.h"
#include "engine/merge_join.h"
#include "engine/merge_parts.h"
#include "engine/merge_rebuild.h"
#include "engine/part_files.h"
#include "engine/part_proof.h"
#include "engine/recovery_files.h"
#include "engine/set_layout.h"
#include "platform/files/commit_file.h"
#include "platform/files/names.h"
#include "platform/files/places.h"
#include "platform/files/stream.h"

namespace zolt {

namespace {

constexpr std::size_t kLineRoom = 128;

constexpr const char* kOwnOutput = " Is A Part Or The CFG: Refused...";
constexpr const char* kSumOutput = " Is The SUM File Of The Parts: Refused...";
constexpr const char* kRecoveryOutput = " Is A Recovery Part Of The Parts: Refused...";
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

// The sum file that stands beside the parts: its name in their folder, or
// the same file by another name.
bool is_sum_file(const std::string& target, const MergeCheck& check) {
  if (check.sums.state != SumState::kRead) return false;
  const SetLayout set(check.source.base);
  if (split_path(target).folder == set.folder() && set.is_sum(target)) return true;
  return file_identity(target.c_str()) == check.sums.identity;
}

// The bad-part stop tells a changed sum as its third cause only where a
// sum file stands.
Failure without_sum_cause(Failure failure, const MergeCheck& check) {
  if (failure.cause == FailureCause::kBadPart && check.sums.state != SumState::kRead) {
    drop_sum_cause(failure);
  }
  return failure;
}

// The merge's progress as its report sees it: a rebuild that follows a
// join stopped at a changed part tells nothing it told already (a part
// begun, bytes below those done), so the progress never goes back.
class RisingReport : public OperationReport {
 public:
  explicit RisingReport(OperationReport& report) : report_(report) {}
  void part_begun(int number, int last, const std::string& line) override {
    if (number <= begun_) return;
    begun_ = number;
    report_.part_begun(number, last, line);
  }
  void bytes_done(std::uint64_t done, std::uint64_t total) override {
    done_ = std::max(done_, done);
    report_.bytes_done(done_, std::max(done_, total));
  }
  void line(ReportLine kind, const std::string& text) override { report_.line(kind, text); }

 private:
  OperationReport& report_;
  int begun_ = -1;
  std::uint64_t done_ = 0;
};

// A recovery part of the set: its name in their folder, or one of them by
// another name.
bool is_recovery_part(const std::string& target, const MergeCheck& check) {
  const SetLayout set(check.source.base);
  const PathParts target_path = split_path(target);
  if (target_path.folder == set.folder() && set.recovery_index(target_path.leaf)) return true;
  const std::optional<FileIdentity> identity = file_identity(target.c_str());
  if (!identity) return false;
  for (int index = 1; index <= kMostRecoveryParts; ++index) {
    if (file_identity(set.recovery(index).c_str()) == identity) return true;
  }
  return false;
}

// Where the join of a control-file merge goes: beside the control file
// under its stored name's last component (`leaf`), or where the user sent
// it: into a folder `place` under that component, or under `place` itself.
std::string join_target(const std::string& folder, const std::string& leaf, const char* place) {
  if (place == nullptr || *place == '\0') return folder + leaf;
  std::string given = place;
  if (look_at_entry(place).kind != EntryKind::kFolder) return given;
  return given.ends_with('/') ? given + leaf : given + "/" + leaf;
}

}  // namespace

Outcome merge_file(MergeCheck check, const char* output, OperationReport& told,
                   int proof_threads, FileFaults* faults) {
  RisingReport report(told);
  if (check.refusal) return Outcome::refused(std::move(*check.refusal));
  if (check.stop) return Outcome::failed(std::move(*check.stop));
  const char* base = check.source.base.c_str();
  const MergeMode mode = check.source.mode;
  const std::string folder(split_path(base).folder);
  // The control file's name is made a name of its folder (its last
  // component); a name typed by the user goes where the user said.
  const bool from_control = mode == MergeMode::kControlFile;
  const std::string shown =
      from_control ? std::string(output_leaf(check.source.output).value_or("")) : output;
  const bool placed = from_control && output != nullptr && *output != '\0';
  const std::string target = from_control ? join_target(folder, shown, output) : shown;
  const int last = check.source.last_part;
  if (is_own_file(target.c_str(), base, last) || SetLayout(base).is_lock(target)) {
    return Outcome::refused(Refusal{target, kOwnOutput});
  }
  if (is_sum_file(target, check)) return Outcome::refused(Refusal{target, kSumOutput});
  if (is_recovery_part(target, check)) return Outcome::refused(Refusal{target, kRecoveryOutput});
  CommitFile out(faults);
  // The stored name is held to the control file's folder; a place the user
  // named is the user's.
  const bool bounded = from_control && !placed;
  const CommitPlace place = out.place(target.c_str(), bounded ? folder.c_str() : nullptr);
  if (place == CommitPlace::kOutside) {
    return Outcome::refused(
        Refusal{check.source.first_file, control_refusal_text(ControlRead::kUnsafeName)});
  }
  report.line(ReportLine::kJoining, joining_line(shown.c_str(), mode, last));
  if (place != CommitPlace::kReady) {
    return Outcome::failed(creation_or_memory_failure(target, out.error()));
  }
  PartsCheck& parts = check.parts;
  // Auto-stop mode's lines give the most parts a set may have, as they do
  // without a sum file, though the sum file lists the parts joined.
  const int shown_last = mode == MergeMode::kAutoStop ? kLastPartNumber : last;
  const JoinPlan plan{mode, shown_last, target.c_str(), &check.sums, proof_threads};
  for (const std::string& note : check.notes) report.line(ReportLine::kWitness, note);
  // The recovery parts rebuild where the parts and the sum file alone do
  // not make the set: a part lost, no sum file to prove them by (the
  // recovery header's sums do), or in auto-stop mode the set's count unknown.
  const bool unproven = check.sums.state != SumState::kRead;
  std::optional<MergeRecovery> recovery = merge_recovery(check);
  const bool rebuild = recovery && (unproven || parts_lost(check, *recovery));
  if (!rebuild && parts.failure) return Outcome::failed(without_sum_cause(*parts.failure, check));
  Outcome outcome = rebuild ? join_rebuilding(check, *recovery, plan, out, report, proof_threads)
                            : join_parts(parts.parts, plan, out, report);
  const bool changed = outcome.kind == OutcomeKind::kFailed &&
                       outcome.failure->cause == FailureCause::kChangedPart;
  if (!rebuild && changed && recovery) {
    outcome = join_rebuilding(check, *recovery, plan, out, report, proof_threads);
  }
  if (outcome.kind == OutcomeKind::kFailed) {
    outcome.failure = without_sum_cause(*outcome.failure, check);
  }
  if (outcome.kind != OutcomeKind::kDone) return outcome;
  report.line(ReportLine::kWorkDone, "Work Done!...");
  // A part above a gap the rebuild filled is one of the set.
  const bool gap_filled = rebuild && parts.left_out && parts.left_out->why == LeftOutWhy::kGap;
  if (parts.left_out && !gap_filled) {
    report.line(ReportLine::kBeyondGap, left_out_line(*parts.left_out));
  }
  return outcome;
}

Outcome merge_file(const char* base, MergeMode mode, const char* output, OperationReport& report,
                   FileFaults* faults) {
  return merge_file(check_merge_source(base, mode), output, report, -1, faults);
}

}  // namespace zolt
