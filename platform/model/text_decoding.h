// The input decoder's text: a UTF-8 character as the key of its CP437 code,
// and the text of a bracketed paste. Shared by the decoder's units only.
#pragma once

#include <string_view>
#include <vector>

#include "platform/model/answer_decoding.h"
#include "platform/model/input_decoder.h"

namespace zolt::input_detail {

// The brackets the terminal puts around a paste once asked (CSI ? 2004 h).
inline constexpr std::string_view kPasteStart = "\x1b[200~";
inline constexpr std::string_view kPasteEnd = "\x1b[201~";

// `b` starts with a byte of 80h or more: one UTF-8 character, given as the key
// of its CP437 code; none for a character without one, an invalid or an
// overlong form.
Step decode_utf8_text(std::string_view b, std::vector<InputEvent>& out);

struct PasteStep {
  Step step;
  bool ended = false;  // the paste's end marker was read
};

// Inside a paste: each character of its text as a pasted key; a control code
// (line breaks, Esc, Tab, Backspace...) or a character whose CP437 code is
// one is dropped, never a key. The end marker ends it; an ESC that may begin
// the marker is held.
PasteStep decode_pasted(std::string_view b, std::vector<InputEvent>& out);

}  // namespace zolt::input_detail
