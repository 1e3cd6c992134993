// The file-name edit field with completion from the current directory.
#pragma once

#include <cstdint>

#include "engine/set_layout.h"

namespace zolt {

// The rooms of the name fields the screens keep, with the terminator: a full
// name or a size (19 characters), a base name (8 characters). The command
// line's operands are held to the same lengths.
inline constexpr int kFileField = 20;
inline constexpr int kBaseField = kBaseNameLength + 1;

// Reads a name with extension (up to 12 characters) at the cursor. The text is
// copied to `str` (room for kFileField bytes) after Enter and Esc alike; 0 after Enter, 1 after
// Esc.
std::uint8_t gets_file(char* str);
// Reads a base name without extension (up to 8 characters); `str` has room for kBaseField bytes.
std::uint8_t gets_file_noext(char* str);

}  // namespace zolt
