// `--repair BASE`: the set rebuilt in place, told in plain lines (what was
// found and done on standard output, why it stopped on standard error),
// never on the desk.
#pragma once

#include <string>

namespace zolt {

// Repairs the set of `base` (CP437, at most 8 characters) on `workers`
// threads, its progress on a terminal's standard error. The status
// (exit_status.h): done when the set is whole or made whole, fatal when it
// cannot be, refused when there is nothing to repair from or the set is in
// use.
int repair_lines(const std::string& base, int workers);

}  // namespace zolt
