// The menu loop over the desk screen.
#pragma once

namespace zolt {

// Interactive: polls keys and mouse until Esc or the close box. Command line
// (cmdline != 0): one pass that runs the requested operation. Ends with a fade.
void menu();

}  // namespace zolt
