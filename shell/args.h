// The command line: the argument scan and its refusals.
#pragma once

#include <optional>
#include <vector>

#include "ui/command_line.h"

namespace zolt {

// What the scan made of the arguments, and whether the run ends there.
struct CommandLineScan {
  CommandLine line;
  std::optional<int> end_status;  // set: the run ends with this exit status
  std::vector<int> ignored;       // the indices of the arguments the scan passed over
};

// Scans the arguments (CP437, argv[0] the program; nothing is read at or
// beyond argv[argc]) into the operation, its operands and `/nocfg`, then
// refuses `/nocfg` together with `/s` or `/m`. When the run is to end here,
// prints why (on standard output; a refusal on standard error when standard
// output is no terminal) and gives the exit status (exit_status.h): usage,
// `/m` without a (fitting) base name, `/s` without a (fitting) file and
// size, `/nocfg` with an operation. The line holds what was scanned up to there.
CommandLineScan read_command_line(int argc, const char* const* argv);

// `--check BASE`, read only where the argument scan would ignore it: as the
// first argument, with no switch the scan acts on after it. nullopt when not
// asked. Without a base, or with one longer than 8 characters, the `/m`
// message (on standard error) and its status end the run.
struct CheckOption {
  std::string base;               // CP437
  std::optional<int> end_status;  // set: the run ends with this status
};
std::optional<CheckOption> read_check_option(int argc, const char* const* argv);

// The same for `--repair BASE`.
std::optional<CheckOption> read_repair_option(int argc, const char* const* argv);

// The same for any long option that names a base.
std::optional<CheckOption> read_base_option(int argc, const char* const* argv,
                                            std::string_view option);

// `--help` (the usage text) or `--version` as the first argument: prints it
// on standard output and returns status 0. nullopt for any other start.
std::optional<int> answer_system_option(int argc, const char* const* argv);

}  // namespace zolt
