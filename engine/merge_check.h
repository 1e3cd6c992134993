// What a merge checks before it writes anything, kept for the join: the
// control file, read and share-locked, and the parts, opened and measured.
// Each file is opened once a run: the view's check and the join share it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/control_file.h"
#include "engine/merge_parts.h"
#include "engine/outcome.h"
#include "engine/set_judgement.h"
#include "engine/set_lock.h"
#include "engine/sum_file.h"
#include "platform/files/stream.h"

namespace zolt {

// What a merge starts from: the first file it tests (the control file, or
// part .000 in auto-stop mode), and from the control file the output name and
// the last part number.
struct MergeSource {
  std::string base;
  MergeMode mode = MergeMode::kControlFile;
  std::string first_file;
  std::string output;  // empty in auto-stop mode: the caller names it
  int last_part = 0;
};

struct MergeCheck {
  std::optional<Refusal> refusal;  // set: the merge is refused
  // The base's lock, shared, held for as long as the check is kept.
  SetLock lock;
  // Set: descriptors or memory ran out while the check read a file; the
  // merge ends with this stop, blaming no file.
  std::optional<Failure> stop;
  MergeSource source;
  // Control-file mode, not refused: the control file, open and share-locked
  // for as long as the check is kept, so that no split of the base begins.
  Stream control;
  // Not refused: the parts as checked (merge_parts.h), kept open while
  // descriptors allow; a failure among them stops the join when it begins.
  PartsCheck parts;
  // The sum file of the base, read once: with one (kRead), its lines prove
  // the parts as they are joined, and in auto-stop mode give the set.
  SumFileRead sums;
  // The judgement of the set's witnesses. Where it took the recovery
  // parts' word over a damaged or foreign sum file, `sums` is left as
  // kNone (the headers' sums prove the parts), and over a damaged control
  // file, `source` holds the headers' name and count; `notes` tells each.
  SetJudgement judgement;
  std::vector<std::string> notes;
};

// Tests the first file of base `base` (at most 8 characters), reads the
// control file and the sum file and checks the parts: refused when the first
// file is missing, or the control file is locked by a split, is short, holds
// no valid name or names a file out of this directory, or the sum file is
// damaged: it does not parse, or its data parts are not those the control
// file gives (another count).
MergeCheck check_merge_source(const char* base, MergeMode mode);

// The refusal text, after the control file's name, of a control file read as `reason`.
const char* control_refusal_text(ControlRead reason);

// The refusal of a damaged sum file `name`, with its note: removing it joins
// the parts without proof.
Refusal damaged_sum_file_refusal(const std::string& name);

}  // namespace zolt
