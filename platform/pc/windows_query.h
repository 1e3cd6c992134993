// The DOS answers about Windows, as the installed devices' backend gives them.
#pragma once

#include <cstdint>

namespace zolt {

// AL of the multiplex query AX = 1600h: "no Windows in enhanced mode" (0) on
// a Unix system.
std::uint8_t windows_enhanced_query();
// The true DOS version, major x 256 + minor: 0x0532 (5.50) when the kernel
// release names Microsoft (a Linux on Windows), else 0x070A (7.10).
std::uint16_t true_dos_version();

}  // namespace zolt
