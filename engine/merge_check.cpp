#include "engine/merge_check.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/control_file.h"
#include "engine/failures.h"
#include "engine/part_files.h"
#include "engine/set_layout.h"

namespace zolt {

namespace {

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

constexpr const char* kDamagedSums = " Is Damaged Or Not Of These Parts: Refused...";
constexpr const char* kDamagedNote =
    ": not a sum file of these parts; remove it to join the parts without proof";

// Auto-stop mode: part 000 could not be checked. It is refused as missing
// when it cannot be opened for reading at all (not there, not readable, no
// file); one that opens but is no file of the folder goes on to the join's
// bad-part stop. Only that rare case takes a second open.
bool first_part_missing(const PartsCheck& parts, const std::string& first) {
  if (!parts.parts.empty()) return false;
  if (!parts.failure) return true;
  if (parts.failure->cause == FailureCause::kNotFound) return true;  // listed, and missing
  if (parts.failure->cause == FailureCause::kBadPart) return exist(first.c_str()) == 0;
  return parts.failure->cause == FailureCause::kUnreadable;
}

// A sum file that could not be read because descriptors or memory ran out
// is not a damaged one: the check ends with the memory stop instead.
bool sum_file_unread_for_want_of_room(MergeCheck& check) {
  if (!unread_for_want_of_room(check.sums)) return false;
  check.stop = memory_failure();
  return true;
}

// The threads the judgement hashes the parts on, where it must.
constexpr int kJudgementThreads = 4;

// Judges the set and takes its word: refused when the witnesses do not
// settle it; the headers' sums where the sum file is damaged or foreign,
// the headers' control bytes where the control file is damaged (each with
// its note). False when the check ends here.
bool judge_witnesses(MergeCheck& check, const ControlWitness& control) {
  const char* base = check.source.base.c_str();
  check.judgement = judge_set(base, control, check.sums, kJudgementThreads);
  SetJudgement& judged = check.judgement;
  if (judged.no_memory) {
    check.stop = memory_failure();
    return false;
  }
  if (judged.refusal) {
    check.refusal = *judged.refusal;
    return false;
  }
  for (const std::string& name : judged.recovery.strangers) {
    check.notes.push_back(stranger_line(name));
  }
  if (!judged.by_recovery) return true;
  if (judged.control_file == WitnessState::kDamaged) {
    const ControlBytes& bytes = *judged.control;
    const char* name = reinterpret_cast<const char*>(bytes.data());
    if (std::memchr(name, '\0', kNameFieldSize) == nullptr || name[0] == '\0' ||
        !output_leaf(name)) {
      check.refusal = Refusal{check.source.first_file, control_refusal_text(ControlRead::kBadName)};
      return false;
    }
    check.source.output = name;
    check.source.last_part = bytes[kNameFieldSize];
    check.notes.push_back(witness_line(check.source.first_file, WitnessState::kDamaged));
  }
  if (judged.sum_file == WitnessState::kDamaged || judged.sum_file == WitnessState::kForeign) {
    check.notes.push_back(witness_line(check.sums.name, judged.sum_file));
    const std::string name = check.sums.name;
    check.sums = SumFileRead{};
    check.sums.name = name;
  }
  return true;
}

}  // namespace

Refusal damaged_sum_file_refusal(const std::string& name) {
  return Refusal{name, kDamagedSums, name + kDamagedNote};
}

const char* control_refusal_text(ControlRead reason) {
  for (const RefusalText& r : kRefusals) {
    if (r.reason == reason) return r.text;
  }
  return kRefusals[0].text;
}

MergeCheck check_merge_source(const char* base, MergeMode mode) {
  MergeCheck check;
  check.source.base = base;
  check.source.mode = mode;
  const SetLayout set(base);
  const std::string first = mode == MergeMode::kAutoStop ? set.part(0) : set.control_lookup();
  check.source.first_file = first;
  check.lock = take_set_lock(base, false);
  if (check.lock.state == SetLockState::kBusy) {
    check.refusal = Refusal{set.control_lookup(), kControlInUse};
    return check;
  }
  if (mode == MergeMode::kAutoStop) {
    check.sums = read_sum_file(base);
    if (sum_file_unread_for_want_of_room(check)) return check;
    if (!judge_witnesses(check, ControlWitness{})) return check;
    if (check.sums.state == SumState::kDamaged) {
      check.refusal = damaged_sum_file_refusal(check.sums.name);
      return check;
    }
    const bool listed = check.sums.state == SumState::kRead;
    check.source.last_part =
        listed ? static_cast<int>(check.sums.set.parts.size()) - 1 : kLastPartNumber;
    check.parts = check_parts(base, mode, check.source.last_part, listed);
    if (first_part_missing(check.parts, check.source.first_file)) {
      check.refusal = Refusal{first, control_refusal_text(ControlRead::kUnreadable)};
    }
    return check;
  }
  char field[kNameFieldSize] = {};
  std::uint8_t last = 0;
  const ControlRead read = control_file_read(first.c_str(), field, last, &check.control);
  if (read == ControlRead::kNoRoom) {
    check.stop = memory_failure();
    return check;
  }
  // A control file cut short or whose name a byte spoiled may still be told
  // by the recovery parts' headers.
  const bool spoiled = read == ControlRead::kBadName || read == ControlRead::kUnsafeName ||
                       read == ControlRead::kShort;
  if (read != ControlRead::kOk && !spoiled) {
    check.refusal = Refusal{first, control_refusal_text(read)};
    return check;
  }
  check.source.output = field;
  check.source.last_part = last;
  check.sums = read_sum_file(base);
  if (sum_file_unread_for_want_of_room(check)) return check;
  const ControlWitness control =
      read == ControlRead::kOk ? control_witness(check.control) : control_witness(first.c_str());
  if (!judge_witnesses(check, control)) return check;
  // Only the recovery parts' headers tell a spoiled control file.
  if (spoiled && !check.judgement.by_recovery) {
    check.refusal = Refusal{first, control_refusal_text(read)};
    return check;
  }
  if (check.sums.state == SumState::kDamaged) {
    check.refusal = damaged_sum_file_refusal(check.sums.name);
    return check;
  }
  check.parts = check_parts(base, mode, check.source.last_part);
  return check;
}

}  // namespace zolt
