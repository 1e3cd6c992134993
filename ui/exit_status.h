// Every status a run of ZOLT ends with, one constant each, in the order of
// the README's table and the manual's EXIT STATUS. The engine gives outcomes;
// the views and the shell turn them into these. A run ended by a signal
// ends by that signal (128 + n), not by a status of its own.
#pragma once

namespace zolt {

// The run ended normally: the farewell after the desk, a split or merge
// complete, `--help` and `--version` answered, `--check` found every file
// whole, `--repair` left the set whole.
inline constexpr int kExitDone = 0;

// The usage text was shown (`/?`), or an argument holds a character outside
// code page 437.
inline constexpr int kExitUsage = 1;

// `/m` (and `--check`, `--repair`) without a base name, or with one longer
// than 8 characters.
inline constexpr int kExitMergeArguments = 2;

// `/s` without a file and a size, or one of them too long; a long option
// refused (unknown, without its value, or not going with the run),
// `--recovery=N` out of its range or with `--no-sums`, `/s -` without its
// name or from a terminal.
inline constexpr int kExitSplitArguments = 3;

// Nothing done: the desk refused where nobody would see it, a split or merge
// refused before it began, `--check` with nothing to check against,
// `--repair` with nothing to repair from or the set in use.
inline constexpr int kExitRefused = 4;

// A write to standard output failed where the run would have ended with
// kExitDone: its lines are lost, the work itself is done. Every other status
// stands as it is.
inline constexpr int kExitLostOutput = 5;

// `--check` of a set that is not whole but that `--repair` can make whole.
inline constexpr int kExitRepairable = 6;

// `/nocfg` together with `/s` or `/m`.
inline constexpr int kExitNocfgWithOperation = 10;

// A fatal stop (the work failed once begun, or memory or descriptors ran
// out); `--check` of a set that is not whole and cannot be rebuilt;
// `--repair` that cannot make the set whole.
inline constexpr int kExitFatal = 255;

}  // namespace zolt
