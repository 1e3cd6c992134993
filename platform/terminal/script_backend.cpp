// The scripted backend: virtual time, scripted arrivals, captured output.
#include "platform/terminal/script_backend.h"

#include <algorithm>
#include <utility>

namespace zolt {

void ScriptBackend::input_at(std::uint64_t at_us, std::string_view bytes) {
  // Arrivals keep their order: one scripted earlier than the last comes with it.
  if (!arrivals_.empty()) at_us = std::max(at_us, arrivals_.back().at_us);
  arrivals_.push_back(Arrival{at_us, std::string(bytes)});
}

void ScriptBackend::input(std::string_view bytes, std::uint64_t after_us) {
  // Relative to the later of now and the last arrival still to come: never in the past.
  const std::uint64_t base =
      arrivals_.empty() ? now_us_ : std::max(now_us_, arrivals_.back().at_us);
  input_at(base + after_us, bytes);
}

void ScriptBackend::resize(DisplaySize size) {
  options_.size = size;
  redraw_ = true;
}

// A wait for ever with nothing scripted leaves the clock where it is: it
// would never end, and the clock cannot count to for ever.
ReadResult ScriptBackend::read_input(std::string& out, std::uint64_t timeout_us) {
  if (arrivals_.empty()) {
    if (options_.end_when_exhausted) return ReadResult::kEnd;
    if (timeout_us != kWaitForever) now_us_ += timeout_us;
    return ReadResult::kTimeout;
  }
  if (arrivals_.front().at_us > now_us_) {
    if (arrivals_.front().at_us - now_us_ > timeout_us) {
      now_us_ += timeout_us;
      return ReadResult::kTimeout;
    }
    now_us_ = arrivals_.front().at_us;
  }
  while (!arrivals_.empty() && arrivals_.front().at_us <= now_us_) {
    out += arrivals_.front().bytes;
    arrivals_.pop_front();
  }
  return ReadResult::kData;
}

void ScriptBackend::write_display(std::string_view bytes) {
  display_ += bytes;
  ++display_writes_;
  constexpr std::string_view kDeviceAttributesQuery = "\x1b[c";
  constexpr std::string_view kDeviceAttributes = "\x1b[?62;22c";
  if (options_.answers_device_attributes && bytes.find(kDeviceAttributesQuery) != bytes.npos) {
    // At once: before whatever is scripted to arrive from now on.
    const auto first_due = std::find_if(arrivals_.begin(), arrivals_.end(),
                                        [&](const Arrival& a) { return a.at_us >= now_us_; });
    arrivals_.insert(first_due, Arrival{now_us_, std::string(kDeviceAttributes)});
  }
}

void ScriptBackend::write_stdout(std::string_view utf8) {
  stdout_ += utf8;
}

void ScriptBackend::sleep_us(std::uint64_t us) {
  now_us_ += us;
  slept_us_ += us;
}

bool ScriptBackend::take_redraw_request() {
  return std::exchange(redraw_, false);
}

std::string ScriptBackend::environment(const char* name) const {
  const auto it = options_.env.find(name);
  return it == options_.env.end() ? std::string{} : it->second;
}

}  // namespace zolt
