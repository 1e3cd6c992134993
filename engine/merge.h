// The merge: joins the part files of one base name back into one file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/merge_check.h"
#include "engine/outcome.h"
#include "platform/files/file_faults.h"
#include "platform/files/stream.h"

namespace zolt {

// Joins the parts of `base` into the output (the last component of the
// control file's name, in the control file's folder, or `output` in auto-stop
// mode; in control-file mode a non-empty `output` is where the user sends the
// join: an existing folder receives it under that last component, any other
// name is the join's own), written under a temporary name beside it and
// renamed onto it only when whole (commit_file.h). `report` hears the joining
// line, each part, the bytes done and the work-done line, and in auto-stop
// mode a part above the gap that ended the join.
// Where usable recovery parts of the set stand, the merge rebuilds: a part
// that is missing, cut or changed (its sum differs from the sum file's line,
// or the recovery header's) is rebuilt from them as it is joined, and
// `report` names it (merge_rebuild.h).
// Refused: as check_merge_source, an output that is the control file, a
// part, the sum file or a recovery part, or a control file's name whose
// folder leads out of its folder through links. Failed, with the output as
// it was: parts that fail check_parts (merge_parts.h) or their sums with
// nothing to rebuild them from, more lost than the recovery parts give back,
// or an output that cannot be created, written or put in place.
// In control-file mode the control file's shared lock (check_merge_source)
// is held until the output is in place, and released before returning.
// `check` is check_merge_source's, which the caller may have looked at first:
// the files it opened are the ones joined.
// `proof_threads`: the threads that hash the parts ahead of the join where a
// sum file proves them (-1: as many as help; 0: the join's own one pass).
// Tests: the output's writes and kernel copies meet `faults`.
Outcome merge_file(MergeCheck check, const char* output, OperationReport& report,
                   int proof_threads = -1, FileFaults* faults = nullptr);
// check_merge_source(base, mode), then the join.
Outcome merge_file(const char* base, MergeMode mode, const char* output, OperationReport& report,
                   FileFaults* faults = nullptr);

// The most bytes one copy call moves: between two, progress is told and the
// signals that end the run are served.
inline constexpr std::uint64_t kMergeCopyChunk = 64ULL * 1024 * 1024;

}  // namespace zolt
