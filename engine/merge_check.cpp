#include "engine/merge_check.h"

#include <cstdint>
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
  if (mode == MergeMode::kAutoStop) {
    check.sums = read_sum_file(base);
    if (sum_file_unread_for_want_of_room(check)) return check;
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
  char field[kNameFieldSize];
  std::uint8_t last = 0;
  const ControlRead read = control_file_read(first.c_str(), field, last, &check.control);
  if (read == ControlRead::kNoRoom) {
    check.stop = memory_failure();
    return check;
  }
  if (read != ControlRead::kOk) {
    check.refusal = Refusal{first, control_refusal_text(read)};
    return check;
  }
  check.source.output = field;
  check.source.last_part = last;
  check.sums = read_sum_file(base);
  if (sum_file_unread_for_want_of_room(check)) return check;
  const bool other_count = check.sums.state == SumState::kRead &&
                           check.sums.set.parts.size() != static_cast<std::size_t>(last) + 1;
  if (check.sums.state == SumState::kDamaged || other_count) {
    check.refusal = damaged_sum_file_refusal(check.sums.name);
    return check;
  }
  check.parts = check_parts(base, mode, last);
  return check;
}

}  // namespace zolt
