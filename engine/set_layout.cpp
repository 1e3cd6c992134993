/*
 * Builds and recognises the names of a set's files, and works out how a source's bytes fall into
 * parts. A SetLayout splits its base once into a folder and a bare base, and its name methods join
 * those two strings with suffixes and numbers. The part and recovery recognisers take their stem
 * from the matching builder, so a change to how such a name is made also changes how it is read
 * back. The size functions hold no state and know nothing of names.
 */
#include "engine/set_layout.h"

#include <algorithm>
#include <map>

#include "platform/files/names.h"

namespace zolt {

namespace {

constexpr std::string_view kControlSuffix = ".cfg";
constexpr std::string_view kControlLookupSuffix = ".CFG";
constexpr std::string_view kSumSuffix = ".sum";
constexpr std::string_view kSumLookupSuffix = ".SUM";
constexpr std::string_view kLockSuffix = ".lck";
constexpr std::string_view kRecoveryMark = ".R";
constexpr int kRecoveryDigits = 2;

// `digits` decimal digits of `number`, leading zeros kept.
void append_digits(std::string& out, int number, int digits) {
  // Filled from the right, so a number too long for `digits` loses its high digits: 1000 in three
  // digits gives "000".
  const std::size_t at = out.size();
  out.append(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, number /= 10) {
    out[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + number % 10);
  }
}

// The number `text` spells in decimal digits alone, else nullopt.
std::optional<int> digits_value(std::string_view text) {
  // There is no overflow check: the callers here test the length first and pass two or three
  // characters.
  if (text.empty()) return std::nullopt;
  int number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

// `name` begins with `head`, ignoring ASCII case; the rest after it.
std::optional<std::string_view> after_head(std::string_view name, std::string_view head) {
  if (name.size() < head.size() || !equal_ignoring_case(name.substr(0, head.size()), head)) {
    return std::nullopt;
  }
  return name.substr(head.size());
}

}  // namespace

SetLayout::SetLayout(std::string_view base) {
  const PathParts path = split_path(base);
  // The cut goes by length alone: the leaf BIGARCHIVE gives BIGARCHI, and a shorter one is kept
  // whole.
  folder_ = path.folder;
  bare_ = path.leaf.substr(0, kBaseNameLength);
}

std::string SetLayout::bare_part(int number) const {
  // As "%s.%3i" would write it, then every blank made '0' (in the base too).
  std::string name = bare_;
  // Bases that differ only in a blank against a '0' share part names: MY FILE and MY0FILE both
  // give MY0FILE.000, while their control files differ.
  std::replace(name.begin(), name.end(), ' ', '0');
  name.push_back('.');
  append_digits(name, number, kPartDigits);
  return name;
}

std::string SetLayout::bare_recovery(int index) const {
  std::string name = bare_;
  std::replace(name.begin(), name.end(), ' ', '0');
  name.append(kRecoveryMark);
  append_digits(name, index, kRecoveryDigits);
  return name;
}

std::string SetLayout::control() const {
  return folder_ + bare_ + std::string(kControlSuffix);
}

std::string SetLayout::control_lookup() const {
  return folder_ + bare_ + std::string(kControlLookupSuffix);
}

std::string SetLayout::sum() const {
  return folder_ + bare_ + std::string(kSumSuffix);
}

std::string SetLayout::sum_lookup() const {
  return folder_ + bare_ + std::string(kSumLookupSuffix);
}

std::string SetLayout::lock() const { return folder_ + bare_ + std::string(kLockSuffix); }

std::optional<int> SetLayout::part_number(std::string_view bare_name) const {
  // Any number would do here, as its digits are cut off again: BIG.000 leaves the stem "BIG.", and
  // BIG.007 then gives 7. `first` must outlive `stem`, which only views it.
  const std::string first = bare_part(0);
  const std::string_view stem = std::string_view(first).substr(0, first.size() - kPartDigits);
  const std::optional<std::string_view> digits = after_head(bare_name, stem);
  // The count must be exact, so BIG.07 and BIG.0007 are not parts.
  if (!digits || digits->size() != static_cast<std::size_t>(kPartDigits)) return std::nullopt;
  return digits_value(*digits);
}

std::optional<int> SetLayout::recovery_index(std::string_view bare_name) const {
  const std::string first = bare_recovery(1);
  const std::string_view stem = std::string_view(first).substr(0, first.size() - kRecoveryDigits);
  const std::optional<std::string_view> digits = after_head(bare_name, stem);
  if (!digits || digits->size() != static_cast<std::size_t>(kRecoveryDigits)) return std::nullopt;
  const std::optional<int> index = digits_value(*digits);
  // Two digits can spell 00 to 99, so R00 and R65 upwards are turned away here.
  if (!index || *index < 1 || *index > kMostRecoveryParts) return std::nullopt;
  return index;
}

bool SetLayout::is_control(std::string_view bare_name) const {
  return equal_ignoring_case(bare_name, bare_ + std::string(kControlSuffix));
}

bool SetLayout::is_sum(std::string_view name) const {
  return equal_ignoring_case(split_path(name).leaf, bare_ + std::string(kSumSuffix));
}

bool SetLayout::is_lock(std::string_view name) const {
  const PathParts path = split_path(name);
  // Unlike is_sum, this compares the folder too, so a lock file of the same name in another folder
  // does not match.
  return equal_ignoring_case(path.folder, folder_) &&
         equal_ignoring_case(path.leaf, bare_ + std::string(kLockSuffix));
}

bool SetLayout::is_own_name(std::string_view name, int last_part) const {
  const PathParts path = split_path(name);
  if (!equal_ignoring_case(path.folder, folder_)) return false;
  if (is_control(path.leaf)) return true;
  const std::optional<int> number = part_number(path.leaf);
  // The sum file, the lock file and the recovery parts do not count as own names here.
  return number && *number <= last_part;
}

std::string part_name(std::string_view base, int number) {
  return SetLayout(base).part(number);
}

PartSlice slice_of_part(int number, std::uint64_t total, std::uint64_t part_size) {
  PartSlice slice;
  slice.number = number;
  slice.offset = static_cast<std::uint64_t>(number) * part_size;
  // Compared before subtracting, because the unsigned difference would wrap past the end. With 10
  // bytes at 4 a part, part 2 starts at 8 and has 2 bytes, and part 3 has none.
  slice.length = total > slice.offset ? std::min(part_size, total - slice.offset) : 0;
  return slice;
}

std::uint64_t data_part_length(int number, std::uint64_t total, std::uint64_t part_size) {
  return slice_of_part(number, total, part_size).length;
}

SplitPlan plan_split(std::uint64_t total, std::uint32_t part_size) {
  constexpr auto kMostParts = static_cast<std::uint64_t>(kMostDataParts);
  // Rounds up without adding to `total`, which could overflow: 8 bytes at 4 give 7 / 4 + 1 = 2
  // parts, 9 bytes give 3. `part_size` must not be zero.
  const std::uint64_t needed = total == 0 ? 1 : (total - 1) / part_size + 1;
  SplitPlan plan;
  plan.parts = static_cast<int>(std::min(needed, kMostParts));
  // 251 parts needed give last part 250; 252 needed still give 251 parts, but last part 251.
  plan.last_part = needed > kMostParts ? kLastPartNumber + 1 : plan.parts - 1;
  return plan;
}

namespace {

// The size the parts before the last share: the one most of those that
// stand have, part 000's on a tie; nullopt when none of them stands. Only a
// part that differs from it is then named, and when part 000 itself was cut
// short it is the one named.
std::optional<std::uint64_t> full_size(std::span<const std::optional<std::uint64_t>> sizes) {
  std::map<std::uint64_t, std::size_t> counts;
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
    if (sizes[i]) ++counts[*sizes[i]];
  }
  if (counts.empty()) return std::nullopt;
  // Starting from part 000 and replacing it only on a strictly higher count keeps its size on a
  // tie. When part 000 does not stand, the map's ascending order lets the smallest of the tied
  // sizes win.
  std::optional<std::uint64_t> full = sizes.front();
  std::size_t most = full ? counts[*full] : 0;
  for (const auto& [size, count] : counts) {
    if (count > most) {
      full = size;
      most = count;
    }
  }
  return full;
}

}  // namespace

std::vector<bool> misfit_parts(std::span<const std::optional<std::uint64_t>> sizes) {
  std::vector<bool> misfit(sizes.size(), false);
  // Returning here also keeps `sizes.size() - 1` below from wrapping on an empty span.
  if (sizes.size() < 2) return misfit;
  const std::optional<std::uint64_t> full = full_size(sizes);
  const std::size_t last = sizes.size() - 1;
  // `full` has a value whenever a part before the last stands. Sizes 10, 10, 7, 4 mark only the
  // third part; a last part of 12 would be marked too.
  for (std::size_t i = 0; i < last; ++i) misfit[i] = sizes[i] && sizes[i] != full;
  if (sizes[last]) misfit[last] = *sizes[last] == 0 || (full && *sizes[last] > *full);
  return misfit;
}

}  // namespace zolt
