// Video mode and the palette fade.
#pragma once

#include "platform/model/palette.h"

namespace zolt {

// The colour text mode of 80 x 25, the only one the program uses.
inline constexpr unsigned kTextMode = 3;

// Sets the video mode (only kTextMode is used): clears the text screen to blanks in
// 07h, cursor to (1, 1), the default colour table, bit 7 blinking, normal cursor.
void setmode(unsigned mode);

void Set_Palette_Register(int index, RGB_color_ptr color);
void Get_Palette_Register(int index, RGB_color_ptr color);

// 21 passes over the 256 entries (levels <= 5 to 0, others - 3), each shown
// as one frame and followed by pause_units(1) under Windows (`windows_version`, the
// Windows major version the program runs under, not 0), else delay(20).
void Fade(int windows_version);

// The Windows version of a program that runs under no Windows.
inline constexpr int kNoWindows = 0;

}  // namespace zolt
