// The menu loop over the desk screen.
#pragma once

#include "ui/desk_report.h"

namespace zolt {

// Interactive: polls keys and mouse until Esc or the close box. Command line
// (cmdline != 0): one pass that runs the requested operation. Ends with a
// fade. Returns how the command-line operation ended (kLeft when none ran).
OperationEnd menu();

}  // namespace zolt
