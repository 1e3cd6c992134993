// The BIOS keyboard buffer: decoded keys queue up in arrival order.
#pragma once

#include <deque>
#include <optional>

#include "platform/model/input_decoder.h"

namespace zolt {

class KeyboardBuffer {
 public:
  void push(KeyEvent k) { keys_.push_back(k); }
  bool empty() const { return keys_.empty(); }
  std::optional<KeyEvent> pop();
  // Drops every waiting key (and a half-read extended key).
  void clear();

  // getch's view: 0 for an extended key, whose scan code the next call returns.
  // Precondition: a key is waiting or a scan code is pending (has_code()).
  std::uint8_t next_code();
  bool has_code() const { return pending_scan_.has_value() || !keys_.empty(); }

 private:
  std::deque<KeyEvent> keys_;
  std::optional<std::uint8_t> pending_scan_;
};

}  // namespace zolt
