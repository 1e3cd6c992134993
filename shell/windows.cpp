#include "shell/windows.h"

#include <cstdint>

#include "platform/pc/video.h"
#include "platform/pc/windows_query.h"

namespace zolt {

namespace {

constexpr std::uint16_t kNtDosVersion = 0x0532;  // 5.50: the NT-family DOS box
constexpr int kNtWindows = 256;

// The multiplex answers that mean "no Windows in enhanced mode".
bool no_enhanced_windows(std::uint8_t al) {
  return al == 0x00 || al == 0x01 || al == 0x80 || al == 0xFF;
}

}  // namespace

int windows() {
  const std::uint8_t al = windows_enhanced_query();
  if (no_enhanced_windows(al)) return true_dos_version() == kNtDosVersion ? kNtWindows : kNoWindows;
  return al;
}

}  // namespace zolt
