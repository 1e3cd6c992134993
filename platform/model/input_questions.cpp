// The input decoder's record of the questions asked of the terminal: which
// are outstanding, and which answer settles which.
#include <algorithm>

#include "platform/model/answer_decoding.h"
#include "platform/model/input_decoder.h"

namespace zolt {

using input_detail::query_bit;

void InputDecoder::expect_answer(Query query, std::uint64_t now_ms) {
  forget_expired(now_ms);
  asked_.push_back({query, now_ms});
}

bool InputDecoder::outstanding(Query query, std::uint64_t now_ms) const {
  return std::any_of(asked_.begin(), asked_.end(), [&](const Asked& a) {
    return a.query == query && now_ms < a.sent_ms + kAnswerWaitMs;
  });
}

unsigned InputDecoder::outstanding_mask() const {
  unsigned mask = 0;
  for (const Asked& a : asked_) mask |= query_bit(a.query);
  return mask;
}

void InputDecoder::forget_expired(std::uint64_t now_ms) {
  while (!asked_.empty() && now_ms >= asked_.front().sent_ms + kAnswerWaitMs) asked_.pop_front();
}

void InputDecoder::settle(const InputEvent& answer) {
  const auto first_of = [&](Query query) {
    return std::find_if(asked_.begin(), asked_.end(),
                        [&](const Asked& a) { return a.query == query; });
  };
  switch (answer.kind) {
    case InputEvent::Kind::kKey:
    case InputEvent::Kind::kMouse:
      return;
    case InputEvent::Kind::kColourReport:
      if (const auto it = first_of(Query::kColour); it != asked_.end()) asked_.erase(it);
      return;
    case InputEvent::Kind::kStatusString:
      if (const auto it = first_of(Query::kStatusString); it != asked_.end()) asked_.erase(it);
      return;
    case InputEvent::Kind::kDeviceAttributes:
      // Every question asked before it has had its answer, or will get none.
      if (const auto it = first_of(Query::kDeviceAttributes); it != asked_.end()) {
        asked_.erase(asked_.begin(), it + 1);
      }
      return;
  }
}

}  // namespace zolt
