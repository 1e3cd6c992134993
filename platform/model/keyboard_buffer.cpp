// The BIOS keyboard buffer, read by whole keys or as getch reads it.
#include "platform/model/keyboard_buffer.h"

namespace zolt {

std::optional<KeyEvent> KeyboardBuffer::pop() {
  if (pending_scan_) {
    const KeyEvent rest{0, *pending_scan_};
    pending_scan_.reset();
    return rest;
  }
  if (keys_.empty()) return std::nullopt;
  const KeyEvent k = keys_.front();
  keys_.pop_front();
  return k;
}

void KeyboardBuffer::clear() {
  keys_.clear();
  pending_scan_.reset();
}

void KeyboardBuffer::drop_typed() {
  std::erase_if(keys_, [](const KeyEvent& k) { return !k.pasted; });
  pending_scan_.reset();
}

void KeyboardBuffer::drop_pasted() {
  std::erase_if(keys_, [](const KeyEvent& k) { return k.pasted; });
}

std::optional<KeyEvent> KeyboardBuffer::pop_pasted() {
  if (pending_scan_ || keys_.empty() || !keys_.front().pasted) return std::nullopt;
  return pop();
}

std::uint8_t KeyboardBuffer::next_code() {
  if (pending_scan_) {
    const std::uint8_t scan = *pending_scan_;
    pending_scan_.reset();
    return scan;
  }
  const auto k = pop();
  if (!k) return 0;  // precondition broken: nothing waits; read as "no key"
  if (k->extended()) {
    pending_scan_ = k->scan;
    return 0;
  }
  return k->ascii;
}

}  // namespace zolt
