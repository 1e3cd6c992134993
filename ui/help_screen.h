// The help screen.
#pragma once

namespace zolt {

void help_zolt();  // draws it, waits for a key or a click, fades out

}  // namespace zolt
