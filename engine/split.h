// The split: cuts one file into numbered part files and writes the control file.
#pragma once

#include <cstdint>

namespace zolt {

// The split size of the text "disk".
inline constexpr std::uint32_t kDiskSize = 1'440'000;
inline constexpr std::uint32_t kMinSplitSize = 3;
inline constexpr std::uint32_t kMaxSplitSize = 4'100'000'000;

// Prompts (interactively) or takes `file`/`taille_s` (command line), splits,
// reports on the desk screen, waits for a key and draws the desk again; or
// ends the program through a fatal stop.
void split();

// The split size a text stands for: "disk" exactly is 1 440 000; otherwise
// leading white space, an optional sign and decimal digits, clamped to the
// signed 32-bit range and stored as its unsigned pattern (-1 gives 4294967295);
// no digits give 0. The range is not checked here.
std::uint32_t parse_split_size(const char* text);

// The base name of a file name: its characters before the first '.', at most 8.
void derive_base_name(const char* name, char* base);

}  // namespace zolt
