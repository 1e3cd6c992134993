// The split's steps before and after its copy: the split size read and
// its range, the refusal of a base that holds another file's set, the stop
// of a source too big for a set, and the end of the copy that writes the
// set's sums, recovery parts and control file's last byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/control_file.h"
#include "engine/outcome.h"
#include "engine/set_lock.h"
#include "engine/split.h"
#include "engine/split_copy.h"
#include "platform/files/stream.h"

namespace zolt {

// The split size `size_text` stands for (read_split_size, then the range);
// nullopt: the split refuses it, with invalid_size's stop.
std::optional<std::uint32_t> split_size_of(const char* size_text);
Failure invalid_size(const char* size_text);

// The refusal of a split of `name` whose base already has a set of another
// file here: its control file `control` names a file that is not `field`
// (ignoring ASCII case). A control file that cannot be read or holds no
// valid name is no set of another file; one held by a run is left to the
// split's own lock.
std::optional<Refusal> other_files_set(const char* name, const char* control, const char* field);

// The stop of a source `name` of `total` bytes that needs more parts than a
// set holds (`last_part` 251): "Out Of Handles", and the size that fits.
Failure too_many_parts(const std::string& name, std::uint64_t total, int last_part);

// The base claimed for a split, held to its end: the base's lock, then the
// control file begun under its own. Under the base's lock, the other file's
// set is looked at again (unless `tuning.replace`), since a split of another
// file of this base may have ended since it was first looked at; then an old
// sum file of the base goes, and the recovery parts of an earlier split, and
// only they. `stop` set: the split ends with it, nothing of the set changed.
struct ClaimedBase {
  SetLock lock;
  SplitControl control;
  std::optional<Outcome> stop;
};
ClaimedBase claim_base(const char* name, const char* base, const char* control, const char* field,
                       const SplitTuning& tuning);

// The end of a copy in which every part was written and closed: sums that
// differ leave the control file at its 20 bytes; otherwise its last byte is
// written (251 when the parts ran out, which stops the run all the same),
// and only then, the control file closed and its lock gone, is the work-done
// line told. A whole set's sum file (and its recovery parts, coded from the
// parts as written) comes before that last byte; one that ran out of parts
// has none. `source.size` is the bytes the parts hold.
Outcome finish_split(const SplitSource& source, const char* control_name, Stream& control,
                     const char* field, std::uint32_t part_size, const SplitCopy& copy,
                     const SplitTuning& tuning, OperationReport& report);

}  // namespace zolt
