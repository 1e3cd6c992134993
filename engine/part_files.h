// Part-file names, opening part files, and the existence test both engines use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files/stream.h"

namespace zolt {

// Highest part number a split creates.
inline constexpr int kLastPartNumber = 250;

// Room for a part or control-file name made from a base name (8 + 4 + 0).
inline constexpr std::size_t kPartNameRoom = 20;

// Makes the name of part `num & 255` of `base` into `out` ("%s.%3i", every
// blank then '0'). Precondition: `base` holds at most 8 characters.
void make_part_name(const char* base, int num, char (&out)[kPartNameRoom]);
// base + ".cfg", blanks kept.
void make_control_name(const char* base, char (&out)[kPartNameRoom]);

// A part of the split: its name and its stream, open for writing.
struct PartFile {
  char name[kPartNameRoom] = {};
  Stream stream;  // closed when the part could not be created
};

// Creates (or empties) part `number` of `base` for writing. Every part of a
// split is created here.
PartFile create_part(const char* base, int number);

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
