// `--check BASE`: the set's parts proven against its sum file, told in plain
// lines (results on standard output, errors on standard error), never on the
// desk.
#pragma once

#include <string>

namespace zolt {

// The status a check ends with when every part is whole, when one is not
// and cannot be rebuilt, when there is nothing to check against or the
// witnesses do not settle the set, and when it is not whole but a repair
// can make it whole.
inline constexpr int kCheckProvenStatus = 0;
inline constexpr int kCheckFaultStatus = 255;
inline constexpr int kCheckRefusedStatus = 4;
inline constexpr int kCheckRepairableStatus = 6;

// Checks the set of `base` (CP437, at most 8 characters) on every core the
// process may use: one line per part and a last line; the status above.
int check_lines(const std::string& base);

}  // namespace zolt
