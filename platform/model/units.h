// The units every layer of the devices shares: the clock's and the screen's.
#pragma once

#include <cstdint>

namespace zolt {

// The clock counts microseconds.
inline constexpr std::uint64_t kUsPerMs = 1000;
inline constexpr std::uint64_t kUsPerSecond = 1'000'000;

// Width and height of the PC text screen.
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

}  // namespace zolt
