// The split's sum file: the old one of a base removed before the parts are
// written, the new one written whole once they all are.
#pragma once

#include <optional>
#include <vector>

#include "engine/outcome.h"
#include "engine/split_copy.h"

namespace zolt {

// Removes every entry under the sum file's name of `base` (matched ignoring
// case), so that a split that fails or is stopped leaves no sum file that
// could be taken for its parts'. The creation failure of the sum file when
// one stays.
std::optional<Failure> remove_old_sums(const char* base);

// Writes the sum file of `base` whole: one line per part, in part order,
// under a temporary name, renamed onto the sum file's name once complete.
// The creation failure naming the sum file when it cannot be written or
// renamed (nothing is left under either name then). Its writes meet
// `faults` (tests).
std::optional<Failure> write_sum_file(const char* base, const std::vector<PartSum>& parts,
                                      FileFaults* faults = nullptr);

}  // namespace zolt
