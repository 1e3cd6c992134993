// Code page 437 conversions and glyphs.
#include "platform/model/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace zolt {
namespace {

// Checks the code page 437 conversions in both directions, for single codes and whole strings,
// together with the refusal of text that has no conversion and the glyphs that a sample of codes
// show in video memory.
TEST(Cp437Test, EveryCodeSurvivesTheTripToUnicodeAndBack) {
  std::string all;
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const auto c = static_cast<std::uint8_t>(code);
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(c)), c);
    all.push_back(static_cast<char>(c));
  }
  // The string holds all 256 codes, byte 0 first, so both whole-string functions must go by length
  // and not stop at a NUL.
  EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(all)), all);
}

TEST(Cp437Test, KnownCodes) {
  EXPECT_EQ(unicode_to_cp437(U'é'), 130);
  EXPECT_EQ(unicode_to_cp437(U'░'), 176);
  EXPECT_EQ(unicode_to_cp437(U'■'), 254);
  static_assert(cp437_char(U'░') == 0xB0);
  constexpr auto kBye = "Essayé ░"_cp;
  EXPECT_EQ(std::string(kBye.view()), "Essay\x82 \xB0");
  EXPECT_EQ(cp437_to_utf8("\x82\xFE"), "é■");
}

TEST(Cp437Test, TextThatCannotBeConvertedIsRefused) {
  const char* const refused[] = {
      "caf\xE2\x82\xAC",  // € has no CP437 code
      "\xFF",             // not UTF-8
      "\xC3",             // cut short
      "\xC0\xAF",         // overlong '/'
      "\xE0\x80\xAF",     // overlong '/'
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_EQ(utf8_to_cp437(text), std::nullopt);
  }
  EXPECT_EQ(utf8_to_cp437("BIG.ZIP"), "BIG.ZIP");
  EXPECT_EQ(utf8_to_cp437(""), "");
}

TEST(Cp437Test, GlyphsOfVideoMemory) {
  const std::pair<std::uint8_t, char32_t> glyphs[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x1F, U'▼'}, {'A', U'A'},
      {0x7F, U'⌂'}, {0xB0, U'░'}, {0xFE, U'■'}, {0xFF, U' '},
  };
  for (const auto& [code, glyph] : glyphs) {
    // A std::uint8_t would be traced as a character; widened to int, a failure shows the code's
    // number, such as 176 for 0xB0.
    SCOPED_TRACE(int{code});
    EXPECT_EQ(cp437_glyph(code), glyph);
  }
}

}  // namespace
}  // namespace zolt
