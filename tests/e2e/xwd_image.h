// A window's picture as xwd writes it (XWD version 7, TrueColor, 24 or 32
// bits a pixel), read into 8-bit colours.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace zolt::e2e {

class XwdImage {
 public:
  // Nullopt when `bytes` are not such a picture.
  static std::optional<XwdImage> parse(const std::string& bytes);
  int width() const { return width_; }
  int height() const { return height_; }
  Rgb pixel(int x, int y) const {
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(x)];
  }
  // The mean of every channel of the pixels of a rectangle, 0-255.
  double mean_brightness(int x0, int y0, int w, int h) const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<Rgb> pixels_;
};

// The character cells of an 80x25 terminal window: where a cell's pixels are.
struct CellGrid {
  int border = 0;
  int cell_width = 0;
  int cell_height = 0;
  // The grid that fits the window exactly with a border of 0-4 pixels.
  static std::optional<CellGrid> of(const XwdImage& image);
};

// The mean brightness of the cells only: the border keeps the emulator's
// own background.
double cells_brightness(const XwdImage& image, const CellGrid& grid);

// The pixels of cell (column, row from 1), each colour with its count, most first.
std::vector<std::pair<Rgb, int>> cell_colours(const XwdImage& image, const CellGrid& grid,
                                              int column, int row);
// The pixels of the cells from..to of `row` are the same in both pictures.
bool same_cells(const XwdImage& a, const XwdImage& b, const CellGrid& grid, int row, int from,
                int to);

}  // namespace zolt::e2e
