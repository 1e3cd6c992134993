// Terminal input bytes to PC key events and mouse reports.
//
// The decoder works on one buffer: the bytes held from earlier calls followed
// by the new ones. It walks the buffer decoding one item at a time; an item
// that needs bytes not yet there stops the walk and stays held. A held lone
// ESC becomes the Esc key only through tick() (or finish()): bytes that were
// already waiting in the input when the program next read it continue the
// sequence, however late the program came to read them.
//
// Each item is read against the questions outstanding when the walk first
// reaches it (in the call its first byte came, or in the one that ended the
// swallowed rest or the paste before it): while one is, the head of its answer is held as an answer
// (see answer_decoding.h). A sequence dropped before its end has its rest swallowed when it comes,
// so the tail of a cut sequence is never typed.
#include "platform/model/input_decoder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <optional>

#include "platform/model/answer_decoding.h"
#include "platform/model/key_sequences.h"
#include "platform/model/text_decoding.h"

namespace zolt {

namespace {

using input_detail::done;
using input_detail::HoldLimit;
using input_detail::incomplete;
using input_detail::kEsc;
using input_detail::kEscCode;
using input_detail::query_bit;
using input_detail::Step;
using input_detail::Swallow;

constexpr std::uint8_t kEnterCode = 13;
constexpr std::uint8_t kBackspaceCode = 8;
constexpr std::uint8_t kDeleteByte = 0x7F;

// The final byte of a device-attributes answer, CSI ? ... c.
constexpr char kDeviceAttributesFinal = 'c';
// The answers that, held at the Esc timeout, are dropped rather than taken
// for Esc even with no question outstanding: no key sends their heads.
constexpr unsigned kKeylessHeads = query_bit(Query::kColour) | query_bit(Query::kDeviceAttributes);
constexpr std::string_view kCsiHead = "\x1b[";

// A sequence longer than this is not one any terminal sends: it is dropped
// rather than held forever.
constexpr std::size_t kMaxSequence = 64;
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
      v = std::min(v * 10 + (c - '0'), kMaxSequenceNumber);
    }
  }
  return p;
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

// buffer[0..1] is ESC '['. A sequence longer than `limit` is dropped.
Step decode_csi(std::string_view b, HoldLimit limit, std::vector<InputEvent>& out) {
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
  if (const auto step = input_detail::held_too_long(i, b.size(), limit)) return *step;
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
  if (const auto step = input_detail::held_too_long(
          i, b.size(), HoldLimit{kMaxSequence, Swallow::kControlSequence})) {
    return *step;
  }
  if (!is_final_byte(static_cast<unsigned char>(b[i]))) return done(i);
  if (const auto scan = letter_scan(b[i])) out.push_back(extended_key(*scan));
  return done(i + 1);
}

// The limit an item is held to: an answer to an outstanding question is
// held longer than any key sequence, and its rest swallowed past the limit;
// `past` is how a key sequence's rest is.
HoldLimit hold_limit(std::string_view b, unsigned asked, Swallow past) {
  if (const auto query = input_detail::answer_begun(b, asked)) {
    return {kMaxAnswerBytes, input_detail::rest_of_answer(*query)};
  }
  return {kMaxSequence, past};
}

Step decode_escape(std::string_view b, unsigned asked, std::vector<InputEvent>& out) {
  if (b.size() < 2) return incomplete();
  if (b[1] == '[') return decode_csi(b, hold_limit(b, asked, Swallow::kControlSequence), out);
  if (b[1] == 'O') return decode_ss3(b, out);
  if (b[1] == ']') return input_detail::decode_osc(b, hold_limit(b, asked, Swallow::kString), out);
  if (input_detail::answer_begun(b, asked) == Query::kStatusString) {
    return input_detail::decode_status_answer(b, out);
  }
  // ESC then a byte that cannot continue a sequence (another ESC included):
  // Esc now, the byte decoded on its own.
  out.push_back(key_event(kEscCode));
  return done(1);
}

Step decode_one(std::string_view b, unsigned asked, std::vector<InputEvent>& out) {
  const auto c = static_cast<unsigned char>(b[0]);
  if (c == static_cast<unsigned char>(kEsc)) return decode_escape(b, asked, out);
  if (c >= 0x80) return input_detail::decode_utf8_text(b, out);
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
  forget_expired(now_ms);
  const std::size_t held_before = held_.size();
  if (held_before == 0 && now_ms >= swallow_since_ms_ + kAnswerWaitMs) swallow_ = Swallow::kNone;
  // A paste whose end never came is over once its bytes have stopped.
  if (held_before == 0 && pasting_ && now_ms >= paste_bytes_ms_ + kPasteIdleMs) pasting_ = false;
  if (pasting_ && !bytes.empty()) paste_bytes_ms_ = now_ms;
  held_.append(bytes, now_ms);
  std::size_t start = 0;
  unsigned asked = held_before > 0 ? held_for_ : outstanding_mask();
  // Whether the item the walk stands at began in this call: every item after
  // one consumed here (a key, a swallowed rest, a paste's bracket) is read
  // against the questions outstanding where the walk reached it, as it is
  // when it comes in a read of its own.
  bool new_item = held_before == 0;
  const auto next_item = [&] {
    asked = outstanding_mask();
    new_item = true;
  };
  while (start < held_.size()) {
    const std::string_view rest = held_.bytes().substr(start);
    if (swallow_ != Swallow::kNone) {
      const input_detail::SwallowStep swallowed = input_detail::swallow_rest(rest, swallow_);
      start += swallowed.consumed;
      if (swallowed.hold) break;
      if (swallowed.ended) {
        swallow_ = Swallow::kNone;
        next_item();
      }
      continue;
    }
    if (pasting_) {
      const input_detail::PasteStep pasted = input_detail::decode_pasted(rest, out);
      if (pasted.step.kind == Step::Kind::kIncomplete) break;
      start += pasted.step.consumed;
      if (pasted.ended) {
        pasting_ = false;
        next_item();
      }
      continue;
    }
    if (rest.starts_with(input_detail::kPasteStart)) {
      pasting_ = true;
      paste_bytes_ms_ = now_ms;
      start += input_detail::kPasteStart.size();
      next_item();
      continue;
    }
    const std::size_t events_before = out.size();
    const Step step = decode_one(rest, asked, out);
    if (step.kind == Step::Kind::kIncomplete) break;
    for (std::size_t k = events_before; k < out.size(); ++k) settle(out[k]);
    start += step.consumed;
    if (step.then != Swallow::kNone) {
      swallow_ = step.then;
      swallow_since_ms_ = now_ms;
    }
    next_item();
  }
  // What stays held is the item held before, or one that began in this call
  // (also where it begins at the first byte held, after a swallowed rest
  // that ended on it): that one keeps the questions it was read against.
  if (new_item) {
    held_for_ = asked;
    answers_due_ms_ = asked_.empty() ? now_ms : asked_.back().sent_ms + kAnswerWaitMs;
  }
  held_.drop_front(start);
}

// A decision can leave an ESC held whose own deadline has passed too: it is
// decided in the same tick.
void InputDecoder::tick(std::uint64_t now_ms, std::vector<InputEvent>& out) {
  forget_expired(now_ms);
  for (auto deadline = deadline_ms(); deadline && now_ms >= *deadline; deadline = deadline_ms()) {
    decide_held(now_ms, out);
  }
}

bool InputDecoder::held_as_answer() const {
  return swallow_ != Swallow::kNone || input_detail::may_begin_answer(held_.bytes(), held_for_);
}

// A whole answer head is held kAnswerWaitMs from its first byte. A lone ESC,
// ESC [ or ESC ] that may grow into one is held as long as a question is
// outstanding, at least as long as any lone ESC, at most a second.

std::optional<std::uint64_t> InputDecoder::deadline_ms() const {
  if (held_.empty()) return std::nullopt;
  const std::uint64_t first_ms = held_.first_ms();
  const std::uint64_t esc_deadline = first_ms + kEscTimeoutMs;
  // In a paste, only the start of its end marker, or of a character, is held.
  if (pasting_)
    return held_.bytes()[0] == input_detail::kEsc ? first_ms + kAnswerWaitMs : esc_deadline;
  if (swallow_ != Swallow::kNone || input_detail::answer_begun(held_.bytes(), held_for_)) {
    return first_ms + kAnswerWaitMs;
  }
  if (input_detail::may_begin_answer(held_.bytes(), held_for_)) {
    return std::clamp(answers_due_ms_, esc_deadline, first_ms + kAnswerWaitMs);
  }
  return esc_deadline;
}

// Only an ESC-led sequence or a partial UTF-8 character can be held. The
// first is the Esc key and the rest of its bytes are dropped, the rest of a
// control sequence swallowed as it comes: the tail of a cut sequence is no
// text the user typed. The second is dropped. So is an answer begun while
// its question was outstanding, and its rest swallowed; so is the start of
// an answer no key sends. An ESC held amid the swallowed rest of an answer
// is dropped.
void InputDecoder::decide_held(std::uint64_t now_ms, std::vector<InputEvent>& out) {
  if (held_.empty()) return;
  HeldBytes whole = std::move(held_);
  held_.clear();
  if (pasting_) return;  // no key comes out of a paste
  const std::string_view held = whole.bytes();
  if (swallow_ != Swallow::kNone) {
    // Only the ESC that may begin a string's ST is held amid a swallowed
    // rest: it goes, and the '\\' that would end that ST is eaten if it comes next.
    swallow_ = held == std::string_view(&kEsc, 1) ? Swallow::kStringEnd : Swallow::kNone;
    swallow_since_ms_ = now_ms;
    return;
  }
  Swallow rest = Swallow::kNone;
  if (const auto query = input_detail::answer_begun(held, held_for_)) {
    rest = input_detail::rest_of_answer(*query);
    // A string answer cut inside its ST: its ESC stays held to meet the '\',
    // until a second after the ESC itself came.
    if (rest == Swallow::kString && held.size() > 1 && held.back() == kEsc) {
      held_ = std::move(whole);
      held_.keep_last();
    }
  } else if (held[0] == kEsc) {
    if (!input_detail::answer_begun(held, kKeylessHeads)) out.push_back(key_event(kEscCode));
    if (held.starts_with(kCsiHead)) rest = Swallow::kControlSequence;
  }
  swallow_ = rest;
  swallow_since_ms_ = now_ms;
}

// Nothing stays held: an ESC kept for the rest of a cut answer's ST is part
// of that answer, and dropped with it.
void InputDecoder::finish(std::vector<InputEvent>& out) {
  if (!held_.empty()) decide_held(held_.first_ms(), out);
  held_.clear();
  swallow_ = Swallow::kNone;
  pasting_ = false;
}

}  // namespace zolt
