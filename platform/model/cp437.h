// Code page 437: the character set the program speaks inside.
//
// Every text the program holds (screen cells, name buffers, the control file's
// name field) is CP437. Literals are written in UTF-8 in the source and turned
// into CP437 at compile time with the _cp suffix; a character with no CP437
// code is a compile error. Conversions to and from Unicode happen only at the
// edges, in platform/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zolt {

namespace cp437_detail {

// Unicode code points of CP437 codes 80h-FFh.
inline constexpr std::array<char32_t, 128> kHigh = {
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç',      U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä',
    U'Å', U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û',      U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥',
    U'₧', U'ƒ', U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ',      U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼',
    U'¡', U'«', U'»', U'░', U'▒', U'▓', U'│', U'┤',      U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗',
    U'╝', U'╜', U'╛', U'┐', U'└', U'┴', U'┬', U'├',      U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩',
    U'╦', U'╠', U'═', U'╬', U'╧', U'╨', U'╤', U'╥',      U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘',
    U'┌', U'█', U'▄', U'▌', U'▐', U'▀', U'α', U'ß',      U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ',
    U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩', U'≡',      U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈',
    U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

// Glyphs that video memory shows for codes 00h-1Fh (00h is a blank cell).
inline constexpr std::array<char32_t, 32> kLowGlyphs = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
};

inline constexpr char32_t kDeleteGlyph = U'⌂';

// Text meaning: ASCII maps to itself, 80h-FFh through the table.
constexpr char32_t to_unicode(std::uint8_t code) {
  return code < 0x80 ? char32_t{code} : kHigh[code - 0x80U];
}

constexpr std::optional<std::uint8_t> from_unicode(char32_t u) {
  if (u < 0x80) return static_cast<std::uint8_t>(u);
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == u) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

// Bytes of the shortest UTF-8 form of a code point.
constexpr std::size_t utf8_form_length(char32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000) return 3;
  return 4;
}

// Decodes one UTF-8 sequence at s[i]; advances i. Returns nullopt when malformed.
constexpr std::optional<char32_t> decode_utf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    ++i;
    return char32_t{b0};
  }
  if ((b0 & 0xE0U) == 0xC0U) {
    len = 2;
    cp = b0 & 0x1FU;
  } else if ((b0 & 0xF0U) == 0xE0U) {
    len = 3;
    cp = b0 & 0x0FU;
  } else if ((b0 & 0xF8U) == 0xF0U) {
    len = 4;
    cp = b0 & 0x07U;
  } else {
    return std::nullopt;
  }
  if (i + len > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0U) != 0x80U) return std::nullopt;
    cp = (cp << 6U) | (b & 0x3FU);
  }
  i += len;
  return cp;
}

template <std::size_t N>
struct Utf8Literal {
  constexpr Utf8Literal(const char (&s)[N]) {  // NOLINT(google-explicit-constructor)
    for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
  }
  char bytes[N]{};
};

}  // namespace cp437_detail

// A CP437 text made at compile time; zero-terminated; converts to const char*.
template <std::size_t N>
struct Cp437Text {
  char data[N]{};
  std::size_t length = 0;
  constexpr const char* c_str() const { return data; }
  constexpr operator const char*() const { return data; }  // NOLINT(google-explicit-constructor)
  constexpr std::string_view view() const { return {data, length}; }
  constexpr std::size_t size() const { return length; }
};

// "Bye Et Merci D'Avoir Essayé ZOLT"_cp: the literal in CP437.
template <cp437_detail::Utf8Literal S>
consteval auto operator""_cp() {
  Cp437Text<sizeof(S.bytes)> out{};
  const std::string_view in(S.bytes, sizeof(S.bytes) - 1);
  std::size_t i = 0;
  while (i < in.size()) {
    const auto cp = cp437_detail::decode_utf8(in, i);
    if (!cp) throw "malformed UTF-8 in a CP437 literal";
    const auto code = cp437_detail::from_unicode(*cp);
    if (!code) throw "character with no CP437 code";
    out.data[out.length++] = static_cast<char>(*code);
  }
  out.data[out.length] = '\0';
  return out;
}

// The one CP437 code of a single character, at compile time: cp437_char(U'░') == 0xB0.
consteval std::uint8_t cp437_char(char32_t u) {
  const auto code = cp437_detail::from_unicode(u);
  if (!code) throw "character with no CP437 code";
  return *code;
}

// The glyph video memory shows for a cell's code (00h blank, 01h ☺, 7Fh ⌂, FFh a blank).
char32_t cp437_glyph(std::uint8_t code);

// The Unicode meaning of a code as text (control codes stay themselves).
char32_t cp437_to_unicode(std::uint8_t code);

// The CP437 code of a Unicode character, nullopt when it has none.
std::optional<std::uint8_t> unicode_to_cp437(char32_t u);

// CP437 text to UTF-8 text: control codes stay as they are (standard output, file names).
std::string cp437_to_utf8(std::string_view cp437);

// UTF-8 text to CP437; nullopt when it is malformed or holds a character with no CP437 code
// (command-line arguments, names read from a directory).
std::optional<std::string> utf8_to_cp437(std::string_view utf8);

// Appends the UTF-8 encoding of one code point.
void append_utf8(std::string& out, char32_t cp);

}  // namespace zolt
