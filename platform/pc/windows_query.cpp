/*
 * Both answers are asked afresh from the installed backend on each call: one is passed on
 * unchanged, the other derived from its kernel release text.
 */
#include "platform/pc/windows_query.h"

#include <string>
#include <string_view>

#include "platform/files/names.h"
#include "platform/pc/devices.h"

namespace zolt {

namespace {

constexpr std::uint16_t kNtFamilyDosVersion = 0x0532;  // 5.50
constexpr std::uint16_t kPlainDosVersion = 0x070A;     // 7.10
// Must be spelled in the case that folded() yields, since find compares bytes exactly.
constexpr std::string_view kWindowsKernelMark = "microsoft";

}  // namespace

std::uint8_t windows_enhanced_query() {
  return devices().backend().windows_enhanced_mode();
}

std::uint16_t true_dos_version() {
  const std::string release = devices().backend().kernel_release();
  // The mark may stand anywhere in the release; an empty release, the Backend default, has none
  // and gives 7.10.
  return folded(release).find(kWindowsKernelMark) != std::string::npos ? kNtFamilyDosVersion
                                                                       : kPlainDosVersion;
}

}  // namespace zolt
