#include "shell/windows.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/test_devices.h"

namespace zolt {
namespace {

class WindowsTest : public testing::DevicesFixture {};

// The system's answers (the enhanced-mode query's AL, the kernel release that
// gives the true DOS version) and the Windows version they stand for.
TEST_F(WindowsTest, AnswersGiveTheWindowsVersion) {
  constexpr const char* kWsl = "5.15.167.4-microsoft-standard-WSL2";
  constexpr const char* kDebian = "6.1.0-28-amd64";
  const struct {
    std::uint8_t al;
    const char* release;
    int win_xf;
  } cases[] = {
      {4, kDebian, 4},    {4, kWsl, 4},
      {3, kWsl, 3},       {0x00, kWsl, 256},
      {0x01, kWsl, 256},  {0x80, kWsl, 256},
      {0xFF, kWsl, 256},  {0x00, kDebian, 0},
      {0x80, kDebian, 0}, {0x00, "6.1.0-MICROSOFT", 256},
      {0x00, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "AL " << int{c.al} << ", release '" << c.release << "'");
    ScriptBackend::Options options;
    options.windows_enhanced_mode = c.al;
    options.kernel_release = c.release;
    install(options);
    EXPECT_EQ(windows(), c.win_xf);
  }
}

}  // namespace
}  // namespace zolt
