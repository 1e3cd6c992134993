#include "shell/windows.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/dos.h"
#include "platform/state.h"

namespace zolt {
namespace {

TEST(WindowsTest, AnswersGiveTheWindowsVersion) {
  const struct {
    std::uint8_t al;
    std::uint16_t dos_version;
    int win_xf;
  } cases[] = {
      {4, 0x070A, 4},      {4, 0x0532, 4},      {3, 0x0532, 3},      {0x00, 0x0532, 256},
      {0x01, 0x0532, 256}, {0x80, 0x0532, 256}, {0xFF, 0x0532, 256}, {0x00, 0x070A, 0},
      {0x80, 0x0500, 0},   {0x00, 0x0550, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "AL " << int{c.al} << ", DOS " << std::hex << c.dos_version);
    set_windows_answers(c.al, c.dos_version);
    win_xf = -1;
    windows();
    EXPECT_EQ(win_xf, c.win_xf);
  }
  reset_windows_answers();
  reset_state();
}

}  // namespace
}  // namespace zolt
