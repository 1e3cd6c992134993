// The merge on the desk: its prompts, its lines and its key wait.
#pragma once

#include "ui/command_line.h"
#include "ui/desk_report.h"

namespace zolt {

// Prompts for the base name (interactively) or takes it from `line`, and in
// auto-stop mode (`line.nocfg`) prompts for the output name; joins, reports
// on the desk screen (and the plain view), waits for a key and draws the
// desk again; a failure ends the run.
OperationEnd merge(const CommandLine& line);

}  // namespace zolt
