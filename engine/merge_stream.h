// The merge onto a stream (standard output): each part proven before any
// byte of it is written, since a stream takes nothing back.
#pragma once

#include "engine/merge_check.h"
#include "engine/outcome.h"
#include "platform/files/stream.h"

namespace zolt {

// Writes the parts of the checked set to `out` in order (control-file mode).
// Each part is read and hashed first and proven against its line in the sum
// file (or, without one, the recovery header's sum), then read again and
// written, that read hashed too: no byte of a part is written before it is
// proven, and one that changed between the two reads stops the stream
// after it. Where recovery parts stand, a part changed or missing is
// rebuilt from them the same way, twice: once to prove it, once into the
// stream. Without either proof each part is written as it is read. A part
// that fails and cannot be rebuilt (the changed-part or bad-part stop,
// named), or a write that fails (its reason kept), stops the stream at that
// part. Memory: one copy buffer, and the rebuild's own.
Outcome merge_to_stream(MergeCheck check, Stream& out, OperationReport& report);

}  // namespace zolt
