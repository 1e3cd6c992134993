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

// The statuses a repair ends with.
inline constexpr int kRepairWhole = 0;         // whole, or made whole
inline constexpr int kRepairImpossible = 255;  // cannot be rebuilt: nothing changed
inline constexpr int kRepairNothing = 4;       // no sum file and no usable recovery part, or in use

struct RepairOutcome {
  int status = kRepairWhole;
  std::vector<std::string> lines;   // what was found and done, in order (CP437)
  std::vector<std::string> errors;  // why it stopped, when it did (CP437)
  std::optional<Failure> stop;      // descriptors or memory ran out (status 255)
};

// Whether the set of `base` can be made whole by a repair: the recovery
// parts of the set found beside it, and, with one usable, whether every lost
// or changed block can be rebuilt from them (or how many more recovery
// parts that would need). Reads the parts, changes nothing, takes no lock.
struct RebuildOutlook {
  int recovery_parts = 0;  // usable: of the set, their headers intact
  bool rebuildable = false;
  int more_needed = 0;
  std::optional<Failure> stop;  // descriptors or memory ran out: nothing is known
};
RebuildOutlook rebuild_outlook(const char* base, int workers);

// Repairs the set of `base` in the current folder on `workers` threads (0:
// as many as the crew gives).
// Holds the control file's lock as a split does from before it writes
// anything to its end (a held lock: refused, nothing done). A file it
// rewrites goes through a temporary beside it, so that a stop leaves each
// file as it was or whole; a rebuilt data part is committed only when its
// SHA-256 equals the one the set records. Tests: every file it writes meets
// `faults`.
RepairOutcome repair_set(const char* base, int workers, FileFaults* faults = nullptr);

}  // namespace zolt
