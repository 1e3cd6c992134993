// Part-file names, opening part files, and the existence test both engines use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zolt {

// Results of file_open: in auto-stop mode a part that is missing; otherwise
// a part that could not be opened or created.
inline constexpr std::uint8_t kPartMissing = 5;
inline constexpr std::uint8_t kPartNotOpened = 1;

// The `ouf` codes of file_open: what the caller opens the part for.
inline constexpr int kCreatePart = 1;
inline constexpr int kOpenExistingPart = 255;

// Highest part number a split creates.
inline constexpr int kLastPartNumber = 250;

// Room for a part or control-file name made from a base name (8 + 4 + 0).
inline constexpr std::size_t kPartNameRoom = 20;

// Makes the name of part `num & 255` of `base` into `out` ("%s.%3i", every
// blank then '0'). Precondition: `base` holds at most 8 characters.
void make_part_name(const char* base, int num, char (&out)[kPartNameRoom]);
// base + ".cfg", blanks kept.
void make_control_name(const char* base, char (&out)[kPartNameRoom]);

// Makes the name of part `num & 255` from `file_ma` into `file_tmp1`
// ("%s.%3i", every blank then '0') and opens it into `entree` with `mode`.
// 0 when open. A failure: kPartMissing when `ouf` is 255 in auto-stop mode
// (nocfg), else kPartNotOpened; the caller tells which failure it is.
std::uint8_t file_open(int num, const char* mode, int ouf);

// 1 when `name` can be opened for reading, else 0.
int exist(const char* name);

// True when `name` is the control file of `base` or one of its parts 0 to
// `last_part`: the same name ignoring ASCII case, or the same file through a
// link. Creating such a file would empty it, so a split refuses it as its
// source and a merge as its output.
bool is_own_file(const char* name, const char* base, int last_part);

// True when `name` itself, ignoring ASCII case, is the control file's name or
// a part's name (0 to `last_part`) of `base`; no file is looked at.
bool names_own_file(const char* name, const char* base, int last_part);

}  // namespace zolt
