// Reading xwd's pictures.
#include "e2e/xwd_image.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace zolt::e2e {
namespace {

// The fixed part of the header, 100 bytes. The size in its first word may be larger, since the
// window's name follows.
constexpr std::size_t kHeaderWords = 25;
constexpr std::uint32_t kXwdVersion = 7;
constexpr std::size_t kColourEntryBytes = 12;
constexpr int kMaxBorder = 4;
constexpr int kColumns = 80;
constexpr int kRows = 25;

// Needs four bytes from `at` on. The cast to unsigned char keeps a byte such as 0x80 from being
// sign-extended over the bytes already read.
std::uint32_t big_endian(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// The place of the mask's lowest set bit: 0xff00 gives 8. An empty mask gives 0 instead of looping
// for ever.
int lowest_bit(std::uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1U) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// Scales a channel of any width to 0-255. Mask 0xff0000 on 0x804020 gives 0x80, that is 128; a
// five-bit channel holding 16 gives 16 * 255 / 31 = 131.
int channel(std::uint32_t value, std::uint32_t mask) {
  const int shift = lowest_bit(mask);
  const std::uint32_t full = mask >> shift;
  if (full == 0) return 0;
  return static_cast<int>(((value & mask) >> shift) * 255 / full);
}

}  // namespace

std::optional<XwdImage> XwdImage::parse(const std::string& bytes) {
  if (bytes.size() < kHeaderWords * 4) return std::nullopt;
  std::uint32_t h[kHeaderWords];
  for (std::size_t i = 0; i < kHeaderWords; ++i) h[i] = big_endian(bytes, 4 * i);
  const std::uint32_t header_size = h[0];
  const std::uint32_t version = h[1];
  const int width = static_cast<int>(h[4]);
  const int height = static_cast<int>(h[5]);
  const bool msb_first = h[7] != 0;
  const std::uint32_t bits_per_pixel = h[11];
  const std::uint32_t bytes_per_line = h[12];
  const std::uint32_t red_mask = h[14];
  const std::uint32_t green_mask = h[15];
  const std::uint32_t blue_mask = h[16];
  const std::uint32_t colours = h[19];
  if (version != kXwdVersion || (bits_per_pixel != 32 && bits_per_pixel != 24)) {
    return std::nullopt;
  }
  // The pixels come after the header and the colour table, which is stepped over unread: the
  // colours are worked out from the masks.
  const std::size_t data = header_size + colours * kColourEntryBytes;
  const std::size_t pixel_bytes = bits_per_pixel / 8;
  if (bytes.size() < data + static_cast<std::size_t>(height) * bytes_per_line) return std::nullopt;
  XwdImage image;
  image.width_ = width;
  image.height_ = height;
  image.pixels_.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // Rows are bytes_per_line apart, which may be more than the pixels take, as rows can be
    // padded.
    const std::size_t line = data + static_cast<std::size_t>(y) * bytes_per_line;
    for (int x = 0; x < width; ++x) {
      const std::size_t at = line + static_cast<std::size_t>(x) * pixel_bytes;
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < pixel_bytes; ++i) {
        const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
        // Puts the bytes in the order the masks expect: 20 40 80 00 with the least significant
        // first and 00 80 40 20 with the most significant first both give 0x00804020.
        v |= msb_first ? byte << (8 * (pixel_bytes - 1 - i)) : byte << (8 * i);
      }
      image.pixels_.push_back(
          Rgb{channel(v, red_mask), channel(v, green_mask), channel(v, blue_mask)});
    }
  }
  return image;
}

// The rectangle must lie inside the picture, as pixel() checks nothing. An empty one gives 0 and
// avoids a division by zero.
double XwdImage::mean_brightness(int x0, int y0, int w, int h) const {
  double sum = 0;
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      const Rgb& p = pixel(x, y);
      sum += p.r + p.g + p.b;
    }
  }
  return w <= 0 || h <= 0 ? 0 : sum / (3.0 * w * h);
}

double cells_brightness(const XwdImage& image, const CellGrid& grid) {
  return image.mean_brightness(grid.border, grid.border, kColumns * grid.cell_width,
                               kRows * grid.cell_height);
}

// Tries the borders from 0 up and takes the first that leaves whole cells both ways. A window of
// 724x404 fails with 0 and 1; with 2 it leaves 720x400, so cells of 9x16.
std::optional<CellGrid> CellGrid::of(const XwdImage& image) {
  for (int border = 0; border <= kMaxBorder; ++border) {
    const int w = image.width() - 2 * border;
    const int h = image.height() - 2 * border;
    if (w > 0 && h > 0 && w % kColumns == 0 && h % kRows == 0) {
      return CellGrid{border, w / kColumns, h / kRows};
    }
  }
  return std::nullopt;
}

std::vector<std::pair<Rgb, int>> cell_colours(const XwdImage& image, const CellGrid& grid,
                                              int column, int row) {
  std::map<std::tuple<int, int, int>, int> counts;
  // Cells count from 1: with a border of 2 and cells 9 wide, column 3 starts at x = 2 + 2 * 9 =
  // 20.
  const int x0 = grid.border + (column - 1) * grid.cell_width;
  const int y0 = grid.border + (row - 1) * grid.cell_height;
  for (int y = y0; y < y0 + grid.cell_height; ++y) {
    for (int x = x0; x < x0 + grid.cell_width; ++x) {
      const Rgb p = image.pixel(x, y);
      ++counts[{p.r, p.g, p.b}];
    }
  }
  std::vector<std::pair<Rgb, int>> out;
  out.reserve(counts.size());
  for (const auto& [c, n] : counts)
    out.emplace_back(Rgb{std::get<0>(c), std::get<1>(c), std::get<2>(c)}, n);
  // The map hands the colours over sorted by red, green and blue, and the stable sort keeps that
  // order among equal counts, so the result doesn't vary between runs.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

// Both ends count: cells 2 to 3, 9 wide with a border of 2, cover x from 11 to 28. One grid serves
// both pictures, so both must be large enough for it.
bool same_cells(const XwdImage& a, const XwdImage& b, const CellGrid& grid, int row, int from,
                int to) {
  const int y0 = grid.border + (row - 1) * grid.cell_height;
  for (int y = y0; y < y0 + grid.cell_height; ++y) {
    for (int x = grid.border + (from - 1) * grid.cell_width; x < grid.border + to * grid.cell_width;
         ++x) {
      const Rgb p = a.pixel(x, y);
      const Rgb q = b.pixel(x, y);
      if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
    }
  }
  return true;
}

}  // namespace zolt::e2e
