// The file-name edit field with completion from the current directory.
#pragma once

#include <cstdint>

namespace zolt {

// Reads a name with extension (up to 12 characters) at the cursor. The text is
// copied to `str` (room for 20 bytes) after Enter and Esc alike; 0 after Enter, 1 after Esc.
std::uint8_t gets_file(char* str);
// Reads a base name without extension (up to 8 characters); `str` has room for 9 bytes.
std::uint8_t gets_file_noext(char* str);

}  // namespace zolt
