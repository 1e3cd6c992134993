// Files of the merge tests: BIG.ZIP beside the parts a split at 5 bytes
// makes of it (control files and part names from support/file_sets.h).
#pragma once

#include "support/file_sets.h"
#include "support/test_devices.h"

namespace zolt::testing {

// The parts of BIG.ZIP as a split at 5 makes them, and the original beside them.
inline constexpr const char* kOriginal = "the original, untouched";
inline const char* const kBigParts[] = {"00000", "11111", "22222", "333"};
inline constexpr const char* kBigJoined = "000001111122222333";

inline void write_big(const TempDir& here) {
  here.write("BIG.cfg", control_bytes("BIG.ZIP", 3));
  for (int n = 0; n < 4; ++n) here.write(part_name("BIG", n), kBigParts[n]);
  here.write("BIG.ZIP", kOriginal);
}

}  // namespace zolt::testing
