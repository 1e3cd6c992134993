// The menu loop over the desk screen.
#pragma once

#include "ui/desk_report.h"

namespace zolt {

// Interactive: polls keys and mouse until Esc or the close box. Command line
// (cmdline != 0): one pass that runs the requested operation. Ends with a
// fade, paced for `windows_version` as Fade, as the help screen's are.
// Returns how the command-line operation ended (kLeft when none ran).
OperationEnd menu(int windows_version);

}  // namespace zolt
