// The control file beside the parts: a 20-byte name field (the split file's
// name, zero-terminated) and one byte, the last part number.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zolt {

inline constexpr std::size_t kNameFieldSize = 20;
inline constexpr std::size_t kControlFileSize = kNameFieldSize + 1;

// First step of the split: creates (or truncates) `name` and
// writes the whole 20-byte `field`. False when the file cannot be created or
// the write or close fails.
bool control_file_begin(const char* name, const char* field);

// Last step of the split: appends the last part number to `name`. False when
// it cannot be reopened for appending or the write or close fails.
bool control_file_finish(const char* name, std::uint8_t last_part);

enum class ControlRead {
  kOk,
  kUnreadable,  // cannot be opened
  kShort,       // fewer than 21 bytes: a split that did not finish
  kBadName,     // no zero byte in the name field, or an empty name
  kUnsafeName,  // absolute, or a ".." component: outside the current directory
};

// Reads `name` and closes it. On kOk, `field` holds the 20-byte
// name field (zero-terminated) and `last_part` the last part number; on any
// other result they are left unchanged.
ControlRead control_file_read(const char* name, char (&field)[kNameFieldSize],
                              std::uint8_t& last_part);

// A name that stays at or below the current directory: not absolute and
// without a ".." component.
bool is_local_name(const char* name);

}  // namespace zolt
