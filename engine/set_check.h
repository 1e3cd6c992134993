// A check of a set without a join: the set as its witnesses settle it (the
// judgement), each data part hashed on every core against the set's sums,
// each recovery part against its line or its CRC table, and the sum file
// and the control file against the set.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/outcome.h"

namespace zolt {

enum class PartVerdict {
  kWhole,       // its sum is the set's
  kChanged,     // it is not (a recovery part: a block fails its table)
  kMissing,     // not there
  kWrongSize,   // not the size its place in the set gives
  kUnreadable,  // there, but this process may not read it, or no file of the folder
  kForeign,     // of another set, or no recovery part at all
  kDamaged,     // a recovery part whose header or table fails; a witness file spoiled
};

struct CheckedFile {
  std::string name;  // CP437, with the folder of the base
  PartVerdict verdict = PartVerdict::kWhole;
  bool recovery = false;  // a recovery part (never counted as a part)
  // A file that the set does not need, named only: never a fault (a
  // recovery part of another set under a name the set does not use).
  bool aside = false;
};

// Whether a repair could make a set whole: the recovery parts of the set
// found beside it (their tables intact), and whether every lost or changed
// file can be given back from them or, the data parts whole, by coding the
// recovery parts again (or how many more recovery parts that would need).
struct RebuildOutlook {
  int recovery_parts = 0;  // usable: of the set, their tables intact
  bool rebuildable = false;
  int more_needed = 0;
};

// What a check found. Refused (nothing checked): a held or short control
// file, a damaged sum file, no sum file and no recovery part, no parts, or
// witnesses that do not settle the set. Failed: descriptors or memory ran
// out before every file could be opened; nothing is told of the files.
struct SetCheck {
  // The data parts in order, then the recovery parts, then the sum file
  // and the control file where either is not whole.
  std::vector<CheckedFile> files;
  int parts = 0;          // the data parts of the set
  int faults = 0;         // the files not whole (those aside not counted)
  std::string sum_file;   // the sum file's name
  std::string proven_by;  // what proved the parts: the sum file, or the recovery parts
  // Lines told before the last one (a control file that does not stand,
  // in a set without recovery parts).
  std::vector<std::string> notes;
  // With a file not whole: whether a repair could make the set whole.
  RebuildOutlook outlook;
  bool parts_whole = true;  // every data part is whole: the set merges as it is
};
using CheckOutcome = Ended<SetCheck>;

// Checks the set of `base` (at most 8 characters) under the base's shared
// lock and the control file's: the set as its witnesses settle it, each
// data part hashed on `threads` threads (0: as many as the crew gives)
// against the set's sums, each recovery part against its line or its
// table, and the sum file and the control file against the set. Memory
// that runs out, for a thread's buffer or in a hash, is the stop, never a
// part called changed. Tells its progress to `report` where given: each
// part as it is begun, the bytes hashed.
CheckOutcome check_set(const char* base, int threads, OperationReport* report = nullptr);

}  // namespace zolt
