#include "engine/merge_parts.h"

#include <cstring>
#include <map>
#include <utility>

#include "engine/failures.h"
#include "engine/part_files.h"
#include "platform/files/folder_bounds.h"
#include "platform/files/names.h"

namespace zolt {

namespace {

// The size the parts before the last share: the one most of them have, part
// 000's on a tie. Only a part that differs from it is then named, and when
// part 000 itself was cut short it is the one named.
std::uint64_t full_size(const std::vector<CheckedPart>& parts) {
  std::map<std::uint64_t, std::size_t> counts;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) ++counts[parts[i].size];
  std::uint64_t full = parts.front().size;
  for (const auto& [size, count] : counts) {
    if (count > counts.at(full)) full = size;
  }
  return full;
}

// The sizes a split gives: every part but the last as large as part 000, the
// last from 1 byte up to that size. Part 000 alone may hold anything (the
// split of an empty file leaves it empty). The index of the first part that
// breaks this, or nullopt.
std::optional<std::size_t> first_misfit(const std::vector<CheckedPart>& parts) {
  if (parts.size() < 2) return std::nullopt;
  const std::uint64_t full = full_size(parts);
  const std::size_t last = parts.size() - 1;
  for (std::size_t i = 0; i < last; ++i) {
    if (parts[i].size != full) return i;
  }
  if (parts[last].size == 0 || parts[last].size > full) return last;
  return std::nullopt;
}

// Part `number` (0 to 999) of `base`: a part's name with all three digits.
std::string numbered_part_name(const char* base, int number) {
  constexpr std::size_t kDigits = 3;
  char name[kPartNameRoom];
  make_part_name(base, 0, name);
  std::string made(name);
  for (std::size_t i = 0; i < kDigits; ++i, number /= 10) {
    made[made.size() - 1 - i] = static_cast<char>('0' + number % 10);
  }
  return made;
}

// The first entry bearing a part's name of `base` from `from` to .999.
std::optional<std::string> first_part_from(const char* base, const std::string& folder, int from) {
  for (int n = from; n <= kLastLookedPartNumber; ++n) {
    const std::string name = numbered_part_name(base, n);
    if (inspect_in_folder(folder.c_str(), name.c_str()).kind != EntryKind::kMissing) return name;
  }
  return std::nullopt;
}

// Auto-stop mode: the first part above those joined, which end before part
// `next` (a missing part, or the one after `last`), and why it was left out.
std::optional<LeftOut> left_out_part(const char* base, const std::string& folder, int next,
                                     int last) {
  const bool gap = next <= last;
  const std::optional<std::string> found = first_part_from(base, folder, gap ? next + 1 : next);
  if (!found) return std::nullopt;
  return LeftOut{*found, gap ? LeftOutWhy::kGap : LeftOutWhy::kPastLast};
}

}  // namespace

PartsCheck check_parts(const char* base, MergeMode mode, int last, bool listed) {
  PartsCheck check;
  const std::string folder(split_path(base).folder);
  std::size_t spare = descriptors_to_spare();
  for (int n = 0; n <= last; ++n) {
    char name[kPartNameRoom];
    make_part_name(base, n, name);
    Stream opened;
    const FolderEntry entry =
        inspect_for_reading_in_folder(folder.c_str(), name, spare > 0 ? &opened : nullptr);
    if (entry.kind == EntryKind::kMissing) {
      if (mode == MergeMode::kAutoStop && !listed) {
        check.left_out = left_out_part(base, folder, n, last);
        return check;
      }
      check.failure = not_found_failure(name);
      return check;
    }
    if (entry.kind != EntryKind::kFile) {
      check.failure = bad_part_failure(name);
      return check;
    }
    if (entry.read_error != 0) {
      check.failure = descriptors_or_memory_ran_out(entry.read_error)
                          ? memory_failure()
                          : unreadable_failure(name, entry.read_error);
      return check;
    }
    if (opened) --spare;
    check.parts.push_back(CheckedPart{name, entry.size, entry.identity, std::move(opened)});
  }
  if (mode == MergeMode::kAutoStop && listed) {
    if (const std::optional<std::string> above = first_part_from(base, folder, last + 1)) {
      check.left_out = LeftOut{*above, LeftOutWhy::kUnlisted};
    }
    return check;
  }
  if (mode == MergeMode::kAutoStop) {
    check.left_out = left_out_part(base, folder, last + 1, last);
    return check;
  }
  if (const std::optional<std::size_t> misfit = first_misfit(check.parts)) {
    check.failure = bad_part_failure(check.parts[*misfit].name);
    check.parts.clear();
  }
  return check;
}

}  // namespace zolt
