// The VGA colour table: 256 entries of red, green, blue levels 0-63.
#pragma once

#include <array>
#include <cstdint>

namespace zolt {

struct RGB_color_typ {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const RGB_color_typ&) const = default;
};
using RGB_color = RGB_color_typ;
using RGB_color_ptr = RGB_color_typ*;

class Palette {
 public:
  Palette() { reset(); }
  // The table a mode 3 set loads: entries 0-63 the EGA-compatible colours,
  // 64-255 black (text mode never shows them).
  void reset();
  RGB_color_typ get(int index) const { return entries_[static_cast<std::uint8_t>(index)]; }
  void set(int index, RGB_color_typ c);
  // Bumped on every change; the view redraws every cell when it moves.
  std::uint64_t generation() const { return generation_; }
  const std::array<RGB_color_typ, 256>& entries() const { return entries_; }

  // Table entry that text colour 0-15 is shown through (0-5, 20, 7, 56-63).
  static int entry_of_text_colour(int colour);

 private:
  std::array<RGB_color_typ, 256> entries_{};
  std::uint64_t generation_ = 0;
};

}  // namespace zolt
