// The split on the desk: its prompts, its lines and its key wait.
#pragma once

#include "ui/command_line.h"
#include "ui/desk_report.h"

namespace zolt {

// Prompts for the file and the size (interactively) or takes them from
// `line`, splits, reports on the desk screen (and the plain view), waits for
// a key and draws the desk again; a failure ends the run.
OperationEnd split(const CommandLine& line);

}  // namespace zolt
