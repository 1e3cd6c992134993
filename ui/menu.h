// The menu loop over the desk screen.
#pragma once

#include "ui/command_line.h"
#include "ui/desk_report.h"

namespace zolt {

// Interactive (`line` asks for no operation): polls keys and mouse until Esc
// or the close box. Otherwise one pass that runs the operation `line` asks
// for. Ends with a fade, paced for `windows_version` as Fade, as the help
// screen's are. Returns how the command-line operation ended (kLeft when none ran).
OperationEnd menu(const CommandLine& line, int windows_version);

}  // namespace zolt
