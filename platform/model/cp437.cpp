// Code page 437 both ways, and the glyphs video memory shows for each code.
#include "platform/model/cp437.h"

namespace zolt {

namespace {

constexpr std::uint8_t kDeleteCode = 0x7F;
constexpr std::uint8_t kFirstHigh = 0x80;
constexpr std::uint8_t kNonBreakingSpaceCode = 0xFF;
constexpr std::uint8_t kLowGlyphCount = 0x20;

}  // namespace

char32_t cp437_glyph(std::uint8_t code) {
  if (code < kLowGlyphCount) return cp437_detail::kLowGlyphs[code];
  if (code == kDeleteCode) return cp437_detail::kDeleteGlyph;
  // FFh is a non-breaking space as text and shows as a blank cell.
  if (code == kNonBreakingSpaceCode) return U' ';
  return cp437_detail::to_unicode(code);
}

char32_t cp437_to_unicode(std::uint8_t code) {
  return cp437_detail::to_unicode(code);
}

std::optional<std::uint8_t> unicode_to_cp437(char32_t u) {
  // Direct index for ASCII; the table search only for the high half.
  if (u < kFirstHigh) return static_cast<std::uint8_t>(u);
  return cp437_detail::from_unicode(u);
}

void append_utf8(std::string& out, char32_t cp) {
  const auto byte = [&out](std::uint32_t b) { out.push_back(static_cast<char>(b)); };
  const auto c = static_cast<std::uint32_t>(cp);
  if (c < 0x80U) {
    byte(c);
  } else if (c < 0x800U) {
    byte(0xC0U | (c >> 6U));
    byte(0x80U | (c & 0x3FU));
  } else if (c < 0x10000U) {
    byte(0xE0U | (c >> 12U));
    byte(0x80U | ((c >> 6U) & 0x3FU));
    byte(0x80U | (c & 0x3FU));
  } else {
    byte(0xF0U | (c >> 18U));
    byte(0x80U | ((c >> 12U) & 0x3FU));
    byte(0x80U | ((c >> 6U) & 0x3FU));
    byte(0x80U | (c & 0x3FU));
  }
}

std::string cp437_to_utf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char ch : cp437) append_utf8(out, cp437_to_unicode(static_cast<std::uint8_t>(ch)));
  return out;
}

std::optional<std::string> utf8_to_cp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t start = i;
    const auto cp = cp437_detail::decode_utf8(utf8, i);
    // An overlong form (C0 AF for '/') would smuggle ASCII past a check on bytes.
    if (!cp || i - start != cp437_detail::utf8_form_length(*cp)) return std::nullopt;
    const auto code = unicode_to_cp437(*cp);
    if (!code) return std::nullopt;
    out.push_back(static_cast<char>(*code));
  }
  return out;
}

}  // namespace zolt
