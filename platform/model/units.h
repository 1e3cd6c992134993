// The units every layer of the devices shares: the clock's and the screen's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zolt {

// The clock counts microseconds.
inline constexpr std::uint64_t kUsPerMs = 1000;
inline constexpr std::uint64_t kUsPerSecond = 1'000'000;

// Width and height of the PC text screen.
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr std::size_t kScreenCells = std::size_t{kScreenColumns} * kScreenRows;

}  // namespace zolt
