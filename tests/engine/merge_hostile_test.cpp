// The merge on parts that other splitters made or that a hostile folder
// holds: auto-stop parts of any size, a gap with parts above it, hard-linked
// parts, a part replaced while the join runs, and the system's reason in a
// failure.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/merge.h"
#include "merge_files.h"
#include "support/scoped_settings.h"
#include "support/test_devices.h"

namespace zolt::testing {
namespace {

namespace fs = std::filesystem;

// The lines told by the merge, in order; the parts and bytes left out.
class LineReport : public OperationReport {
 public:
  void part_begun(int, int, const std::string&) override {}
  void bytes_done(std::uint64_t, std::uint64_t) override {}
  void line(ReportLine kind, const std::string& text) override { lines.emplace_back(kind, text); }
  std::vector<std::pair<ReportLine, std::string>> lines;
};

// Auto-stop mode: the join up to the first missing part, whatever the sizes,
// then a line naming the first part above the gap.
TEST(MergeHostile, AutoStopJoinsPartsOfAnySizeUpToTheGapAndNamesWhatLiesAbove) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> parts;
    std::string joined;
    std::string beyond;  // the line after work done; empty: none
  };
  // Every part from .000 to .250, of one letter each, and `above` beyond.
  const auto all_parts = [](int above) {
    std::vector<std::pair<int, std::string>> parts;
    for (int n = 0; n <= 250; ++n) parts.emplace_back(n, std::string(1, 'a'));
    parts.emplace_back(above, "beyond");
    return parts;
  };
  const Case cases[] = {
      {"unequal parts", {{0, "aaaaa"}, {1, "bbb"}, {2, "ccccc"}}, "aaaaabbbccccc", ""},
      {"a 0-byte part", {{0, "aaaaa"}, {1, ""}, {2, "cc"}}, "aaaaacc", ""},
      {"a 0-byte last part", {{0, "aa"}, {1, ""}}, "aa", ""},
      {"a gap, a part above",
       {{0, "aaaaa"}, {1, "bbbbb"}, {3, "ddddd"}},
       "aaaaabbbbb",
       "P.003 Is Beyond A Missing Part: Not Joined..."},
      {"a gap, the last number above",
       {{0, "a"}, {250, "z"}},
       "a",
       "P.250 Is Beyond A Missing Part: Not Joined..."},
      {"the first of several above",
       {{0, "a"}, {5, "f"}, {3, "d"}},
       "a",
       "P.003 Is Beyond A Missing Part: Not Joined..."},
      {"a gap, a part only above .250",
       {{0, "a"}, {1, "b"}, {600, "x"}},
       "ab",
       "P.600 Is Beyond A Missing Part: Not Joined..."},
      {"every part, then .251",
       all_parts(251),
       std::string(251, 'a'),
       "P.251 Is Beyond Part 250, The Last One Joined: Not Joined..."},
      {"every part, then .999", all_parts(999), std::string(251, 'a'),
       "P.999 Is Beyond Part 250, The Last One Joined: Not Joined..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& [n, bytes] : c.parts) dir.write(part_name("P", n), bytes);
    dir.write("OUT.BIN", "an older, complete file");
    LineReport report;
    const Outcome outcome = merge_file("P", MergeMode::kAutoStop, "OUT.BIN", report);
    ASSERT_EQ(outcome.kind, OutcomeKind::kDone);
    EXPECT_EQ(dir.read("OUT.BIN"), c.joined);
    ASSERT_GE(report.lines.size(), 2U);
    EXPECT_EQ(report.lines[1], std::make_pair(ReportLine::kWorkDone, std::string("Work Done!...")));
    if (c.beyond.empty()) {
      EXPECT_EQ(report.lines.size(), 2U);
    } else {
      ASSERT_EQ(report.lines.size(), 3U);
      EXPECT_EQ(report.lines[2], std::make_pair(ReportLine::kBeyondGap, c.beyond));
    }
  }
}

TEST(MergeHostile, HardLinkedPartsAreJoinedInBothModes) {
  for (MergeMode mode : {MergeMode::kControlFile, MergeMode::kAutoStop}) {
    TempDir dir;
    dir.write("P.cfg", control_bytes("OUT.BIN", 2));
    dir.write("P.000", "link");
    fs::create_hard_link("P.000", "P.001");
    dir.write("P.002", "!");
    LineReport report;
    const Outcome outcome = merge_file("P", mode, "OUT.BIN", report);
    ASSERT_EQ(outcome.kind, OutcomeKind::kDone);
    EXPECT_EQ(dir.read("OUT.BIN"), "linklink!");
  }
}

// A failure that a system call made carries its error number; one of the
// merge's own checks carries none.
TEST(MergeHostile, FailuresCarryTheSystemsErrorNumber) {
  struct Case {
    const char* what;
    const char* output;
    bool folder_under_name;
    FailureCause cause;
    int error;
  };
  const Case cases[] = {
      {"no such folder", "none/OUT.BIN", false, FailureCause::kCreate, ENOENT},
      {"a folder under the name", "DIR.BIN", true, FailureCause::kCreate, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("P.000", "x");
    if (c.folder_under_name) fs::create_directory(c.output);
    LineReport report;
    const Outcome outcome = merge_file("P", MergeMode::kAutoStop, c.output, report);
    ASSERT_EQ(outcome.kind, OutcomeKind::kFailed);
    EXPECT_EQ(outcome.failure->cause, c.cause);
    EXPECT_EQ(outcome.failure->error, c.error);
    EXPECT_EQ(outcome.failure->file, c.output);
    EXPECT_EQ(outcome.failure->message.substr(outcome.failure->file_at, std::strlen(c.output)),
              c.output);
  }
  TempDir dir;
  dir.write("P.cfg", control_bytes("OUT.BIN", 1));
  dir.write("P.000", "aaaa");
  dir.write("P.001", "bbbbbb");  // larger than a part: a damaged copy
  LineReport report;
  const Outcome outcome = merge_file("P", MergeMode::kControlFile, "", report);
  ASSERT_EQ(outcome.kind, OutcomeKind::kFailed);
  EXPECT_EQ(outcome.failure->cause, FailureCause::kBadPart);
  EXPECT_EQ(outcome.failure->error, 0);
}

// While the join runs, another process puts a new file under a later part's
// name. With descriptors to spare, every part has stayed open since the
// check, and the join reads the very files checked; with none (the soft
// limit at the reserve), each part is opened again and the changed one is
// the bad-part stop, the output left unwritten. Either way the joined file
// holds only what was checked.
TEST(MergeHostile, APartReplacedDuringTheJoinIsNeverJoined) {
  // Replaces P.002 when the join begins part 0.
  class ReplacingReport : public LineReport {
   public:
    void part_begun(int number, int, const std::string&) override {
      if (number != 0) return;
      std::FILE* f = std::fopen("NEW.TMP", "wb");
      std::fputs("XX", f);
      std::fclose(f);
      fs::rename("NEW.TMP", "P.002");
    }
  };
  constexpr rlim_t kReserve = 64;  // descriptors_to_spare() keeps this many back
  struct Case {
    const char* what;
    std::optional<rlim_t> spare;  // the soft limit less the reserve; nullopt: as it is
    bool joined;
  };
  const Case cases[] = {
      {"descriptors to spare", std::nullopt, true},
      {"one to spare: P.000 kept, the others opened again", 1, false},
      {"none to spare", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("P.000", "aa");
    dir.write("P.001", "bb");
    dir.write("P.002", "cc");
    Outcome outcome;
    ReplacingReport report;
    if (c.spare) {
      const ScopedDescriptorLimit limit(kReserve + *c.spare);
      ASSERT_TRUE(limit.ok());
      outcome = merge_file("P", MergeMode::kAutoStop, "OUT.BIN", report);
    } else {
      outcome = merge_file("P", MergeMode::kAutoStop, "OUT.BIN", report);
    }
    if (c.joined) {
      ASSERT_EQ(outcome.kind, OutcomeKind::kDone);
      EXPECT_EQ(dir.read("OUT.BIN"), "aabbcc");
    } else {
      ASSERT_EQ(outcome.kind, OutcomeKind::kFailed);
      EXPECT_EQ(outcome.failure->cause, FailureCause::kBadPart);
      EXPECT_EQ(outcome.failure->file, "P.002");
      EXPECT_FALSE(dir.exists("OUT.BIN"));
    }
    EXPECT_EQ(dir.read("P.002"), "XX");
  }
}

}  // namespace
}  // namespace zolt::testing
