// The colour table a mode 3 set loads, and the text colours' entries in it.
//
// Entries 0-63 hold the EGA-compatible table: bits 0-2 give blue, green and
// red two thirds (42), bits 3-5 add one third (21) of blue, green and red.
// Entries 64-255 are black: text mode never shows them, and a fade leaves
// them black either way.
#include "platform/model/palette.h"

namespace zolt {

namespace {

constexpr int kEgaEntries = 64;
constexpr std::uint8_t kTwoThirds = 42;
constexpr std::uint8_t kOneThird = 21;
constexpr int kBrownColour = 6;
constexpr int kBrownEntry = 20;
constexpr int kFirstBrightColour = 8;
constexpr int kFirstBrightEntry = 56;
constexpr int kTextColourMask = 15;

std::uint8_t ega_level(int entry, int primary_bit, int secondary_bit) {
  int level = 0;
  if ((entry & (1 << primary_bit)) != 0) level += kTwoThirds;
  if ((entry & (1 << secondary_bit)) != 0) level += kOneThird;
  return static_cast<std::uint8_t>(level);
}

}  // namespace

void Palette::reset() {
  entries_.fill(RGB_color_typ{});
  for (int i = 0; i < kEgaEntries; ++i) {
    entries_[static_cast<std::size_t>(i)] =
        RGB_color_typ{ega_level(i, 2, 5), ega_level(i, 1, 4), ega_level(i, 0, 3)};
  }
  ++generation_;
}

void Palette::set(int index, RGB_color_typ c) {
  RGB_color_typ& entry = entries_[static_cast<std::uint8_t>(index)];
  if (entry == c) return;
  entry = c;
  ++generation_;
}

int Palette::entry_of_text_colour(int colour) {
  const int c = colour & kTextColourMask;
  if (c == kBrownColour) return kBrownEntry;
  if (c >= kFirstBrightColour) return kFirstBrightEntry + (c - kFirstBrightColour);
  return c;
}

}  // namespace zolt
