// `zolt --repair BASE`: the set rebuilt in place, in plain lines.
#pragma once

#include <string>

namespace zolt {

// `--repair BASE` (its folder already entered, `base` a bare base): repairs
// the set of the base on every core, prints what it found and did on
// standard output and why it stopped on standard error, and gives the
// status (0 whole, 255 cannot be rebuilt, 4 nothing to repair from or in use).
int answer_repair(const std::string& base);

}  // namespace zolt
