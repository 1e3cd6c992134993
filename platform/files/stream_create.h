// What a split may create: the look that tells whether Stream::create_fresh
// may remove what stands under a name.
#pragma once

namespace zolt {

// 0 when Stream::create_fresh may remove what stands under a CP437 name
// (nothing, a regular file, a link of any kind), else the system's error
// number that tells why not: EISDIR for a folder, EEXIST for a FIFO, a device
// or a socket, which are never removed, or the look's own error. At most one
// look (lstat), none when the folder's names show nothing there or the
// entry's kind; nothing changed.
int create_refusal(const char* name);

// What stands under a CP437 name that is neither a file, a link nor a folder:
// a FIFO, a device or a socket, which create_refusal keeps (EEXIST); kNone
// for anything else or nothing. One look (lstat), to tell a user which.
enum class SpecialEntry { kNone, kFifo, kDevice, kSocket };
SpecialEntry special_entry(const char* name);

}  // namespace zolt
