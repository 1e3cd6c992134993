// `zolt --repair BASE`: the set rebuilt in place, in plain lines.
#pragma once

#include <optional>

namespace zolt {

// A run whose first argument is `--repair`: repairs the set of the base
// that follows (by `/m`'s rules) on every core, prints what it found and did
// on standard output and why it stopped on standard error, and gives the
// status (0 whole, 255 cannot be rebuilt, 4 nothing to repair from or in
// use; 2 without a fitting base). nullopt for any other run.
std::optional<int> answer_repair(int argc, const char* const* argv);

}  // namespace zolt
