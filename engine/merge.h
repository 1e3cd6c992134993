// The merge: joins the part files of one base name back into one file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/outcome.h"
#include "platform/files/file_faults.h"
#include "platform/files/stream.h"

namespace zolt {

enum class MergeMode {
  kControlFile,  // the control file names the output and the last part
  kAutoStop,     // no control file: parts from .000 until one is missing, at most .250
};

// What a merge starts from: the first file it tests (the control file, or
// part .000 in auto-stop mode), and from the control file the output name and
// the last part number.
struct MergeSource {
  std::string first_file;
  std::string output;  // empty in auto-stop mode: the caller names it
  int last_part = 0;
};

struct MergeCheck {
  std::optional<Refusal> refusal;  // set: the merge is refused
  MergeSource source;
  // Control-file mode, not refused: the control file, open and share-locked
  // for as long as the check is kept, so that no split of the base begins.
  Stream control;
};

// Tests the first file of base `base` (at most 8 characters) and reads the
// control file: refused when the first file is missing, or the control file
// is locked by a split, is short, holds no valid name or names a file out of
// this directory.
MergeCheck check_merge_source(const char* base, MergeMode mode);

// Joins the parts of `base` into the output (the last component of the
// control file's name, in the control file's folder, or `output` in auto-stop
// mode), telling `report` of the joining line, each part, the bytes done and
// the work-done line, and in auto-stop mode of a part above the gap that
// ended the join.
// Refused: as check_merge_source, an output that is the control file or a
// part, or a control file's name whose folder leads out of its folder
// through links. Failed, with the output as it was: the parts do not pass
// check_parts (merge_parts.h), or the output cannot be created, written or
// put in place. The join is written under a temporary name beside the output
// and renamed onto it only when whole (commit_file.h).
// In control-file mode the control file's shared lock (check_merge_source)
// is held until the output is in place, and released before returning.
// Tests: the output's writes and kernel copies meet `faults`.
Outcome merge_file(const char* base, MergeMode mode, const char* output, OperationReport& report,
                   FileFaults* faults = nullptr);

// The most bytes one copy call moves: between two, progress is told and the
// signals that end the run are served.
inline constexpr std::uint64_t kMergeCopyChunk = 64ULL * 1024 * 1024;

}  // namespace zolt
