// Terminal input bytes to PC key events and mouse reports. Pure: bytes and
// times in, events out; no I/O, no clock of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/model/held_bytes.h"

namespace zolt {

// A key as the BIOS buffer holds it: an ordinary key has its CP437 code in
// `ascii` and scan 0; an extended key has ascii 0 and its PC scan code
// (F1 59, F2-F10 60-68, F11 133, F12 134, Up 72, Down 80, Left 75,
// Right 77, Home 71, End 79, PgUp 73, PgDn 81, Insert 82, Delete 83).
struct KeyEvent {
  std::uint8_t ascii = 0;
  std::uint8_t scan = 0;
  // A character of a bracketed paste: text for a field that is open, never
  // a key typed ahead, never a control code.
  bool pasted = false;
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

// The questions the program asks the terminal. Their answers come in with
// the keys and are told apart from them by the decoder.
enum class Query {
  kColour,            // OSC 4 ; n ; ? : one entry of the colour table
  kDeviceAttributes,  // CSI c : primary device attributes
  kStatusString,      // DECRQSS, DCS $ q ... ST : one setting, e.g. the cursor style
};

// The terminal's answers to the program's questions, never keys: one entry
// of its colour table (OSC 4), and its device attributes (primary DA), which
// it sends after every answer asked for before.
struct ColourReport {
  int index = 0;
  std::string value;  // as the terminal wrote it, e.g. "rgb:cdcd/0000/0000"
  bool operator==(const ColourReport&) const = default;
};

// A setting the terminal reported (DECRQSS): DCS 1 $ r text ST, or DCS 0 $ r
// ST where it knows no such setting.
struct StatusReport {
  bool valid = false;
  std::string text;  // as the terminal wrote it; for the cursor style e.g. "2 q"
  bool operator==(const StatusReport&) const = default;
};

struct InputEvent {
  enum class Kind {
    kKey,
    kMouse,
    kColourReport,
    kDeviceAttributes,
    kStatusString
  } kind = Kind::kKey;
  KeyEvent key{};
  MouseReport mouse{};
  ColourReport colour{};
  StatusReport status{};
  bool operator==(const InputEvent&) const = default;
};

// Milliseconds a lone ESC waits for the rest of a sequence before it is the Esc key.
inline constexpr std::uint64_t kEscTimeoutMs = 50;
// Milliseconds a question stays outstanding, and the longest an answer that
// began while its question was outstanding is held for its terminator.
inline constexpr std::uint64_t kAnswerWaitMs = 1000;
// The most bytes such an answer is held for.
inline constexpr std::size_t kMaxAnswerBytes = 256;
// A paste whose end marker has not come when its bytes have stopped this
// long is over: the keys after it are keys again.
inline constexpr std::uint64_t kPasteIdleMs = 1000;
// Numbers in a sequence (mouse coordinates) are held at this value.
inline constexpr int kMaxSequenceNumber = 100000;

namespace input_detail {
// How the rest of a sequence dropped before its end is swallowed: a control
// sequence up to its final byte, a string (an OSC or DCS answer) up to ST or
// BEL, or the '\\' that ends a string's ST whose ESC was dropped.
enum class Swallow { kNone, kControlSequence, kString, kStringEnd };
}  // namespace input_detail

class InputDecoder {
 public:
  // A question of kind `query` was just written to the terminal at `now_ms`.
  //
  // It is outstanding until its answer arrives, until kAnswerWaitMs have
  // passed, or until a device-attributes answer settles it:
  //  - an answer settles the oldest outstanding question of its kind;
  //  - terminals answer in the order asked, leave out answers to questions
  //    they do not know, and answer device attributes always; so a
  //    device-attributes answer settles the oldest outstanding
  //    device-attributes question and every question asked before it.
  //    Questions asked after that one stay outstanding. Ask for the device
  //    attributes last, after the questions it is to settle.
  // While a question is outstanding, bytes that begin its answer (ESC ] 4
  // for a colour, ESC [ ? for the attributes, ESC P for a status string, and
  // a lone ESC, ESC ] or ESC [ that may grow into one) are held up to the
  // answer's terminator, kMaxAnswerBytes or kAnswerWaitMs from their first
  // byte, and never become keys. An answer cut short there is dropped and its
  // rest, when it comes, swallowed up to its terminator. A held ESC that
  // grows into no answer is decoded as with no question outstanding.
  // With none outstanding, ESC P is Alt+P (Esc, then P) and a lone ESC is
  // the Esc key after kEscTimeoutMs; a whole colour or attributes answer
  // still gives its event.
  void expect_answer(Query query, std::uint64_t now_ms);

  // True while a question of kind `query` is outstanding at `now_ms`.
  bool outstanding(Query query, std::uint64_t now_ms) const;

  // Decodes `bytes` that arrived at `now_ms`, appending complete events to `out`.
  // An incomplete sequence is kept for the next call, and bytes given later
  // continue it however late they come: only tick() and finish() decide that
  // a held ESC was the Esc key. Callers feed what they read, then tick.
  // Between the brackets of a paste (ESC [ 200 ~ ... ESC [ 201 ~) every
  // character is a pasted key (KeyEvent::pasted) and every control code is
  // dropped: a paste never presses Enter, Esc or any other key.
  void feed(std::string_view bytes, std::uint64_t now_ms, std::vector<InputEvent>& out);

  // Lets time pass with no bytes: a lone ESC older than kEscTimeoutMs becomes Esc.
  void tick(std::uint64_t now_ms, std::vector<InputEvent>& out);

  // The input has ended: whatever is pending is decided now, and nothing
  // stays held.
  void finish(std::vector<InputEvent>& out);

  // True while bytes of an unfinished sequence are held.
  bool pending() const { return !held_.empty(); }
  // How many bytes are held: always the newest ones fed.
  std::size_t held_bytes() const { return held_.size(); }
  // The time at which tick() decides what is held; none when nothing is.
  // Never later than kAnswerWaitMs after the first byte held came.
  std::optional<std::uint64_t> deadline_ms() const;

 private:
  using Swallow = input_detail::Swallow;
  struct Asked {
    Query query;
    std::uint64_t sent_ms;
  };

  // One bit per kind of question outstanding now.
  unsigned outstanding_mask() const;
  void forget_expired(std::uint64_t now_ms);
  void settle(const InputEvent& answer);
  bool held_as_answer() const;
  // What is held is decided: at its deadline, or at the end of the input.
  void decide_held(std::uint64_t now_ms, std::vector<InputEvent>& out);

  std::deque<Asked> asked_;
  HeldBytes held_;
  // The questions outstanding when the held item began.
  unsigned held_for_ = 0;
  // When the newest question outstanding then stops being so.
  std::uint64_t answers_due_ms_ = 0;
  Swallow swallow_ = Swallow::kNone;
  std::uint64_t swallow_since_ms_ = 0;
  // Between a paste's brackets, and when its newest bytes came.
  bool pasting_ = false;
  std::uint64_t paste_bytes_ms_ = 0;
};

}  // namespace zolt
