/*
 * Checks the control file's life on disk, begun with a name field and finished with one last byte,
 * then read back through the same interface. It also covers failures at either step, and how a
 * stored name is reduced to the output's file name.
 */
#include "engine/control_file.h"

#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"

namespace zolt::testing {
namespace {

using ControlFileTest = EngineTest;

TEST_F(ControlFileTest, WrittenInTwoStepsAndReadBack) {
  char field[kNameFieldSize] = "DATA.ZIP";
  field[15] = 'q';  // bytes after the terminator go along unchanged
  SplitControl control = control_file_begin("D.cfg", field);
  ASSERT_EQ(control.state, ControlBegin::kBegun);
  // Read between the two steps: the whole field is already in the file before the last byte is
  // added.
  EXPECT_EQ(dir.read("D.cfg"), std::string(field, kNameFieldSize));
  ASSERT_TRUE(control_file_finish(control.stream, 7));
  char read_field[kNameFieldSize] = {};
  std::uint8_t last = 0;
  // Asked for in another case than it was written in, so the lookup has to ignore case.
  EXPECT_EQ(control_file_read("D.CFG", read_field, last), ControlRead::kOk);
  EXPECT_STREQ(read_field, "DATA.ZIP");
  EXPECT_EQ(last, 7);
}

TEST_F(ControlFileTest, WriteFailuresAreReported) {
  const char field[kNameFieldSize] = "X";
  // /dev/full opens but refuses writes for lack of space, so this reaches a failed write; the
  // missing directory fails at opening.
  EXPECT_EQ(control_file_begin("/dev/full", field).state, ControlBegin::kFailed);
  EXPECT_EQ(control_file_begin("missing-dir/X.cfg", field).state, ControlBegin::kFailed);
  Stream closed;
  EXPECT_FALSE(control_file_finish(closed, 1));
}

// A null leaf stands for a name that yields no output file. Only "/" separates: backslashes and
// colons stay part of the name.
TEST(ControlFileNames, TheOutputIsTheStoredNamesLastComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"BIG.ZIP", "BIG.ZIP"},
      {"sub/BIG.ZIP", "BIG.ZIP"},
      {"/etc/BIG.ZIP", "BIG.ZIP"},
      {"../x", "x"},
      {"..x", "..x"},
      {"a\\b.dat", "a\\b.dat"},
      {"x:y.dat", "x:y.dat"},
      {"C:\\TMP\\BIG.ZIP", "C:\\TMP\\BIG.ZIP"},
      {"sub/", nullptr},
      {".", nullptr},
      {"..", nullptr},
      {"a/..", nullptr},
      {"/", nullptr},
  };
  for (const auto& [name, leaf] : cases) {
    const std::optional<std::string_view> got = output_leaf(name);
    if (leaf == nullptr) {
      EXPECT_FALSE(got.has_value()) << name;
    } else {
      EXPECT_EQ(got.value_or("(none)"), leaf) << name;
    }
  }
}

}  // namespace
}  // namespace zolt::testing
