// The split's sum file: the old one of a base removed before the parts are
// written, the new one written whole once they all are.
#pragma once

#include <optional>
#include <vector>

#include "engine/outcome.h"
#include "engine/split_copy.h"

namespace zolt {

// What stands under the sum file's name of `base` (matched ignoring case).
enum class SumPlace {
  kFree,     // nothing
  kOurs,     // a sum file of this base's names (sum_text_of_base)
  kForeign,  // anything else: never removed or overwritten
};
SumPlace inspect_sum_place(const char* base);

// Removes every entry under the sum file's name of `base` (matched ignoring
// case) that is a sum file of the base, so that a split that fails or is
// stopped leaves no sum file that could be taken for its parts'; any other
// file stays. The creation failure of the sum file when one of ours stays.
std::optional<Failure> remove_old_sums(const char* base);

// Writes the sum file of `base` whole: one line per part, in part order,
// under a temporary name, renamed onto the sum file's name once complete.
// The creation failure naming the sum file when it cannot be written or
// renamed (nothing is left under either name then). Its writes meet
// `faults` (tests).
std::optional<Failure> write_sum_file(const char* base, const std::vector<PartSum>& parts,
                                      FileFaults* faults = nullptr);

}  // namespace zolt
