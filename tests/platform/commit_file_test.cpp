#include "platform/files/commit_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/file_sets.h"
#include "support/test_devices.h"

namespace zolt::testing {
namespace {

namespace fs = std::filesystem;

TEST(CommitFile, PlaceTellsWhereANameCanGo) {
  TempDir outside;
  TempDir here;
  fs::create_directory("DIR");
  fs::create_symlink(outside.path(), "out");
  fs::create_symlink("DIR", "in");
  struct Case {
    const char* name;
    const char* bound;
    CommitPlace place;
  };
  const Case cases[] = {
      {"OUT.BIN", "", CommitPlace::kReady},
      {"in/OUT.BIN", "", CommitPlace::kReady},
      {"out/OUT.BIN", "", CommitPlace::kOutside},
      {"out/OUT.BIN", nullptr, CommitPlace::kReady},  // a name the user typed
      {"none/OUT.BIN", "", CommitPlace::kCannotCreate},
      {"dir", "", CommitPlace::kCannotCreate},
      {"DIR/", "", CommitPlace::kCannotCreate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommitFile file;
    EXPECT_EQ(file.place(c.name, c.bound), c.place);
  }
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_TRUE(fs::is_empty("DIR"));
}

// The target keeps its bytes until the commit; a file never committed leaves nothing.
TEST(CommitFile, TheTargetChangesOnlyAtTheCommit) {
  TempDir here;
  here.write("OUT.BIN", "before");
  const std::vector<std::string> before = listing();
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "abandoned");
    {
      CommitFile file;
      ASSERT_EQ(file.place("out.bin", ""), CommitPlace::kReady);
      ASSERT_TRUE(file.create());
      const std::vector<std::string> names = listing();
      ASSERT_EQ(names.size(), 2U);
      EXPECT_EQ(names[0].rfind(".OUT.BIN.partial-", 0), 0U) << names[0];
      EXPECT_EQ(names[0].size(), std::string(".OUT.BIN.partial-XXXXXX").size());
      EXPECT_EQ(file.stream().write("after", 5), 5U);
      EXPECT_EQ(here.read("OUT.BIN"), "before");
      if (commit) {
        EXPECT_TRUE(file.commit());
      }
    }
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(here.read("OUT.BIN"), commit ? "after" : "before");
  }
}

TEST(CommitFile, ACommitThatCannotRenameRemovesTheTemporary) {
  TempDir here;
  CommitFile file;
  ASSERT_EQ(file.place("OUT.BIN", ""), CommitPlace::kReady);
  ASSERT_TRUE(file.create());
  fs::create_directory("OUT.BIN");
  here.write("OUT.BIN/x", "in the way");
  EXPECT_FALSE(file.commit());
  EXPECT_EQ(listing(), std::vector<std::string>{"OUT.BIN"});
}

}  // namespace
}  // namespace zolt::testing
