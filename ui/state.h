// The fields and streams the split's copy loop still shares through the
// program: only engine/ reads them, until the split holds them itself.
// Nothing in ui/ or shell/ reads or writes them.
#pragma once

#include <cstdint>

#include "platform/files/stream.h"
#include "ui/edit_field.h"

namespace zolt {

extern char file_ma[kBaseField];    // base name of the part files
extern char file_tmp1[kFileField];  // name being opened
extern std::uint32_t taille;        // split size in bytes
extern std::uint32_t count;         // bytes written to the current part
extern Stream entree;               // the streams of one operation
extern Stream sortie;
extern std::uint8_t nocfg;     // auto-stop mode of the part opener
extern const int FILE_SEARCH;  // 0x23

// Puts every variable back to its start value (closing the streams). For tests.
void reset_state();

}  // namespace zolt
