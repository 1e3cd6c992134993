/*
 * Walks the part numbers of a base upward from 0, measuring each file and keeping it open while
 * the descriptor allowance lasts. An entry that fails ends the walk with a failure, but in
 * auto-stop mode without a list a missing one ends it normally. After a full walk, auto-stop mode
 * looks higher for a part left out, while control-file mode compares the sizes, which takes the
 * whole list.
 */
#include "engine/merge_parts.h"

#include <algorithm>
#include <utility>

#include "engine/failures.h"
#include "engine/part_files.h"
#include "engine/set_layout.h"
#include "platform/files/folder_bounds.h"

namespace zolt {

namespace {

// The first entry bearing a part's name of `base` from `from` to .999.
std::optional<std::string> first_part_from(const SetLayout& set, int from) {
  for (int n = from; n <= kLastNamedPartNumber; ++n) {
    const std::string name = set.part(n);
    if (inspect_in_folder(set.folder().c_str(), name.c_str()).kind != EntryKind::kMissing) {
      return name;
    }
  }
  return std::nullopt;
}

// Auto-stop mode: the first part above those joined, which end before part
// `next` (a missing part, or the one after `last`), and why it was left out.
std::optional<LeftOut> left_out_part(const SetLayout& set, int next, int last) {
  // With `last` 250, `next` 3 means part 3 is missing, so the search starts at 4; `next` 251 means
  // none was, so it starts at 251 itself.
  const bool gap = next <= last;
  const std::optional<std::string> found = first_part_from(set, gap ? next + 1 : next);
  if (!found) return std::nullopt;
  return LeftOut{*found, gap ? LeftOutWhy::kGap : LeftOutWhy::kPastLast};
}

}  // namespace

PartsCheck check_parts(const char* base, MergeMode mode, int last, bool listed) {
  PartsCheck check;
  const SetLayout set(base);
  std::size_t spare = descriptors_to_spare();
  for (int n = 0; n <= last; ++n) {
    const std::string name = set.part(n);
    Stream opened;
    const FolderEntry entry = inspect_for_reading_in_folder(set.folder().c_str(), name.c_str(),
                                                            spare > 0 ? &opened : nullptr);
    if (entry.kind == EntryKind::kMissing) {
      // The parts gathered so far stand as the set; if part 0 is the missing one, the list comes
      // back empty with no failure.
      if (mode == MergeMode::kAutoStop && !listed) {
        check.left_out = left_out_part(set, n, last);
        return check;
      }
      check.failure = not_found_failure(name);
      return check;
    }
    // The read error is looked at first, so that a shortage of descriptors or memory is not blamed
    // on the part.
    if (entry.kind != EntryKind::kFile) {
      check.failure = descriptors_or_memory_ran_out(entry.read_error) ? memory_failure()
                                                                      : bad_part_failure(name);
      return check;
    }
    if (entry.read_error != 0) {
      check.failure = descriptors_or_memory_ran_out(entry.read_error)
                          ? memory_failure()
                          : unreadable_failure(name, entry.read_error);
      return check;
    }
    // Only a stream really opened uses up the allowance; at 0, later parts are still inspected but
    // left closed.
    if (opened) --spare;
    check.parts.push_back(CheckedPart{name, entry.size, entry.identity, std::move(opened)});
  }
  if (mode == MergeMode::kAutoStop && listed) {
    if (const std::optional<std::string> above = first_part_from(set, last + 1)) {
      check.left_out = LeftOut{*above, LeftOutWhy::kUnlisted};
    }
    return check;
  }
  if (mode == MergeMode::kAutoStop) {
    check.left_out = left_out_part(set, last + 1, last);
    return check;
  }
  std::vector<std::optional<std::uint64_t>> sizes;
  sizes.reserve(check.parts.size());
  for (const CheckedPart& part : check.parts) sizes.emplace_back(part.size);
  const std::vector<bool> misfit = misfit_parts(sizes);
  const auto first = std::find(misfit.begin(), misfit.end(), true);
  if (first != misfit.end()) {
    // Parts were added in order from 0, so the index of the first misfit is also its part number.
    const auto at = static_cast<std::size_t>(first - misfit.begin());
    check.failure = bad_part_failure(check.parts[at].name);
    check.parts.clear();
  }
  return check;
}

}  // namespace zolt
