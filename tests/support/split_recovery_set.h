// A split set with recovery parts and a sum file, made in the current folder
// through the engine as a split with recovery parts makes it, for the tests
// that lose parts of it and rebuild them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/recovery_files.h"
#include "engine/split.h"
#include "engine/sum_file.h"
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
// third of one) named BASE.BIN, removes it, and writes `recovery` recovery
// parts and BASE.sum listing them after the data parts.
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
  ASSERT_EQ(split_file(source.c_str(), std::to_string(part_size).c_str(), silent).kind,
            OutcomeKind::kDone);
  RecoveryPlan plan;
  plan.base = base.c_str();
  plan.source_size = std::filesystem::file_size(source);
  plan.part_size = part_size;
  std::vector<SumLine> lines;
  for (int p = 0; p < parts; ++p) {
    char part[kPartNameRoom];
    make_part_name(base.c_str(), p, part);
    const std::optional<Digest> d = file_digest(Stream::open(part, "rb"));
    ASSERT_TRUE(d);
    plan.part_sums.push_back(*d);
    lines.push_back(SumLine{part, *d});
  }
  Stream control = Stream::open((base + ".cfg").c_str(), "rb");
  ASSERT_EQ(control.read(plan.control.data(), plan.control.size()), plan.control.size());
  plan.count = recovery;
  plan.workers = workers;
  const RecoveryParts written = write_recovery_set(plan);
  ASSERT_FALSE(written.failure);
  lines.insert(lines.end(), written.lines.begin(), written.lines.end());
  const std::string text = sum_file_text(lines);
  Stream sums = Stream::create_fresh((base + ".sum").c_str());
  ASSERT_EQ(sums.write(text.data(), text.size()), text.size());
  std::filesystem::remove(source);
}

}  // namespace zolt::testing
