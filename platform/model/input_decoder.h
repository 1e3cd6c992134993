// Terminal input bytes to PC key events and mouse reports. Pure: bytes and
// times in, events out; no I/O, no clock of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolt {

// A key as the BIOS buffer holds it: an ordinary key has its CP437 code in
// `ascii` and scan 0; an extended key has ascii 0 and its PC scan code
// (F1 59, F2-F10 60-68, F11 133, F12 134, Up 72, Down 80, Left 75,
// Right 77, Home 71, End 79, PgUp 73, PgDn 81, Insert 82, Delete 83).
struct KeyEvent {
  std::uint8_t ascii = 0;
  std::uint8_t scan = 0;
  bool extended() const { return ascii == 0; }
  bool operator==(const KeyEvent&) const = default;
};

enum class MouseAction { kPress, kRelease, kMotion };

// One SGR mouse report. Column and row from 1 as the terminal counts them.
// `button`: 0 left, 1 middle, 2 right (for motion: the button held, or 3 none).
// Wheel reports are dropped by the decoder.
struct MouseReport {
  MouseAction action = MouseAction::kMotion;
  int button = 3;
  int column = 1;
  int row = 1;
  bool operator==(const MouseReport&) const = default;
};

// The terminal's answers to the program's questions, never keys: one entry
// of its colour table (OSC 4), and its device attributes (primary DA), which
// it sends after every answer asked for before.
struct ColourReport {
  int index = 0;
  std::string value;  // as the terminal wrote it, e.g. "rgb:cdcd/0000/0000"
  bool operator==(const ColourReport&) const = default;
};

struct InputEvent {
  enum class Kind { kKey, kMouse, kColourReport, kDeviceAttributes } kind = Kind::kKey;
  KeyEvent key{};
  MouseReport mouse{};
  ColourReport colour{};
  bool operator==(const InputEvent&) const = default;
};

// Milliseconds a lone ESC waits for the rest of a sequence before it is the Esc key.
inline constexpr std::uint64_t kEscTimeoutMs = 50;

class InputDecoder {
 public:
  // Decodes `bytes` that arrived at `now_ms`, appending complete events to `out`.
  // An incomplete sequence is kept for the next call, and bytes given later
  // continue it however late they come: only tick() and finish() decide that
  // a held ESC was the Esc key. Callers feed what they read, then tick.
  void feed(std::string_view bytes, std::uint64_t now_ms, std::vector<InputEvent>& out);

  // Lets time pass with no bytes: a lone ESC older than kEscTimeoutMs becomes Esc.
  void tick(std::uint64_t now_ms, std::vector<InputEvent>& out);

  // The input has ended: whatever is pending is decided now.
  void finish(std::vector<InputEvent>& out);

  // True while bytes of an unfinished sequence are held.
  bool pending() const { return !pending_.empty(); }
  // The time at which tick() decides what is held; none when nothing is.
  std::optional<std::uint64_t> deadline_ms() const;

 private:
  std::string pending_;
  std::uint64_t pending_since_ms_ = 0;
};

}  // namespace zolt
