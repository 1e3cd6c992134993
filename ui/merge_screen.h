// The merge on the desk: its prompts, its lines and its key wait.
#pragma once

#include "ui/desk_report.h"

namespace zolt {

// Prompts (interactively) or takes `file_ma` (command line), joins, reports
// on the desk screen (and the plain view), waits for a key and draws the
// desk again; a failure ends the run.
OperationEnd merge();

}  // namespace zolt
