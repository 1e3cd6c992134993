// Files of the merge tests: control files, part names, and BIG.ZIP beside
// the parts a split at 5 bytes makes of it.
#pragma once

#include <cstdio>
#include <string>

#include "support/test_devices.h"

namespace zolt::testing {

inline std::string control_bytes(const std::string& name, int last) {
  std::string bytes = name;
  bytes.resize(20, '\0');
  bytes.push_back(static_cast<char>(last));
  return bytes;
}

inline std::string part_name(const std::string& base, int n) {
  char name[20];
  std::snprintf(name, sizeof name, "%s.%03d", base.c_str(), n);
  return name;
}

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
