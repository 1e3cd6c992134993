// The presentation screen that greets an interactive start.
#pragma once

#include "ui/command_line.h"

namespace zolt {

// Draws it (with the `/nocfg` label when `line` asks for it), waits for a key
// or a click on row 20, fades out (the fades paced for `windows_version`, as Fade).
void present(const CommandLine& line, int windows_version);

}  // namespace zolt
