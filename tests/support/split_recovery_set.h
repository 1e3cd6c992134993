// A split set with recovery parts and a sum file, made in the current folder
// by the engine's split, for the tests that lose parts of it and rebuild them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "engine/split.h"
#include "platform/files/stream.h"

namespace zolt::testing {

// `n` random bytes, the same for the same seed.
inline std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Splits a random source of `parts` parts of `part_size` bytes (the last a
// third of one) named BASE.BIN with `recovery` recovery parts on `workers`
// threads, as `zolt /s BASE.BIN SIZE --recovery=N` does, then removes the
// source: the parts, BASE.cfg, BASE.sum and BASE.R01 on are left.
inline void make_split_set(const std::string& base, int parts, std::uint32_t part_size,
                           int recovery, int workers = 4) {
  class Silent : public OperationReport {
    void part_begun(int, int, const std::string&) override {}
    void bytes_done(std::uint64_t, std::uint64_t) override {}
    void line(ReportLine, const std::string&) override {}
  } silent;
  const std::string source = base + ".BIN";
  {
    Stream out = Stream::create_fresh(source.c_str());
    const std::string bytes = random_bytes(
        std::size_t{part_size} * static_cast<std::size_t>(parts - 1) + part_size / 3, 7);
    ASSERT_EQ(out.write(bytes.data(), bytes.size()), bytes.size());
  }
  SplitTuning tuning;
  tuning.recovery = recovery;
  tuning.workers = workers;
  const Outcome split =
      split_file(source.c_str(), std::to_string(part_size).c_str(), silent, tuning);
  ASSERT_EQ(split.kind, OutcomeKind::kDone);
  ASSERT_EQ(split.last_part, parts - 1);
  std::filesystem::remove(source);
}

}  // namespace zolt::testing
