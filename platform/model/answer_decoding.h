// The input decoder's reading of the terminal's answers: the colour-table
// entries (OSC 4), the status strings (DECRQSS), the heads that tell an
// answer from keys, and the swallowing of an answer's rest once its head was
// dropped. Shared by the decoder's units only.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/model/input_decoder.h"

namespace zolt::input_detail {

inline constexpr char kEsc = '\x1b';
inline constexpr char kBel = '\a';
inline constexpr std::uint8_t kEscCode = 27;

// Outcome of decoding one item at the front of the buffer.
struct Step {
  enum class Kind { kDone, kIncomplete } kind = Kind::kDone;
  std::size_t consumed = 0;
  // Set when the item was dropped before its end: how the bytes after it are swallowed.
  Swallow then = Swallow::kNone;
};

inline Step done(std::size_t consumed, Swallow then = Swallow::kNone) {
  return {Step::Kind::kDone, consumed, then};
}
inline Step incomplete() {
  return {Step::Kind::kIncomplete, 0, Swallow::kNone};
}

// The most bytes an item is held for, and how its rest is swallowed past it.
struct HoldLimit {
  std::size_t bytes = 0;
  Swallow past = Swallow::kNone;
};

// An item whose first `scanned` bytes hold no end yet, against its limit: past
// it, the item is dropped at the limit whatever bytes have come so far, so
// that where the reads were cut plays no part; before it, more are needed
// when all have been scanned. Nullopt when the scan may go on to its end.
inline std::optional<Step> held_too_long(std::size_t scanned, std::size_t size, HoldLimit limit) {
  if (scanned > limit.bytes) return done(limit.bytes + 1, limit.past);
  if (scanned >= size) return incomplete();
  return std::nullopt;
}

// A set of kinds of question, one bit each.
constexpr unsigned query_bit(Query query) {
  return 1U << static_cast<unsigned>(query);
}

// The question whose answer's whole head `held` starts with, among `asked`.
std::optional<Query> answer_begun(std::string_view held, unsigned asked);
// True when `held` starts an answer to a question among `asked`, or could
// grow into the head of one.
bool may_begin_answer(std::string_view held, unsigned asked);
// How the rest of an answer to `query` is swallowed.
Swallow rest_of_answer(Query query);

// `b` starts with ESC ]. A colour-table answer, ESC ] 4 ; n ; value ended by
// BEL or ST, gives its report; any other ESC ] is the Esc key and the bytes
// after it (Alt+] as some terminals send it).
Step decode_osc(std::string_view b, HoldLimit limit, std::vector<InputEvent>& out);

// `b` starts with ESC P, read as a status-string answer: DCS 1 $ r text ST,
// or DCS 0 $ r ST; BEL ends it too.
Step decode_status_answer(std::string_view b, std::vector<InputEvent>& out);

// One pass of swallowing at the front of `b`.
struct SwallowStep {
  std::size_t consumed = 0;
  bool ended = false;  // the terminator was swallowed, or a byte no answer holds came
  bool hold = false;   // the bytes left are the start of a terminator: held
};
SwallowStep swallow_rest(std::string_view b, Swallow how);

}  // namespace zolt::input_detail
