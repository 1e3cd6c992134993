// A check of a set without a join: each part the sum file lists hashed on
// every core and compared with its line, and the recovery parts it lists
// where they stand.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/outcome.h"

namespace zolt {

enum class PartVerdict {
  kWhole,      // its sum is its line's
  kChanged,    // it is not
  kMissing,    // not there, or no file of the folder that may be read
  kWrongSize,  // not the size its place in the set gives
};

struct CheckedFile {
  std::string name;  // CP437, with the folder of the base
  PartVerdict verdict = PartVerdict::kWhole;
  bool recovery = false;  // a recovery part (never counted as a part)
};

// Whether a repair could make a set whole: the recovery parts of the set
// found beside it, and, with one whose table is intact, whether every lost
// or changed block can be rebuilt from them (or how many more recovery
// parts that would need).
struct RebuildOutlook {
  int recovery_parts = 0;  // usable: of the set, their headers intact
  bool rebuildable = false;
  int more_needed = 0;
};

// What a check found. Refused (nothing checked): a held or damaged control
// file, a damaged sum file, no sum file, no parts. Failed: descriptors or
// memory ran out before every file could be opened; nothing is told of the
// files.
struct SetCheck {
  std::vector<CheckedFile> files;  // the data parts in order, then the recovery parts there
  int parts = 0;                   // the data parts the sum file lists
  int faults = 0;                  // the files not whole
  std::string sum_file;            // the sum file's name
  // With a file not whole: whether a repair could make the set whole, its
  // blocks judged by their CRCs from the one read that hashed the files.
  RebuildOutlook outlook;
};
using CheckOutcome = Ended<SetCheck>;

// Checks the set of `base` (at most 8 characters): its control file, where
// it stands, read under the shared lock a merge takes, whose part count the
// sum file must agree with; the sum file's data parts, hashed on `threads`
// threads (0: as many as the crew gives); its recovery parts that stand
// there. Memory that runs out, for a thread's buffer or in a hash, is the
// stop, never a part called changed. Tells its progress to `report` where
// given: each part as it is begun, the bytes hashed.
CheckOutcome check_set(const char* base, int threads, OperationReport* report = nullptr);

}  // namespace zolt
