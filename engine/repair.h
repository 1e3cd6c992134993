// The repair of a set in place: its lost or changed data parts and recovery
// parts rebuilt from the recovery parts, and a lost or damaged sum file or
// control file written back from a recovery part's header; each file
// written aside and renamed onto its name only when whole.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/outcome.h"
#include "platform/files/file_faults.h"

namespace zolt {

// What a repair did, in order (CP437): each file found foreign, rebuilt or
// written again, then the last line when it ends done. Refused (nothing
// done): no sum file and no usable recovery part, or the set in use.
// Failed: the set cannot be made whole (a stripe lost more blocks than the
// recovery parts give back, a rebuilt part whose sum differs, a file that
// cannot be written); the lines tell what was done before.
struct RepairDone {
  std::vector<std::string> lines;
};
using RepairOutcome = Ended<RepairDone>;

// Repairs the set of `base` in the current folder on `workers` threads (0:
// as many as the crew gives).
// Holds the control file's lock as a split does from before it writes
// anything to its end (a held lock: refused, nothing done). A file it
// rewrites goes through a temporary beside it, so that a stop leaves each
// file as it was or whole; a rebuilt data part is committed only when its
// SHA-256 equals the one the set records. Tests: every file it writes meets
// `faults`. Tells its progress to `report` where given: each row as it is
// read, the bytes of every pass over the rows.
RepairOutcome repair_set(const char* base, int workers, OperationReport* report = nullptr,
                         FileFaults* faults = nullptr);

}  // namespace zolt
