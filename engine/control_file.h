// The control file beside the parts: a 20-byte name field (the split file's
// name, zero-terminated) and one byte, the last part number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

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
  kUnsafeName,  // its last component is empty, "." or "..": no file of the folder
};

// Reads `name` and closes it. On kOk, `field` holds the 20-byte
// name field (zero-terminated) and `last_part` the last part number; on any
// other result they are left unchanged.
ControlRead control_file_read(const char* name, char (&field)[kNameFieldSize],
                              std::uint8_t& last_part);

// The name a merge gives the file it joins from a stored `name`: its last
// component, after its last '/' ('\' and ':' are ordinary characters, so a
// DOS name such as C:\TMP\BIG.ZIP stays whole). It is created in the
// control file's folder, whatever folder the name held. nullopt when that
// component is empty, "." or "..", which name no file there. Views `name`.
std::optional<std::string_view> output_leaf(std::string_view name);

}  // namespace zolt
