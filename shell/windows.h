// Windows detection at start-up.
#pragma once

namespace zolt {

// The Windows version the program runs under (`win_xf`), from the multiplex
// answer and the true DOS version: the Windows major version in enhanced
// mode, 256 in an NT-family DOS box, else 0. It paces the fades.
int windows();

}  // namespace zolt
