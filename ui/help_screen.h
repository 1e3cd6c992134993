// The help screen.
#pragma once

namespace zolt {

// Draws it, waits for a key or a click, fades out (paced for `windows_version`, as Fade).
void help_zolt(int windows_version);

}  // namespace zolt
