// The BIOS keyboard buffer: decoded keys queue up in arrival order.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "platform/model/input_decoder.h"

namespace zolt {

// A key as the screens read it, in one value: a character code, or an
// extended key's scan code negated in 8 bits (F1 -59, Up -72, Down -80,
// Delete -83, which the character of code 173 shares); 0 for none.
using KeyCode = std::int8_t;

inline KeyCode key_code(KeyEvent key) {
  const int code = key.extended() ? -key.scan : key.ascii;
  return static_cast<KeyCode>(static_cast<std::uint8_t>(code & 0xFF));
}

class KeyboardBuffer {
 public:
  void push(KeyEvent k) { keys_.push_back(k); }
  bool empty() const { return keys_.empty(); }
  // The next key whole (the rest of a key getch has half read, first).
  std::optional<KeyEvent> pop();
  // Drops every waiting key (and a half-read extended key).
  void clear();
  // Drops the keys typed (and a half-read extended key); a paste's keys stay.
  void drop_typed();
  // Drops the keys of a paste.
  void drop_pasted();
  // The next key when it is one of a paste.
  std::optional<KeyEvent> pop_pasted();

  // getch's view: 0 for an extended key, whose scan code the next call returns.
  // Precondition: a key is waiting or a scan code is pending (has_code()).
  std::uint8_t next_code();
  bool has_code() const { return pending_scan_.has_value() || !keys_.empty(); }

 private:
  std::deque<KeyEvent> keys_;
  std::optional<std::uint8_t> pending_scan_;
};

}  // namespace zolt
