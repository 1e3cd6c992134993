// The split: cuts one file into numbered part files and writes the control file.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/outcome.h"

namespace zolt {

// The split size of the text "disk".
inline constexpr std::uint32_t kDiskSize = 1'440'000;
inline constexpr std::uint32_t kMinSplitSize = 3;
inline constexpr std::uint32_t kMaxSplitSize = 4'100'000'000;

// The split refuses a source that cannot be opened, or that is its own control
// file or one of its own parts (the split would truncate it). nullopt: accepted.
std::optional<Refusal> check_split_source(const char* source);

// Splits `source` (CP437 name) into parts of the size `size_text` stands for,
// telling `report` of each part, of the bytes done and of the work-done line.
// Refused: the source as above. Failed: an invalid size (nothing written), a
// control file or part that cannot be created or written, a read error, more
// than 251 parts needed, or sums that differ. Done: the sum and last part.
// Works through the shared streams and fields of the copy (`sortie`,
// `entree`, `file_ma`, `taille`, `count`), which it leaves set.
Outcome split_file(const char* source, const char* size_text, OperationReport& report);

// The split size a text stands for: "disk" exactly is 1 440 000; otherwise
// leading white space, an optional sign and decimal digits, clamped to the
// signed 32-bit range and stored as its unsigned pattern (-1 gives 4294967295);
// no digits give 0. The range is not checked here.
std::uint32_t parse_split_size(const char* text);

// The size is one the split accepts.
bool is_valid_split_size(std::uint32_t size);

// The base name of a file name: its characters before the first '.', at most 8.
void derive_base_name(const char* name, char* base);

}  // namespace zolt
