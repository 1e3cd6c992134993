// Test support: what the tests do to a set's files to damage one, and the
// check a set passes on any system, `sha256sum -c` of its sum file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files/stream.h"

namespace zolt::testing {

// Changes the byte at `at` of the file `name` in place, to another value.
inline void change_byte(const std::string& name, std::uint64_t at) {
  Stream f = Stream::open_for_update(name.c_str());
  unsigned char c = 0;
  ASSERT_EQ(f.read_at(&c, 1, at), 1U) << name << " at " << at;
  c ^= 0x21;
  ASSERT_EQ(f.write_at(&c, 1, at), 1U) << name << " at " << at;
}

// Whether `sha256sum -c BASE.sum`, run in `folder`, passes: every file the
// sum file lists stands there with its sum.
inline bool sums_pass(const std::filesystem::path& folder = ".", const std::string& base = "BIG") {
  const std::string command = "cd '" + folder.string() + "' && sha256sum --quiet -c '" + base +
                              ".sum' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace zolt::testing
