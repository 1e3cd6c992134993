// The parts a merge checks before it writes: what stops it, and that the
// original beside them then keeps every byte.
#include "engine/merge_parts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "engine/merge.h"
#include "engine_fixture.h"
#include "merge_files.h"
#include "recording_report.h"

namespace zolt::testing {
namespace {

namespace fs = std::filesystem;

using MergePartsTest = EngineTest;

// A merge that cannot be whole stops before it writes: the original keeps
// every byte, no temporary file is left, and the stop names the part.
TEST_F(MergePartsTest, AMergeThatCannotBeWholeLeavesTheOriginalAlone) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
    const char* part;  // the part the stop names
    FailureCause cause;
  };
  constexpr FailureCause kNotFound = FailureCause::kNotFound;
  constexpr FailureCause kBadPart = FailureCause::kBadPart;
  const Case cases[] = {
      {"a missing middle part", [] { fs::remove("BIG.001"); }, "BIG.001", kNotFound},
      {"a short part", [] { std::ofstream("BIG.001") << "1111"; }, "BIG.001", kBadPart},
      {"a short first part", [] { std::ofstream("BIG.000") << "0000"; }, "BIG.000", kBadPart},
      {"a long part", [] { std::ofstream("BIG.002") << "222222"; }, "BIG.002", kBadPart},
      {"an empty last part", [] { std::ofstream("BIG.003").close(); }, "BIG.003", kBadPart},
      {"a last part larger than the others", [] { std::ofstream("BIG.003") << "333333"; },
       "BIG.003", kBadPart},
      {"a part linked to /dev/zero",
       [] {
         fs::remove("BIG.002");
         fs::create_symlink("/dev/zero", "BIG.002");
       },
       "BIG.002", kBadPart},
      {"a dangling link to the output",
       [] {
         fs::remove("BIG.003");
         fs::create_symlink("big.zip", "BIG.003");
       },
       "BIG.003", kBadPart},
      {"a part that is a folder",
       [] {
         fs::remove("BIG.001");
         fs::create_directory("BIG.001");
       },
       "BIG.001", kBadPart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir here;
    write_big(here);
    c.spoil();
    const auto before = listing();
    RecordingReport report;
    const Outcome outcome = merge_file("BIG", MergeMode::kControlFile, "", report);
    ASSERT_EQ(outcome.kind, OutcomeKind::kFailed);
    EXPECT_EQ(outcome.failure->cause, c.cause);
    EXPECT_EQ(outcome.failure->file, c.part);
    const char* stop_line = c.cause == kNotFound ? "Je Ne Peux PAS Trouver Le Fichier "
                                                 : "Je Ne Peux PAS Recoller Le Fichier ";
    EXPECT_EQ(message_line(*outcome.failure, 2).rfind(std::string(stop_line) + c.part, 0), 0U);
    EXPECT_EQ(here.read("BIG.ZIP"), kOriginal);
    EXPECT_EQ(listing(), before);
  }
}

// A part reached through a link that leaves the folder is not read, even one
// of the right size; a link that stays inside is followed.
TEST_F(MergePartsTest, APartIsReadOnlyInsideItsFolder) {
  TempDir outside;
  outside.write("STRAY", "11111");
  const fs::path stray = outside.path() / "STRAY";
  for (bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "link inside" : "link outside");
    TempDir here;
    write_big(here);
    fs::remove("BIG.001");
    if (inside) here.write("KEPT", "11111");
    fs::create_symlink(inside ? fs::path("KEPT") : stray, "BIG.001");
    RecordingReport report;
    const Outcome outcome = merge_file("BIG", MergeMode::kControlFile, "", report);
    EXPECT_EQ(outcome.kind, inside ? OutcomeKind::kDone : OutcomeKind::kFailed);
    if (!inside) {
      EXPECT_EQ(outcome.failure->file, "BIG.001");
    }
    EXPECT_EQ(here.read("BIG.ZIP"), inside ? kBigJoined : kOriginal);
  }
  EXPECT_EQ(outside.read("STRAY"), "11111");
}

}  // namespace
}  // namespace zolt::testing
