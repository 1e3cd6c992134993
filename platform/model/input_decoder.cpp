// Terminal input bytes to PC key events and mouse reports.
//
// The decoder works on one buffer: the bytes held from earlier calls followed
// by the new ones. It walks the buffer decoding one item at a time; an item
// that needs bytes not yet there stops the walk and stays held. A held lone
// ESC becomes the Esc key only through tick() (or finish()): bytes that were
// already waiting in the input when the program next read it continue the
// sequence, however late the program came to read them.
#include "platform/model/input_decoder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <optional>

#include "platform/model/cp437.h"
#include "platform/model/key_sequences.h"

namespace zolt {

namespace {

constexpr char kEsc = '\x1b';
constexpr std::uint8_t kEscCode = 27;
constexpr std::uint8_t kEnterCode = 13;
constexpr std::uint8_t kBackspaceCode = 8;
constexpr std::uint8_t kDeleteByte = 0x7F;

// A colour-table answer: ESC ] 4 ; index ; value, then BEL or ESC \\.
constexpr std::string_view kColourAnswerHead = "\x1b]4;";
constexpr std::size_t kMaxIndexDigits = 3;
// A longer value is no answer to the program's question: dropped.
constexpr std::size_t kMaxColourValue = 32;
constexpr char kBel = '\a';
// The final byte of a device-attributes answer, CSI ? ... c.
constexpr char kDeviceAttributesFinal = 'c';
// Held bytes that start an answer of the terminal: never the Esc key.
constexpr std::array<std::string_view, 2> kAnswerStarts = {"\x1b]4", "\x1b[?"};

// A sequence longer than this is not one any terminal sends: it is dropped
// rather than held forever.
constexpr std::size_t kMaxSequence = 64;
// Parameters are clamped here: large enough for any coordinate, no overflow.
constexpr int kMaxParameter = 100000;
constexpr std::size_t kMaxParameters = 4;

// SGR mouse button field.
constexpr int kMouseButtonMask = 3;
constexpr int kMouseMotionBit = 32;
constexpr int kMouseWheelFirst = 64;
// Legacy (X10) reports carry each value plus 32 in one byte.
constexpr int kLegacyOffset = 32;
constexpr std::size_t kLegacyReportBytes = 3;

InputEvent key_event(std::uint8_t ascii, std::uint8_t scan = 0) {
  InputEvent e;
  e.kind = InputEvent::Kind::kKey;
  e.key = KeyEvent{ascii, scan};
  return e;
}

InputEvent extended_key(std::uint8_t scan) {
  return key_event(0, scan);
}

bool is_parameter_byte(unsigned char b) {
  return b >= 0x30 && b <= 0x3F;
}
bool is_intermediate_byte(unsigned char b) {
  return b >= 0x20 && b <= 0x2F;
}
bool is_final_byte(unsigned char b) {
  return b >= 0x40 && b <= 0x7E;
}

// The numbers of a parameter string "1;5" (empty fields are 0).
struct Parameters {
  std::array<int, kMaxParameters> values{};
  std::size_t count = 0;
  char prefix = 0;  // a leading private marker: '<', '?', '>' or '='
};

Parameters parse_parameters(std::string_view text) {
  Parameters p;
  if (!text.empty() && (text[0] == '<' || text[0] == '?' || text[0] == '>' || text[0] == '=')) {
    p.prefix = text[0];
    text.remove_prefix(1);
  }
  if (text.empty()) return p;
  p.count = 1;
  for (char c : text) {
    if (c == ';') {
      if (p.count == kMaxParameters) break;
      ++p.count;
    } else if (c >= '0' && c <= '9') {
      int& v = p.values[p.count - 1];
      if (v < kMaxParameter) v = v * 10 + (c - '0');
    }
  }
  return p;
}

// Outcome of decoding one item at the front of the buffer.
struct Step {
  enum class Kind { kDone, kIncomplete } kind = Kind::kDone;
  std::size_t consumed = 0;
};

Step done(std::size_t consumed) {
  return {Step::Kind::kDone, consumed};
}
Step incomplete() {
  return {Step::Kind::kIncomplete, 0};
}

std::optional<MouseReport> sgr_mouse(const Parameters& p, char final) {
  if (p.count != 3) return std::nullopt;
  const int code = p.values[0];
  if (code >= kMouseWheelFirst || p.values[1] < 1 || p.values[2] < 1) return std::nullopt;
  MouseReport r;
  r.button = code & kMouseButtonMask;
  r.column = p.values[1];
  r.row = p.values[2];
  if ((code & kMouseMotionBit) != 0) {
    r.action = MouseAction::kMotion;
  } else if (final == 'm') {
    r.action = MouseAction::kRelease;
  } else if (r.button == kMouseButtonMask) {
    return std::nullopt;  // a press of no button
  } else {
    r.action = MouseAction::kPress;
  }
  return r;
}

void emit_mouse(const std::optional<MouseReport>& r, std::vector<InputEvent>& out) {
  if (!r) return;
  InputEvent e;
  e.kind = InputEvent::Kind::kMouse;
  e.mouse = *r;
  out.push_back(e);
}

// A legacy report: CSI M then button, column, row bytes. Release names no button.
std::optional<MouseReport> legacy_mouse(std::string_view b) {
  const int code = static_cast<unsigned char>(b[0]) - kLegacyOffset;
  const int column = static_cast<unsigned char>(b[1]) - kLegacyOffset;
  const int row = static_cast<unsigned char>(b[2]) - kLegacyOffset;
  if (code < 0 || code >= kMouseWheelFirst || column < 1 || row < 1) return std::nullopt;
  MouseReport r;
  r.button = code & kMouseButtonMask;
  r.column = column;
  r.row = row;
  if ((code & kMouseMotionBit) != 0) {
    r.action = MouseAction::kMotion;
  } else {
    r.action = r.button == kMouseButtonMask ? MouseAction::kRelease : MouseAction::kPress;
  }
  return r;
}

void dispatch_csi(const Parameters& p, char final, std::vector<InputEvent>& out) {
  if (p.prefix == '<') {
    if (final == 'M' || final == 'm') emit_mouse(sgr_mouse(p, final), out);
    return;
  }
  if (p.prefix == '?' && final == kDeviceAttributesFinal) {
    InputEvent e;
    e.kind = InputEvent::Kind::kDeviceAttributes;
    out.push_back(e);
    return;
  }
  if (p.prefix != 0) return;  // replies and private forms: not keys
  std::optional<std::uint8_t> scan;
  if (final == '~') {
    scan = tilde_scan(p.count == 0 ? 0 : p.values[0]);
  } else {
    scan = letter_scan(final);
  }
  if (scan) out.push_back(extended_key(*scan));
}

// buffer[0..1] is ESC '['.
Step decode_csi(std::string_view b, std::vector<InputEvent>& out) {
  std::size_t i = 2;
  if (i < b.size() && b[i] == '[') {  // ESC [ [ letter
    if (i + 1 >= b.size()) return incomplete();
    const char letter = b[i + 1];
    if (letter >= 'A' && letter <= 'E') {
      out.push_back(extended_key(linux_function_key(letter)));
    }
    return done(i + 2);
  }
  while (i < b.size() && is_parameter_byte(static_cast<unsigned char>(b[i]))) ++i;
  const std::size_t parameters_end = i;
  while (i < b.size() && is_intermediate_byte(static_cast<unsigned char>(b[i]))) ++i;
  if (i >= b.size()) return b.size() > kMaxSequence ? done(b.size()) : incomplete();
  const auto final = static_cast<unsigned char>(b[i]);
  if (!is_final_byte(final)) return done(i);  // broken sequence: dropped, the byte decoded anew
  const Parameters p = parse_parameters(b.substr(2, parameters_end - 2));
  if (final == 'M' && parameters_end == 2 && i == 2) {
    if (b.size() < i + 1 + kLegacyReportBytes) return incomplete();
    emit_mouse(legacy_mouse(b.substr(i + 1, kLegacyReportBytes)), out);
    return done(i + 1 + kLegacyReportBytes);
  }
  dispatch_csi(p, static_cast<char>(final), out);
  return done(i + 1);
}

// buffer[0..1] is ESC 'O'; some terminals put modifier digits before the letter.
Step decode_ss3(std::string_view b, std::vector<InputEvent>& out) {
  std::size_t i = 2;
  while (i < b.size() && is_parameter_byte(static_cast<unsigned char>(b[i]))) ++i;
  if (i >= b.size()) return b.size() > kMaxSequence ? done(b.size()) : incomplete();
  if (!is_final_byte(static_cast<unsigned char>(b[i]))) return done(i);
  if (const auto scan = letter_scan(b[i])) out.push_back(extended_key(*scan));
  return done(i + 1);
}

bool is_colour_value_byte(unsigned char b) {
  return std::isalnum(b) != 0 || b == ':' || b == '/' || b == '#' || b == '.' || b == ',';
}

// buffer[0..1] is ESC ']'. Only a colour-table answer, ESC ] 4 ; n ; value
// ended by BEL or ST, is taken; it never becomes a key. Any other ESC ] is
// the Esc key and the bytes after it (Alt+] as some terminals send it).
Step decode_osc(std::string_view b, std::vector<InputEvent>& out) {
  for (std::size_t i = 2; i < kColourAnswerHead.size(); ++i) {
    if (i >= b.size()) return incomplete();
    if (b[i] != kColourAnswerHead[i]) {
      out.push_back(key_event(kEscCode));
      return done(1);
    }
  }
  std::size_t i = kColourAnswerHead.size();
  const std::size_t digits_from = i;
  while (i < b.size() && i - digits_from < kMaxIndexDigits &&
         std::isdigit(static_cast<unsigned char>(b[i])) != 0)
    ++i;
  if (i >= b.size()) return incomplete();
  if (i == digits_from || b[i] != ';') return done(i);  // a broken answer: dropped
  const std::size_t value_from = i + 1;
  std::size_t j = value_from;
  while (j < b.size() && is_colour_value_byte(static_cast<unsigned char>(b[j]))) ++j;
  if (j >= b.size()) return b.size() > kMaxSequence ? done(b.size()) : incomplete();
  std::size_t end = 0;
  if (b[j] == kBel) {
    end = j + 1;
  } else if (b[j] == kEsc) {
    if (j + 1 >= b.size()) return incomplete();
    if (b[j + 1] != '\\') return done(j);
    end = j + 2;
  } else {
    return done(j);  // not a colour answer's byte: dropped up to it
  }
  if (j - value_from > kMaxColourValue) return done(end);
  InputEvent e;
  e.kind = InputEvent::Kind::kColourReport;
  int index = 0;
  for (std::size_t k = digits_from; k + 1 < value_from; ++k) index = index * 10 + (b[k] - '0');
  e.colour = ColourReport{index, std::string(b.substr(value_from, j - value_from))};
  out.push_back(e);
  return done(end);
}

Step decode_escape(std::string_view b, std::vector<InputEvent>& out) {
  if (b.size() < 2) return incomplete();
  if (b[1] == '[') return decode_csi(b, out);
  if (b[1] == 'O') return decode_ss3(b, out);
  if (b[1] == ']') return decode_osc(b, out);
  // ESC then a byte that cannot continue a sequence (another ESC included):
  // Esc now, the byte decoded on its own.
  out.push_back(key_event(kEscCode));
  return done(1);
}

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that cannot lead.
std::size_t utf8_length(unsigned char lead) {
  if ((lead & 0xE0U) == 0xC0U) return 2;
  if ((lead & 0xF0U) == 0xE0U) return 3;
  if ((lead & 0xF8U) == 0xF0U) return 4;
  return 0;
}

Step decode_utf8_text(std::string_view b, std::vector<InputEvent>& out) {
  const std::size_t length = utf8_length(static_cast<unsigned char>(b[0]));
  if (length == 0) return done(1);  // a stray continuation or invalid byte
  for (std::size_t k = 1; k < length && k < b.size(); ++k) {
    if ((static_cast<unsigned char>(b[k]) & 0xC0U) != 0x80U) return done(k);
  }
  if (b.size() < length) return incomplete();
  std::size_t i = 0;
  const auto cp = cp437_detail::decode_utf8(b, i);
  if (cp && *cp >= 0x80) {
    if (const auto code = cp437_detail::from_unicode(*cp)) out.push_back(key_event(*code));
  }
  return done(length);
}

Step decode_one(std::string_view b, std::vector<InputEvent>& out) {
  const auto c = static_cast<unsigned char>(b[0]);
  if (c == static_cast<unsigned char>(kEsc)) return decode_escape(b, out);
  if (c >= 0x80) return decode_utf8_text(b, out);
  if (c == '\r' || c == '\n') {
    out.push_back(key_event(kEnterCode));
  } else if (c == kDeleteByte || c == kBackspaceCode) {
    out.push_back(key_event(kBackspaceCode));
  } else if (c != 0) {  // NUL would read as an extended key: dropped
    out.push_back(key_event(c));
  }
  return done(1);
}

}  // namespace

void InputDecoder::feed(std::string_view bytes, std::uint64_t now_ms,
                        std::vector<InputEvent>& out) {
  const std::size_t held_before = pending_.size();
  pending_.append(bytes);
  std::size_t start = 0;
  while (start < pending_.size()) {
    const Step step = decode_one(std::string_view(pending_).substr(start), out);
    if (step.kind == Step::Kind::kIncomplete) break;
    start += step.consumed;
  }
  // What stays held started with the bytes held before, or arrived now.
  if (held_before == 0 || start >= held_before) pending_since_ms_ = now_ms;
  pending_.erase(0, start);
}

void InputDecoder::tick(std::uint64_t now_ms, std::vector<InputEvent>& out) {
  if (pending_.empty() || now_ms < pending_since_ms_ + kEscTimeoutMs) return;
  finish(out);
}

std::optional<std::uint64_t> InputDecoder::deadline_ms() const {
  if (pending_.empty()) return std::nullopt;
  return pending_since_ms_ + kEscTimeoutMs;
}

void InputDecoder::finish(std::vector<InputEvent>& out) {
  // Only an ESC-led sequence or a partial UTF-8 character can be held. The
  // first is the Esc key and the rest of its bytes are dropped: the tail of
  // a cut sequence is no text the user typed. The second is dropped, and so
  // is the start of an answer from the terminal, which no key sends.
  const bool answer = std::any_of(kAnswerStarts.begin(), kAnswerStarts.end(),
                                  [&](std::string_view a) { return pending_.starts_with(a); });
  if (!pending_.empty() && pending_[0] == kEsc && !answer) out.push_back(key_event(kEscCode));
  pending_.clear();
}

}  // namespace zolt
