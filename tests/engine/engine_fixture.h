// Fixture of the engine tests: a temporary current folder, and what the tests
// read back of the files and the failures there. No screen, no devices.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/outcome.h"
#include "engine/split_copy.h"
#include "platform/model/cp437.h"
#include "support/faulty_files.h"
#include "support/file_sets.h"
#include "support/test_devices.h"

namespace zolt::testing {

class EngineTest : public ::testing::Test {
 protected:
  TempDir dir;
};

// Line `n` (from 1) of a failure's text, as UTF-8; empty past the last line.
inline std::string message_line(const Failure& failure, int n) {
  std::size_t begin = 0;
  for (int i = 1; i < n; ++i) {
    begin = failure.message.find('\n', begin);
    if (begin == std::string::npos) return "";
    ++begin;
  }
  const std::size_t end = failure.message.find('\n', begin);
  return cp437_to_utf8(failure.message.substr(begin, end - begin));
}

// A split's tuning whose files meet `faults`, the threads chosen as by default.
inline SplitTuning meeting(FileFaults& faults) {
  SplitTuning tuning;
  tuning.faults = &faults;
  return tuning;
}

// n bytes of a simple pattern (i * 7 + 1).
inline std::string pattern_bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 1);
  return s;
}

}  // namespace zolt::testing
