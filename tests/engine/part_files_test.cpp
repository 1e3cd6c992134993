#include "engine/part_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine_fixture.h"

namespace zolt::testing {
namespace {

namespace fs = std::filesystem;

using PartFilesTest = EngineTest;

// A part is created (or emptied) under its part name, the number's low
// byte; what cannot be created comes back closed, still named.
TEST_F(PartFilesTest, CreatePartNamesAndCreatesThePart) {
  dir.write("B.002", "old bytes");
  for (int number : {2, 3, 256 + 5}) {
    PartFile part = create_part("B", number);
    ASSERT_TRUE(part.stream.is_open()) << part.name;
    EXPECT_EQ(part.stream.write("new", 3), 3U);
    EXPECT_TRUE(part.stream.close());
  }
  EXPECT_EQ(dir.read("B.002"), "new");
  EXPECT_EQ(dir.read("B.003"), "new");
  EXPECT_EQ(dir.read("B.005"), "new");
  fs::create_directory("B.004");
  const PartFile blocked = create_part("B", 4);
  EXPECT_EQ(blocked.name, "B.004");
  EXPECT_FALSE(blocked.stream.is_open());
  EXPECT_EQ(create_part("MY FILE", 1).name, "MY0FILE.001");
}

TEST_F(PartFilesTest, ExistIsTrueOnlyForReadableFiles) {
  dir.write("HERE.TXT", "x");
  fs::create_directory("SUB");
  EXPECT_EQ(exist("HERE.TXT"), 1);
  EXPECT_EQ(exist("here.txt"), 1);
  EXPECT_EQ(exist("GONE.TXT"), 0);
  EXPECT_EQ(exist("SUB"), 0);
}

TEST_F(PartFilesTest, OwnFilesByNameIgnoringCaseOrByLink) {
  dir.write("B.ZIP", "z");
  dir.write("OTHER", "o");
  fs::create_hard_link("B.ZIP", "B.014");
  fs::create_symlink("OTHER", "b.CFG");
  struct Case {
    const char* name;
    bool own;
  };
  const Case cases[] = {
      {"B.cfg", true}, {"b.Cfg", true},   {"B.000", true},  {"b.255", true},   {"B.ZIP", true},
      {"OTHER", true}, {"B.0000", false}, {"B.256", false}, {"BB.000", false}, {"NEW.BIN", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_own_file(c.name, "B", 255), c.own) << c.name;
  // A base name with a directory looks in that directory.
  fs::create_directory("sub");
  dir.write("sub/C.ZIP", "c");
  fs::create_hard_link("sub/C.ZIP", "sub/c.009");
  EXPECT_TRUE(is_own_file("sub/C.ZIP", "sub/C", 250));
  EXPECT_FALSE(is_own_file("sub/C.ZIP", "sub/C", 8));
  // A part of a single name, reached through a link to it or through another
  // spelling of its folder, is still one of them; a plain file is not.
  dir.write("B.003", "3");
  fs::create_symlink("B.003", "LINK.BIN");
  EXPECT_TRUE(is_own_file("LINK.BIN", "B", 250));
  EXPECT_TRUE(is_own_file("sub/../B.003", "B", 250));
  EXPECT_FALSE(is_own_file("sub/C.ZIP", "B", 250));
  // Only the parts up to the last one count.
  EXPECT_TRUE(is_own_file("B.250", "B", 250));
  EXPECT_FALSE(is_own_file("B.251", "B", 250));
}

}  // namespace
}  // namespace zolt::testing
