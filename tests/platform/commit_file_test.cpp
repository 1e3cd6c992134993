#include "platform/files/commit_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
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

// A temporary is held while it is written; the target's temporaries that no
// run holds are removed by the next commit onto it, and nothing else is.
TEST(CommitFile, LeftoverTemporariesOfTheTargetAreRemovedAndHeldOnesKept) {
  TempDir here;
  const auto regular = [&](const char* name) { here.write(name, "left"); };
  const struct {
    const char* name;
    std::function<void(const char*)> make;
    bool removed;
  } cases[] = {
      {".OUT.BIN.partial-Ab3dE9", regular, true},
      {".OUT.BIN.partial-held00", regular, false},  // held below, as a running merge holds it
      {".OUT.BIN.partial-Ab3dE", regular, false},
      {".OUT.BIN.partial-Ab3dE90", regular, false},
      {".OUT.BIN.partial-Ab3d-9", regular, false},
      {".OTHER.BIN.partial-Ab3dE9", regular, false},
      {".OUT.BIN.partial-link00", [](const char* n) { fs::create_symlink("OUT.BIN", n); }, false},
      {".OUT.BIN.partial-dir000", [](const char* n) { fs::create_directory(n); }, false},
      {".OUT.BIN.partial-fifo00", [](const char* n) { ::mkfifo(n, 0600); }, false},
      {".OUT.BIN.partial-other0",
       [&](const char* n) {
         regular(n);
         if (::chown(n, 65534, 65534) != 0) {  // not root: it stays the user's own
           fs::remove(n);
         }
       },
       false},
  };
  for (const auto& c : cases) c.make(c.name);
  const int held = ::open(".OUT.BIN.partial-held00", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  {
    CommitFile file;
    ASSERT_EQ(file.place("OUT.BIN", ""), CommitPlace::kReady);
    ASSERT_TRUE(file.create());
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(fs::symlink_status(c.name).type() == fs::file_type::not_found, c.removed);
    }
    std::string own;
    for (const std::string& name : listing()) {
      const bool made = std::any_of(std::begin(cases), std::end(cases),
                                    [&](const auto& c) { return name == c.name; });
      if (!made && name.starts_with(".OUT.BIN.partial-")) own = name;
    }
    ASSERT_FALSE(own.empty());
    const int other = ::open(own.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the temporary is not held";
    ::close(other);
    EXPECT_TRUE(file.commit());
  }
  ::close(held);
  EXPECT_EQ(here.read("OUT.BIN"), "");
}

}  // namespace
}  // namespace zolt::testing
