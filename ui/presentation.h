// The presentation screen that greets an interactive start.
#pragma once

namespace zolt {

// Draws it, waits for a key or a click on row 20, fades out (the fades paced
// for `windows_version`, as Fade).
void present(int windows_version);

}  // namespace zolt
