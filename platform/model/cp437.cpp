// Code page 437 both ways, and the glyphs video memory shows for each code.
#include "platform/model/cp437.h"

namespace zolt {

namespace {

constexpr std::uint8_t kDeleteCode = 0x7F;
constexpr std::uint8_t kFirstHigh = 0x80;
constexpr std::uint8_t kNonBreakingSpaceCode = 0xFF;
constexpr std::uint8_t kLowGlyphCount = 0x20;

// Printable ASCII (0x20 to 0x7E) is the same byte in CP437 and in UTF-8.
bool is_printable_ascii(std::uint8_t code) {
  return code >= kLowGlyphCount && code < kDeleteCode;
}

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

namespace {

// `cp437` in UTF-8, each byte that is not printable ASCII (which stays as it
// is, in runs) taken to the code point `unicode_of` gives it.
template <typename UnicodeOf>
std::string cp437_in_utf8(std::string_view cp437, UnicodeOf unicode_of) {
  std::string out;
  out.reserve(cp437.size());
  for (std::size_t at = 0; at < cp437.size();) {
    std::size_t plain_end = at;
    while (plain_end < cp437.size() &&
           is_printable_ascii(static_cast<std::uint8_t>(cp437[plain_end]))) {
      ++plain_end;
    }
    out.append(cp437.substr(at, plain_end - at));
    if (plain_end == cp437.size()) break;
    append_utf8(out, unicode_of(static_cast<std::uint8_t>(cp437[plain_end])));
    at = plain_end + 1;
  }
  return out;
}

}  // namespace

std::string cp437_to_utf8(std::string_view cp437) {
  return cp437_in_utf8(cp437, [](std::uint8_t code) { return cp437_to_unicode(code); });
}

std::string cp437_shown_as_utf8(std::string_view cp437) {
  return cp437_in_utf8(cp437, [](std::uint8_t code) {
    const bool control = code < kLowGlyphCount || code == kDeleteCode;
    return control ? cp437_glyph(code) : cp437_to_unicode(code);
  });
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
