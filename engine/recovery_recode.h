// A set's recovery parts coded again from its data parts, when the data
// parts are whole by their sums but no recovery part of the set can be used:
// the header is made anew from the sum file and the control file, and each
// recovery part is written aside and renamed onto its name when whole.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/outcome.h"
#include "engine/recovery_header.h"
#include "engine/sum_file.h"
#include "platform/files/file_faults.h"
#include "platform/files/stream.h"

namespace zolt {

// The first data part of the set of `base` whose file is missing or whose
// SHA-256 differs from its line of `sums`; nullopt when every one is whole.
// The parts are hashed on `workers` threads.
std::optional<int> first_part_unproven(const char* base, const SumSet& sums, int workers);

// What was coded again. Failed: the creation block of the recovery part
// that could not be written (those before it were).
struct Recoded {
  // False: no whole control file or no part size fits the set; nothing written.
  bool coded = false;
  RecoveryHeader header;                         // the set's, as coded
  std::vector<std::pair<int, Digest>> written;   // each part's row (k + index - 1) and SHA-256
  std::vector<std::string> lines;                // one a part written (CP437)
};
using RecodeOutcome = Result<Recoded>;

// Codes recovery parts 1 to the highest number `sums` lists for the set of
// `base`, whose data parts `sums` lists and proves. `control` is the control
// file, open for reading (its 21 bytes go into every header); the part size
// is part 0's (a set of one part is coded at its own size). Tests: every
// file it writes meets `faults`.
RecodeOutcome recode_recovery_parts(const char* base, const SumSet& sums, const Stream& control,
                                    int workers, FileFaults* faults);

}  // namespace zolt
