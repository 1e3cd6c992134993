// `--check BASE`: the set's parts proven against its sum file, told in plain
// lines (results on standard output, errors on standard error), never on the
// desk.
#pragma once

#include <string>

namespace zolt {

// Checks the set of `base` (CP437, at most 8 characters) on every core the
// process may use, its progress on a terminal's standard error: one line per
// part and a last line. The status (exit_status.h): done when every file is
// whole, repairable when one is not but a repair can make the set whole,
// fatal when it cannot or memory ran out, refused when there is
// nothing to check against.
int check_lines(const std::string& base);

}  // namespace zolt
