// The split on the desk: its prompts, its lines and its key wait.
#pragma once

#include "ui/desk_report.h"

namespace zolt {

// Prompts (interactively) or takes `file`/`taille_s` (command line), splits,
// reports on the desk screen (and the plain view), waits for a key and draws
// the desk again; a failure ends the run.
OperationEnd split();

}  // namespace zolt
