// The split of a stream: the source read in order from a pipe, its size
// known only at its end.
#pragma once

#include "engine/outcome.h"
#include "engine/split_copy.h"
#include "platform/files/stream.h"

namespace zolt {

// Splits what `input` gives, read once from start to end (a pipe has no
// offsets), into parts of the size `size_text` stands for in the current
// folder. `name` (its own name, at most 19 characters) is stored in the
// control file and gives the base. Each part's sum is taken as it is
// written; a part is begun only once a byte for it has come, so a stream
// ending on a part's last byte has no empty part after it. Recovery parts
// are coded once the last part is written, by reading the parts back: the
// same bytes a split of the same bytes from a file writes. Refused and
// failed as split_file is (before anything is written for an invalid size,
// a name without a base, another file's set, a place that cannot be
// taken); a stream that needs more than 251 parts stops at the 252nd with
// the control file's last part number 251 and the smallest size that
// would have fitted the bytes read so far.
Outcome split_stream(Stream& input, const char* name, const char* size_text,
                     OperationReport& report, const SplitTuning& tuning = {});

}  // namespace zolt
