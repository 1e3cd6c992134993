// The control file beside the parts: a 20-byte name field (the split file's
// name, zero-terminated) and one byte, the last part number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/set_layout.h"
#include "platform/files/file_faults.h"
#include "platform/files/stream.h"

namespace zolt {

// One split or merge of a base at a time: the split holds an exclusive lock
// on its control file from before it writes anything to its end, a merge a
// shared one while it reads the file and joins the parts. A run that finds
// the lock held is refused with this text after the control file's name.
inline constexpr const char* kControlInUse = " Is In Use By Another Split Or Merge...";

enum class ControlBegin {
  kBegun,   // the file holds the name field, and the split holds the file
  kBusy,    // another split or merge holds it: nothing was written
  kFailed,  // it could not be opened, locked or written (stream.error() tells why)
};

// The control file of a split, kept open from its first step to its last;
// the lock goes with the descriptor, so it ends when the stream closes.
struct SplitControl {
  ControlBegin state = ControlBegin::kFailed;
  Stream stream;
};

// First step of the split: opens `name` for reading and writing (created
// when missing, a link there removed first, never truncated yet), takes the
// exclusive lock without waiting, and only then empties it and writes the
// whole 20-byte `field`. Where the file system takes no locks, it goes on
// without one. Its writes, the last step's too, meet `faults` (tests).
SplitControl control_file_begin(const char* name, const char* field, FileFaults* faults = nullptr);

// Last step of the split: writes the last part number at offset 20 through
// the stream the first step opened (never an append), and closes it, which
// releases the lock. False when the write or close fails.
bool control_file_finish(Stream& control, std::uint8_t last_part);

enum class ControlRead {
  kOk,
  kUnreadable,  // cannot be opened
  kNoRoom,      // descriptors or memory ran out before it could be opened: nothing known
  kBusy,        // a split holds it
  kShort,       // fewer than 21 bytes: a split that did not finish
  kBadName,     // no zero byte in the name field, or an empty name
  kUnsafeName,  // its last component is empty, "." or "..": no file of the folder
};

// Reads `name` under a shared lock, taken without waiting (none where the
// file system takes none). On kOk, `field` holds the 20-byte name field
// (zero-terminated) and `last_part` the last part number, and with `held` the
// file stays open in it, locked, for as long as the caller keeps it; without,
// it is closed. On any other result they are left unchanged.
ControlRead control_file_read(const char* name, char (&field)[kNameFieldSize],
                              std::uint8_t& last_part, Stream* held = nullptr);

// The name a merge gives the file it joins from a stored `name`: its last
// component, after its last '/' ('\' and ':' are ordinary characters, so a
// DOS name such as C:\TMP\BIG.ZIP stays whole). It is created in the
// control file's folder, whatever folder the name held. nullopt when that
// component is empty, "." or "..", which name no file there. Views `name`.
std::optional<std::string_view> output_leaf(std::string_view name);

}  // namespace zolt
