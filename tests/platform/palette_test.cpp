// The mode 3 colour table and the text colours' entries.
#include "platform/model/palette.h"

#include <gtest/gtest.h>

namespace zolt {
namespace {

TEST(PaletteTest, DefaultTableIsTheEgaCompatibleOne) {
  const Palette p;
  // Components run from 0 to 63, not to 255.
  const std::pair<int, RGB_color_typ> entries[] = {
      {0, {0, 0, 0}},     {1, {0, 0, 42}},    {4, {42, 0, 0}},    {7, {42, 42, 42}},
      {20, {42, 21, 0}},  {56, {21, 21, 21}}, {57, {21, 21, 63}}, {62, {63, 63, 21}},
      {63, {63, 63, 63}}, {64, {0, 0, 0}},    {255, {0, 0, 0}},
  };
  for (const auto& [index, rgb] : entries) {
    SCOPED_TRACE(index);
    EXPECT_EQ(p.get(index), rgb);
  }
}

TEST(PaletteTest, TextColoursAreShownThroughTheVgaEntries) {
  // Colour 6 goes to entry 20 and colours 8 to 15 go to entries 56 to 63; the others keep their
  // number. Yellow, colour 14, is thus shown from entry 62, (63, 63, 21).
  const int expected[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  for (int colour = 0; colour < 16; ++colour) {
    SCOPED_TRACE(colour);
    EXPECT_EQ(Palette::entry_of_text_colour(colour), expected[colour]);
  }
}

TEST(PaletteTest, ResetUndoesChangesAndEveryChangeIsSeen) {
  Palette p;
  const std::uint64_t start = p.generation();
  p.set(62, RGB_color_typ{1, 2, 3});
  EXPECT_EQ(p.get(62), (RGB_color_typ{1, 2, 3}));
  EXPECT_GT(p.generation(), start);
  p.reset();
  // Entries are compared with those of a new palette, since the generation has moved on and is no
  // measure of equality here.
  EXPECT_EQ(p.entries(), Palette{}.entries());
}

}  // namespace
}  // namespace zolt
