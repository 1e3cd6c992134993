// The parts of a merge as checked before anything is written: each a regular
// file of the control file's folder that this process may read; from a
// control file, each but the last of part 000's size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/outcome.h"
#include "platform/files/stream.h"

namespace zolt {

enum class MergeMode {
  kControlFile,  // the control file names the output and the last part
  kAutoStop,     // no control file: parts from .000 until one is missing, at most .250
};

struct CheckedPart {
  std::string name;  // CP437, with the folder of the base
  std::uint64_t size = 0;
  FileIdentity identity;  // the file the join must open again, when `stream` is closed
  // Open on the part since the check, while the process has descriptors to
  // spare (each part of a merge one); else closed, and the join opens the
  // part again.
  Stream stream;
};

// Why a part found above the ones joined was left out.
enum class LeftOutWhy {
  kGap,       // auto-stop mode: a part below it is missing
  kPastLast,  // auto-stop mode: it is above .250, the most a merge joins
  kUnlisted,  // the sum file lists fewer parts
};

struct LeftOut {
  std::string name;
  LeftOutWhy why = LeftOutWhy::kGap;
};

struct PartsCheck {
  std::vector<CheckedPart> parts;  // from part 000 on, when no failure
  std::optional<Failure> failure;  // the first part that fails, named
  // Auto-stop mode: the first part above those joined, up to .999, when one
  // exists; it is left out.
  std::optional<LeftOut> left_out;
};

// Checks parts 0 to `last` of `base` (in auto-stop mode, up to the first
// missing one, then looks for the first part above them up to .999),
// keeping each open while descriptors allow. A missing part
// (control-file mode) is the not-found stop; one that is no regular file
// reached inside the folder is the bad-part stop, and one this process may
// not read the unreadable stop. From a
// control file, whose split wrote every part at one size, parts before the
// last of different sizes, or a last part of 0 bytes or larger than they are
// (but a part 000 that is the only one, of any size) is the bad-part stop
// too: a damaged copy. Of parts of different sizes, one that differs from the
// size most of them share is named. Parts of other splitters, joined in
// auto-stop mode, may have any sizes.
// Auto-stop mode with `listed` (a sum file gives the set): parts 0 to `last`
// are the set, a missing one is the not-found stop even below a gap, and the
// first part above them up to .999 is named as left out.
PartsCheck check_parts(const char* base, MergeMode mode, int last, bool listed = false);

}  // namespace zolt
