// The command line: the argument scan and its refusals.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/long_options.h"
#include "ui/command_line.h"

namespace zolt {

// What the scan made of the arguments, and whether the run ends there.
struct CommandLineScan {
  CommandLine line;
  std::optional<int> end_status;  // set: the run ends with this exit status
  std::vector<int> ignored;       // the indices of the arguments the scan passed over
};

// Scans the arguments (CP437, argv[0] the program; nothing is read at or
// beyond argv[argc]): the long options taken out first (long_options.h),
// then the switches into the operation, its operands and `/nocfg`, then
// refuses `/nocfg` together with `/s` or `/m`, and a long option that does
// not go with the run. When the run is to end here, prints why (on standard
// output; a refusal on standard error when standard output is no terminal,
// and always for a long option) and gives the exit status: 1 usage, 2 `/m`
// without a (fitting) base name, 3 `/s` without a (fitting) file and size or
// a long option refused, 10 `/nocfg` with an operation. The line holds what
// was scanned up to there. `ignored` indexes the words after the long
// options were taken out (`taken.rest`).
CommandLineScan read_command_line(int argc, const char* const* argv);
CommandLineScan read_command_line(const TakenOptions& taken);

// Prints a long option's refusal (one line on standard error) and gives its status.
int refuse_option(const std::string& line);

// The base a run names (`/m`, `--check`, `--repair`): its own name, after
// any folder, has 1 to 8 characters. Otherwise the `/m` message (on
// standard error) and status 2.
std::optional<int> refuse_base(const std::string& base);

// `--help` (the usage text, then the size's range and the long options) or
// `--version`: prints it on standard output and returns status 0.
int answer_system_option(const OptionValues& values);

}  // namespace zolt
