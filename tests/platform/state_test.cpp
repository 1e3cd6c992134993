// The program-wide state and its reset.
#include "platform/state.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/test_devices.h"

namespace zolt {
namespace {

// Gives the shared variables and both streams non-default values, calls reset_state() once, then
// checks that they are cleared and that ver and FILE_SEARCH hold their fixed values.
TEST(StateTest, ResetPutsEveryVariableBackAndClosesTheStreams) {
  // Must come before the opens below, whose relative names are created in this directory.
  testing::TempDir dir;
  std::strcpy(file, "BIG.ZIP");
  std::strcpy(file_ma, "BIG");
  std::strcpy(file_tmp1, "BIG.000");
  std::strcpy(taille_s, "disk");
  taille = 1'440'000;
  count = 7;
  cmdline = -1;
  nocfg = 1;
  win_xf = 256;
  entree = Stream::open("in.bin", "wb");
  sortie = Stream::open("out.bin", "wb");
  // Without this, a failed open would let the closed checks pass for nothing.
  ASSERT_TRUE(entree.is_open());
  ASSERT_TRUE(sortie.is_open());

  reset_state();

  EXPECT_STREQ(file, "");
  EXPECT_STREQ(file_ma, "");
  EXPECT_STREQ(file_tmp1, "");
  EXPECT_STREQ(taille_s, "");
  EXPECT_EQ(taille, 0U);
  EXPECT_EQ(count, 0U);
  EXPECT_EQ(cmdline, 0);
  EXPECT_EQ(nocfg, 0);
  EXPECT_EQ(win_xf, 0);
  EXPECT_FALSE(entree.is_open());
  EXPECT_FALSE(sortie.is_open());
  EXPECT_EQ(ver, 10711);
  EXPECT_EQ(FILE_SEARCH, 0x23);
}

}  // namespace
}  // namespace zolt
