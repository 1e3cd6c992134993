// The merge onto a stream (standard output): each part proven before any
// byte of it is written, since a stream takes nothing back.
#pragma once

#include "engine/merge_check.h"
#include "engine/outcome.h"
#include "platform/files/stream.h"

namespace zolt {

// Writes the parts of the checked set to `out` in order (control-file mode).
// Where a sum file stands, each part is read and hashed first and proven
// against its line, then read again and written, that read hashed too: a
// part whose sum differs is the changed-part stop before any byte of it is
// written, and one that changed between the two reads stops the stream
// after it. Without a sum file each part is written as it is read. A part
// that fails the check, or a write that fails (its reason kept), stops the
// stream at that part. Memory: one copy buffer.
Outcome merge_to_stream(MergeCheck check, Stream& out, OperationReport& report);

}  // namespace zolt
