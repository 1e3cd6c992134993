// The program-wide state: single instances shared by every part of ZOLT.
#pragma once

#include <cstdint>

#include "platform/files/stream.h"

namespace zolt {

inline constexpr int kFileField = 20;  // file, file_tmp1, taille_s: 19 characters + 0
inline constexpr int kBaseField = 9;   // file_ma: 8 characters + 0

extern char file[kFileField];       // file to split (or the name a merge tests first)
extern char file_ma[kBaseField];    // base name of the part files
extern char file_tmp1[kFileField];  // name being opened
extern std::uint32_t taille;        // split size in bytes
extern char taille_s[kFileField];   // split size as typed or given
extern std::uint32_t count;         // bytes written to the current part
extern Stream entree;               // the streams of one operation
extern Stream sortie;
extern std::int8_t cmdline;      // 0 interactive, 1 split, -1 merge from the command line
extern std::uint8_t nocfg;       // auto-stop mode of the merge
extern const std::uint16_t ver;  // 10711, shown as Ver:1.711
extern const int FILE_SEARCH;    // 0x23

// Puts every variable back to its start value (closing the streams). For tests.
void reset_state();

}  // namespace zolt
