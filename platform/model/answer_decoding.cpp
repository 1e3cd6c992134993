// The terminal's answers among the input bytes.
#include "platform/model/answer_decoding.h"

#include <array>
#include <cctype>
#include <string>

namespace zolt::input_detail {

namespace {

struct AnswerHead {
  Query query;
  std::string_view head;
  Swallow rest;
};

// The bytes each answer starts with: no key sends them while the question
// is outstanding.
constexpr std::array<AnswerHead, 3> kAnswerHeads = {{
    {Query::kColour, "\x1b]4", Swallow::kString},
    {Query::kDeviceAttributes, "\x1b[?", Swallow::kControlSequence},
    {Query::kStatusString, "\x1bP", Swallow::kString},
}};

// A colour-table answer: ESC ] 4 ; index ; value, then BEL or ESC \.
constexpr std::string_view kColourAnswerHead = "\x1b]4;";
constexpr std::size_t kMaxIndexDigits = 3;
// A longer value is no answer to the program's question: dropped.
constexpr std::size_t kMaxColourValue = 32;

// A status-string answer after ESC P: "1$r" and the setting, or "0$r".
constexpr std::string_view kStatusValid = "1$r";
constexpr std::string_view kStatusInvalid = "0$r";
constexpr std::size_t kStatusHeadBytes = 2;  // ESC P

constexpr char kStringTerminatorEnd = '\\';

bool is_colour_value_byte(unsigned char b) {
  return std::isalnum(b) != 0 || b == ':' || b == '/' || b == '#' || b == '.' || b == ',';
}

bool is_string_byte(unsigned char b) {
  return b >= 0x20 && b <= 0x7E;
}

bool is_sequence_middle_byte(unsigned char b) {
  return b >= 0x20 && b <= 0x3F;  // intermediate and parameter bytes
}

bool is_final_byte(unsigned char b) {
  return b >= 0x40 && b <= 0x7E;
}

// Where the string terminator (BEL, or ESC \) at b[j] ends; 0 when more
// bytes are needed, nullopt when b[j] ends no string.
std::optional<std::size_t> string_end(std::string_view b, std::size_t j) {
  if (b[j] == kBel) return j + 1;
  if (b[j] != kEsc) return std::nullopt;
  if (j + 1 >= b.size()) return 0;
  if (b[j + 1] != kStringTerminatorEnd) return std::nullopt;
  return j + 2;
}

InputEvent colour_event(std::string_view digits, std::string_view value) {
  InputEvent e;
  e.kind = InputEvent::Kind::kColourReport;
  int index = 0;
  for (const char c : digits) index = index * 10 + (c - '0');
  e.colour = ColourReport{index, std::string(value)};
  return e;
}

}  // namespace

std::optional<Query> answer_begun(std::string_view held, unsigned asked) {
  for (const AnswerHead& a : kAnswerHeads) {
    if ((asked & query_bit(a.query)) != 0 && held.starts_with(a.head)) return a.query;
  }
  return std::nullopt;
}

bool may_begin_answer(std::string_view held, unsigned asked) {
  for (const AnswerHead& a : kAnswerHeads) {
    if ((asked & query_bit(a.query)) == 0) continue;
    if (held.starts_with(a.head) || a.head.starts_with(held)) return true;
  }
  return false;
}

Swallow rest_of_answer(Query query) {
  for (const AnswerHead& a : kAnswerHeads) {
    if (a.query == query) return a.rest;
  }
  return Swallow::kNone;
}

Step decode_osc(std::string_view b, HoldLimit limit, std::vector<InputEvent>& out) {
  for (std::size_t i = 2; i < kColourAnswerHead.size(); ++i) {
    if (i >= b.size()) return incomplete();
    if (b[i] != kColourAnswerHead[i]) {
      InputEvent esc;
      esc.key = KeyEvent{kEscCode, 0};
      out.push_back(esc);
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
  if (const auto step = held_too_long(j, b.size(), limit)) return *step;
  const auto end = string_end(b, j);
  if (!end) return done(j);  // not a colour answer's byte: dropped up to it
  if (*end == 0) return incomplete();
  if (j - value_from <= kMaxColourValue) {
    out.push_back(
        colour_event(b.substr(digits_from, i - digits_from), b.substr(value_from, j - value_from)));
  }
  return done(*end);
}

Step decode_status_answer(std::string_view b, std::vector<InputEvent>& out) {
  std::size_t j = kStatusHeadBytes;
  while (j < b.size() && is_string_byte(static_cast<unsigned char>(b[j]))) ++j;
  if (const auto step = held_too_long(j, b.size(), HoldLimit{kMaxAnswerBytes, Swallow::kString})) {
    return *step;
  }
  const auto end = string_end(b, j);
  if (!end) return done(j);  // a byte no status string holds: dropped up to it
  if (*end == 0) return incomplete();
  const std::string_view body = b.substr(kStatusHeadBytes, j - kStatusHeadBytes);
  const bool valid = body.starts_with(kStatusValid);
  if (valid || body.starts_with(kStatusInvalid)) {
    InputEvent e;
    e.kind = InputEvent::Kind::kStatusString;
    e.status = StatusReport{valid, std::string(body.substr(kStatusValid.size()))};
    out.push_back(e);
  }
  return done(*end);
}

SwallowStep swallow_rest(std::string_view b, Swallow how) {
  std::size_t i = 0;
  if (how == Swallow::kStringEnd) {
    const bool ends_string = !b.empty() && b[0] == kStringTerminatorEnd;
    return {ends_string ? std::size_t{1} : std::size_t{0}, true, false};
  }
  if (how == Swallow::kControlSequence) {
    while (i < b.size() && is_sequence_middle_byte(static_cast<unsigned char>(b[i]))) ++i;
    if (i >= b.size()) return {i, false, false};
    if (is_final_byte(static_cast<unsigned char>(b[i]))) return {i + 1, true, false};
    return {i, true, false};
  }
  while (i < b.size() && is_string_byte(static_cast<unsigned char>(b[i]))) ++i;
  if (i >= b.size()) return {i, false, false};
  const auto end = string_end(b, i);
  if (!end) return {i, true, false};  // a byte no answer holds: decoded anew
  if (*end == 0) return {i, false, true};
  return {*end, true, false};
}

}  // namespace zolt::input_detail
