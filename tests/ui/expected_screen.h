// An expected 80x25 grid, built region by region from a layout table, and
// its comparison with the screen cell by cell (character and attribute).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/model/screen.h"
#include "platform/pc/devices.h"

namespace zolt::testing {

class ExpectedScreen {
 public:
  // Starts as the mode set leaves the screen: blanks in 07h.
  ExpectedScreen() { cells_.fill(Cell{}); }

  // `cp437` written `times` times from (column, row) in `attr`, running on
  // across row ends as the console does.
  void put(int column, int row, std::uint8_t attr, std::string_view cp437, int times = 1) {
    int at = (row - 1) * kScreenColumns + (column - 1);
    for (int t = 0; t < times; ++t) {
      for (const char c : cp437) {
        cells_.at(static_cast<std::size_t>(at++)) = Cell{static_cast<std::uint8_t>(c), attr};
      }
    }
  }

  // Every differing cell fails the test, with its place; stops after a few.
  void expect_on_screen() const {
    const Screen& screen = devices().screen();
    int shown = 0;
    for (int row = 1; row <= kScreenRows && shown < kMaxReported; ++row) {
      for (int column = 1; column <= kScreenColumns && shown < kMaxReported; ++column) {
        const Cell& want =
            cells_[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1)];
        const Cell& got = screen.at(column, row);
        if (want == got) continue;
        ++shown;
        ADD_FAILURE() << "column " << column << ", row " << row << ": char " << int{got.ch}
                      << " attr " << std::hex << int{got.attr} << std::dec << ", want char "
                      << int{want.ch} << " attr " << std::hex << int{want.attr};
      }
    }
  }

 private:
  static constexpr int kMaxReported = 12;
  std::array<Cell, kScreenCells> cells_{};
};

// " Ver:1.711" at columns 70-79 of row 25 in 07h, as every screen shows it.
inline void put_version(ExpectedScreen& expected) {
  expected.put(70, 25, 0x07, " Ver:1.711");
}

}  // namespace zolt::testing
