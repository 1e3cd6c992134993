// The parts a merge checks before it writes: what stops it, and that the
// original beside them then keeps every byte.
#include "engine/merge_parts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "engine_fixture.h"
#include "merge_files.h"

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
    const char* part;       // the part the stop names
    const char* stop_line;  // its second line, before the name
  };
  constexpr const char* kNotFound = "Je Ne Peux PAS Trouver Le Fichier ";
  constexpr const char* kBadPart = "Je Ne Peux PAS Recoller Le Fichier ";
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
    restart();
    EXPECT_EQ(run_merge("BIG"), 255);
    EXPECT_TRUE(row_has(row_text(2), 1, std::string(c.stop_line) + c.part));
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
    restart();
    EXPECT_EQ(run_merge("BIG"), inside ? std::nullopt : std::optional<int>(255));
    EXPECT_EQ(here.read("BIG.ZIP"), inside ? kBigJoined : kOriginal);
  }
  EXPECT_EQ(outside.read("STRAY"), "11111");
}

}  // namespace
}  // namespace zolt::testing
