// The input decoder under random bytes, clocks and questions.
//
// The input is a script. Bytes are fed as one read at the clock's time; a
// command byte 0xFF, then one byte, does something else first:
//   00-3F  the clock moves on n*20 ms, then one tick (a program that came late)
//   40-7F  the clock moves on (n-40h)*20 ms, ticking at each deadline on the way
//   80-82  a question: a colour entry, the device attributes, a status string
//   83     the input ends (finish), and goes on after it
//   FF     the byte FFh itself
// After every step the decoder must hold nothing for longer than a second
// from the first byte held, hold no more than an answer's longest, and have
// decided by each tick whatever was due. After the end, nothing is held. A
// second decoder is given each read one byte at a time at the same time: a
// read cut anywhere gives the same events. No pasted key is a control code.
// The same bytes are then pasted: they give pasted text alone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/model/input_decoder.h"

namespace {

constexpr std::uint8_t kCommand = 0xFF;
constexpr std::uint8_t kLateTicksEnd = 0x40;
constexpr std::uint8_t kPunctualTicksEnd = 0x80;
constexpr std::uint8_t kAskColour = 0x80;
constexpr std::uint8_t kAskAttributes = 0x81;
constexpr std::uint8_t kAskStatus = 0x82;
constexpr std::uint8_t kEndOfInput = 0x83;
constexpr std::uint64_t kStepMs = 20;
// Longest colour value an answer gives as a report.
constexpr std::size_t kMaxColourValue = 32;
constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";
constexpr std::uint8_t kFirstText = 0x20;
constexpr std::uint8_t kDeleteCode = 0x7F;

bool is_text(const zolt::KeyEvent& key) {
  return key.ascii >= kFirstText && key.ascii != kDeleteCode;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

// One decoder and the arrival time of every byte it was fed.
class Run {
 public:
  void feed(const std::string& bytes, bool byte_by_byte) {
    if (byte_by_byte) {
      for (const char c : bytes) decoder_.feed(std::string(1, c), now_, events_);
    } else {
      decoder_.feed(bytes, now_, events_);
    }
    arrivals_.insert(arrivals_.end(), bytes.size(), now_);
    check_held();
  }

  void ask(zolt::Query query) { decoder_.expect_answer(query, now_); }

  void wait(std::uint64_t ms, bool punctual) {
    const std::uint64_t until = now_ + ms;
    if (punctual) {
      while (const auto deadline = decoder_.deadline_ms()) {
        if (*deadline > until) break;
        tick(std::max(*deadline, now_));
      }
    }
    tick(until);
  }

  void finish() {
    decoder_.finish(events_);
    check(!decoder_.pending() && !decoder_.deadline_ms(), "something held after finish()");
  }

  const std::vector<zolt::InputEvent>& events() const { return events_; }

 private:
  void tick(std::uint64_t at) {
    now_ = at;
    decoder_.tick(now_, events_);
    const auto deadline = decoder_.deadline_ms();
    check(!deadline || *deadline > now_, "a tick left held what was due");
    check_held();
  }

  void check_held() {
    const std::size_t held = decoder_.held_bytes();
    check(held <= zolt::kMaxAnswerBytes, "more held than an answer's longest");
    check(held <= arrivals_.size(), "more held than was fed");
    const auto deadline = decoder_.deadline_ms();
    check(deadline.has_value() == (held > 0), "a deadline without bytes held, or none with");
    if (held == 0) return;
    const std::uint64_t first_held = arrivals_[arrivals_.size() - held];
    check(*deadline <= first_held + zolt::kAnswerWaitMs, "held past a second from its first byte");
  }

  zolt::InputDecoder decoder_;
  std::vector<zolt::InputEvent> events_;
  std::deque<std::uint64_t> arrivals_;
  std::uint64_t now_ = 0;
};

void check_event(const zolt::InputEvent& e) {
  using Kind = zolt::InputEvent::Kind;
  switch (e.kind) {
    case Kind::kKey:
      check(e.key.ascii != 0 || e.key.scan != 0, "a key of no code");
      if (e.key.pasted) check(is_text(e.key) && e.key.scan == 0, "a pasted control code");
      return;
    case Kind::kMouse:
      check(e.mouse.button >= 0 && e.mouse.button <= 3, "a mouse button out of range");
      check(e.mouse.column >= 1 && e.mouse.column <= zolt::kMaxSequenceNumber,
            "a mouse column out of range");
      check(e.mouse.row >= 1 && e.mouse.row <= zolt::kMaxSequenceNumber,
            "a mouse row out of range");
      return;
    case Kind::kColourReport:
      check(e.colour.value.size() <= kMaxColourValue, "a colour value too long");
      return;
    case Kind::kDeviceAttributes:
    case Kind::kStatusString:
      return;
  }
}

// The events as a finding shows them.
void show(const char* title, const std::vector<zolt::InputEvent>& events) {
  std::fprintf(stderr, "%s:", title);
  for (const zolt::InputEvent& e : events) {
    std::fprintf(stderr, " %d:%d/%d", static_cast<int>(e.kind), e.key.ascii, e.key.scan);
  }
  std::fprintf(stderr, "\n");
}

// The script's bytes as the text of a paste, its end marker taken out of
// them, then a key typed: only pasted keys, none a control code, then that
// key; a text of printable ASCII comes through whole.
void play_paste(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = text.find(kPasteEnd); at != std::string::npos; at = text.find(kPasteEnd)) {
    text.erase(at, kPasteEnd.size());
  }
  zolt::InputDecoder decoder;
  std::vector<zolt::InputEvent> events;
  decoder.feed(std::string(kPasteStart) + text + std::string(kPasteEnd) + "x", 0, events);
  decoder.finish(events);
  check(!events.empty(), "nothing after a paste");
  const zolt::InputEvent typed = events.back();
  events.pop_back();
  check(typed.kind == zolt::InputEvent::Kind::kKey && typed.key == zolt::KeyEvent{'x', 0, false},
        "the key after a paste is not itself");
  std::string printable;
  for (const zolt::InputEvent& e : events) {
    check(e.kind == zolt::InputEvent::Kind::kKey && e.key.pasted, "a paste gave other than text");
    check(is_text(e.key), "a pasted control code");
    printable.push_back(static_cast<char>(e.key.ascii));
  }
  const bool all_printable = std::all_of(text.begin(), text.end(), [](char c) {
    return c >= ' ' && c < static_cast<char>(kDeleteCode);
  });
  if (all_printable) check(printable == text, "a printable paste not whole");
}

// Plays the script on a decoder fed whole reads and on one fed byte by byte.
void play(const std::uint8_t* data, std::size_t size) {
  Run whole;
  Run bytewise;
  std::string read;
  const auto both = [&](auto&& step) {
    step(whole);
    step(bytewise);
  };
  const auto flush = [&] {
    if (read.empty()) return;
    whole.feed(read, false);
    bytewise.feed(read, true);
    read.clear();
  };
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != kCommand || i + 1 == size) {
      read.push_back(static_cast<char>(data[i]));
      continue;
    }
    const std::uint8_t command = data[++i];
    if (command == kCommand) {
      read.push_back(static_cast<char>(command));
      continue;
    }
    flush();
    if (command < kLateTicksEnd) {
      both([&](Run& r) { r.wait(command * kStepMs, false); });
    } else if (command < kPunctualTicksEnd) {
      both([&](Run& r) { r.wait((command - kLateTicksEnd) * kStepMs, true); });
    } else if (command == kAskColour) {
      both([](Run& r) { r.ask(zolt::Query::kColour); });
    } else if (command == kAskAttributes) {
      both([](Run& r) { r.ask(zolt::Query::kDeviceAttributes); });
    } else if (command == kAskStatus) {
      both([](Run& r) { r.ask(zolt::Query::kStatusString); });
    } else if (command == kEndOfInput) {
      both([](Run& r) { r.finish(); });
    }
  }
  flush();
  both([](Run& r) { r.finish(); });
  for (const zolt::InputEvent& e : whole.events()) check_event(e);
  if (whole.events() != bytewise.events()) {
    show("whole reads", whole.events());
    show("byte by byte", bytewise.events());
    fail("a read cut in pieces gave other events");
  }
}

}  // namespace

// libFuzzer's entry point, by its own name.
extern "C" int LLVMFuzzerTestOneInput(  // NOLINT(readability-identifier-naming)
    const std::uint8_t* data, std::size_t size) {
  play(data, size);
  play_paste(data, size);
  return 0;
}
