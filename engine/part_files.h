// Part-file names, opening part files, and the existence test both engines use.
#pragma once

#include <cstdint>

namespace zolt {

// Result of file_open in auto-stop mode when the part is missing.
inline constexpr std::uint8_t kPartMissing = 5;

// Makes the name of part `num & 255` from `file_ma` into `file_tmp1`
// ("%s.%3i", every blank then '0') and opens it into `entree` with `mode`.
// 0 when open. A failure: ouf 1, creation-error stop; ouf 255, not-found stop,
// or kPartMissing in auto-stop mode (nocfg).
std::uint8_t file_open(int num, const char* mode, int ouf);

// 1 when `name` can be opened for reading, else 0.
int exist(const char* name);

}  // namespace zolt
