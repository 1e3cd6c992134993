#include "platform/model/text_decoding.h"

#include <cstddef>
#include <cstdint>

#include "platform/model/cp437.h"

namespace zolt::input_detail {

namespace {

constexpr std::uint8_t kFirstText = 0x20;
constexpr std::uint8_t kDeleteCode = 0x7F;

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that cannot lead.
std::size_t utf8_length(unsigned char lead) {
  if ((lead & 0xE0U) == 0xC0U) return 2;
  if ((lead & 0xF0U) == 0xE0U) return 3;
  if ((lead & 0xF8U) == 0xF0U) return 4;
  return 0;
}

InputEvent text_key(std::uint8_t code, bool pasted) {
  InputEvent e;
  e.kind = InputEvent::Kind::kKey;
  e.key = KeyEvent{code, 0, pasted};
  return e;
}

bool is_text(std::uint8_t code) {
  return code >= kFirstText && code != kDeleteCode;
}

}  // namespace

Step decode_utf8_text(std::string_view b, std::vector<InputEvent>& out) {
  const std::size_t length = utf8_length(static_cast<unsigned char>(b[0]));
  if (length == 0) return done(1);  // a stray continuation or invalid byte
  for (std::size_t k = 1; k < length && k < b.size(); ++k) {
    if ((static_cast<unsigned char>(b[k]) & 0xC0U) != 0x80U) return done(k);
  }
  if (b.size() < length) return incomplete();
  std::size_t i = 0;
  const auto cp = cp437_detail::decode_utf8(b, i);
  // An overlong form (E0 83 A9 for é) is no character a keyboard sends.
  if (cp && *cp >= 0x80 && cp437_detail::utf8_form_length(*cp) == length) {
    if (const auto code = cp437_detail::from_unicode(*cp)) out.push_back(text_key(*code, false));
  }
  return done(length);
}

PasteStep decode_pasted(std::string_view b, std::vector<InputEvent>& out) {
  const auto c = static_cast<std::uint8_t>(b[0]);
  if (c == static_cast<std::uint8_t>(kEsc)) {
    if (b.starts_with(kPasteEnd)) return {done(kPasteEnd.size()), true};
    if (kPasteEnd.starts_with(b)) return {incomplete(), false};
    return {done(1), false};  // an ESC in the text: dropped, what follows it is text
  }
  if (c >= 0x80) {
    std::vector<InputEvent> character;
    const Step step = decode_utf8_text(b, character);
    for (const InputEvent& e : character) {
      if (is_text(e.key.ascii)) out.push_back(text_key(e.key.ascii, true));
    }
    return {step, false};
  }
  if (is_text(c)) out.push_back(text_key(c, true));
  return {done(1), false};
}

}  // namespace zolt::input_detail
