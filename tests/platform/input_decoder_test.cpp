// Terminal bytes to key events and mouse reports, one table row per form.
#include "platform/model/input_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zolt {
namespace {

InputEvent key(std::uint8_t ascii) {
  InputEvent e;
  e.key = KeyEvent{ascii, 0};
  return e;
}

InputEvent ext(std::uint8_t scan) {
  InputEvent e;
  e.key = KeyEvent{0, scan};
  return e;
}

InputEvent mouse(MouseAction action, int button, int column, int row) {
  InputEvent e;
  e.kind = InputEvent::Kind::kMouse;
  e.mouse = MouseReport{action, button, column, row};
  return e;
}

InputEvent colour(int index, const char* value) {
  InputEvent e;
  e.kind = InputEvent::Kind::kColourReport;
  e.colour = ColourReport{index, value};
  return e;
}

InputEvent attributes() {
  InputEvent e;
  e.kind = InputEvent::Kind::kDeviceAttributes;
  return e;
}

constexpr std::uint8_t kEsc = 27;
constexpr auto kPress = MouseAction::kPress;
constexpr auto kRelease = MouseAction::kRelease;
constexpr auto kMotion = MouseAction::kMotion;

std::vector<InputEvent> decode_all(const std::string& bytes) {
  InputDecoder d;
  std::vector<InputEvent> out;
  d.feed(bytes, 0, out);
  d.finish(out);
  return out;
}

struct Row {
  const char* name;
  std::string bytes;
  std::vector<InputEvent> events;
};

TEST(InputDecoder, DecodesEveryForm) {
  const std::vector<Row> rows = {
      {"up CSI", "\x1b[A", {ext(72)}},
      {"up SS3", "\x1bOA", {ext(72)}},
      {"down CSI", "\x1b[B", {ext(80)}},
      {"down SS3", "\x1bOB", {ext(80)}},
      {"right, left", "\x1b[C\x1b[D", {ext(77), ext(75)}},
      {"F1 SS3", "\x1bOP", {ext(59)}},
      {"F1 CSI 11~", "\x1b[11~", {ext(59)}},
      {"F1 console", "\x1b[[A", {ext(59)}},
      {"F1 CSI 1P", "\x1b[1P", {ext(59)}},
      {"F2-F4 SS3", "\x1bOQ\x1bOR\x1bOS", {ext(60), ext(61), ext(62)}},
      {"F4 CSI 14~, F5 console", "\x1b[14~\x1b[[E", {ext(62), ext(63)}},
      {"F5-F10",
       "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {ext(63), ext(64), ext(65), ext(66), ext(67), ext(68)}},
      {"F11 F12", "\x1b[23~\x1b[24~", {ext(133), ext(134)}},
      {"insert delete", "\x1b[2~\x1b[3~", {ext(82), ext(83)}},
      {"home forms", "\x1b[1~\x1b[7~\x1b[H\x1bOH", {ext(71), ext(71), ext(71), ext(71)}},
      {"end forms", "\x1b[4~\x1b[8~\x1b[F\x1bOF", {ext(79), ext(79), ext(79), ext(79)}},
      {"page keys", "\x1b[5~\x1b[6~", {ext(73), ext(81)}},
      {"modifiers dropped", "\x1b[1;5A\x1b[3;2~\x1bO5P", {ext(72), ext(83), ext(59)}},
      {"backspace both", "\x7f\x08", {key(8), key(8)}},
      {"enter CR and LF", "\r\n", {key(13), key(13)}},
      {"ascii and tab", "aZ\t", {key('a'), key('Z'), key(9)}},
      {"utf-8 to CP437", "é░ß", {key(130), key(176), key(225)}},
      {"no CP437 code dropped", "a€b", {key('a'), key('b')}},
      {"malformed utf-8 dropped", "\xc3x\x80y", {key('x'), key('y')}},
      {"NUL dropped", std::string("a\0b", 3), {key('a'), key('b')}},
      {"unknown sequences dropped", "\x1b[99~\x1b[>1;2c\x1b[Ix", {key('x')}},
      {"ESC then plain byte", "\x1bx", {key(kEsc), key('x')}},
      {"ESC ESC [A", "\x1b\x1b[A", {key(kEsc), ext(72)}},
      {"sgr press drag release",
       "\x1b[<0;10;3M\x1b[<32;11;3M\x1b[<0;11;3m",
       {mouse(kPress, 0, 10, 3), mouse(kMotion, 0, 11, 3), mouse(kRelease, 0, 11, 3)}},
      {"sgr right, middle, no-button motion",
       "\x1b[<2;1;1M\x1b[<1;2;2M\x1b[<35;80;25M",
       {mouse(kPress, 2, 1, 1), mouse(kPress, 1, 2, 2), mouse(kMotion, 3, 80, 25)}},
      {"sgr modifier bits dropped", "\x1b[<16;5;6M", {mouse(kPress, 0, 5, 6)}},
      {"sgr wheel dropped", "\x1b[<64;5;5M\x1b[<65;5;5Mq", {key('q')}},
      {"legacy report", "\x1b[M !\"\x1b[M#!\"", {mouse(kPress, 0, 1, 2), mouse(kRelease, 3, 1, 2)}},
      {"broken CSI then text", "\x1b[1\x01z", {key(1), key('z')}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode_all(row.bytes), row.events);
  }
}

// The terminal's answers to the colour-table questions never become keys.
TEST(InputDecoder, TerminalAnswersAreNoKeys) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<InputEvent> events;
  } rows[] = {
      {"colour answers ended by ST and BEL, then DA",
       "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b]4;15;rgb:ff/ff/ff\a\x1b[?62;22c",
       {colour(1, "rgb:cdcd/0000/0000"), colour(15, "rgb:ff/ff/ff"), attributes()}},
      {"answer amid keys",
       "a\x1b]4;0;rgb:0/0/0\x1b\\b",
       {key('a'), colour(0, "rgb:0/0/0"), key('b')}},
      {"Alt+] stays Esc and ]", "\x1b]x", {key(kEsc), key(']'), key('x')}},
      {"a control byte in the colour drops the answer",
       "\x1b]4;2;rgb:\x1b[31m\x1b\\z",
       {key(kEsc), key('\\'), key('z')}},
      {"a colour too long is dropped whole",
       "\x1b]4;3;rgb:" + std::string(40, 'f') + "\aq",
       {key('q')}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode_all(row.bytes), row.events);
  }
  // An answer cut by the timeout is dropped, not taken for Esc.
  for (const char* held : {"\x1b]4;1;rgb:cd", "\x1b[?62;2"}) {
    SCOPED_TRACE(held);
    InputDecoder d;
    std::vector<InputEvent> out;
    d.feed(held, 0, out);
    EXPECT_EQ(d.deadline_ms(), std::optional<std::uint64_t>{kEscTimeoutMs});
    d.tick(kEscTimeoutMs, out);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(d.deadline_ms().has_value());
  }
}

TEST(InputDecoder, LoneEscWaitsFiftyMilliseconds) {
  InputDecoder d;
  std::vector<InputEvent> out;
  d.feed("\x1b", 100, out);
  d.tick(149, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.pending());
  d.tick(150, out);
  EXPECT_EQ(out, std::vector<InputEvent>{key(kEsc)});
  EXPECT_FALSE(d.pending());
}

TEST(InputDecoder, EscFollowedAtOnceIsASequence) {
  InputDecoder d;
  std::vector<InputEvent> out;
  d.feed("\x1b", 0, out);
  d.feed("[A", 10, out);
  EXPECT_EQ(out, std::vector<InputEvent>{ext(72)});
}

TEST(InputDecoder, SequenceSplitAcrossReads) {
  // Cut at every point, the bytes give the same events.
  const std::string bytes =
      "\x1b[1;5A"
      "\x1b[<0;77;1M"
      "é"
      "\x1b[24~";
  const std::vector<InputEvent> expected = {ext(72), mouse(kPress, 0, 77, 1), key(130), ext(134)};
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    InputDecoder d;
    std::vector<InputEvent> out;
    d.feed(bytes.substr(0, cut), 0, out);
    d.tick(40, out);
    d.feed(bytes.substr(cut), 45, out);
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(d.pending());
  }
}

TEST(InputDecoder, TimeoutCountsFromTheFirstHeldByte) {
  InputDecoder d;
  std::vector<InputEvent> out;
  d.feed("\x1b[", 0, out);
  d.feed("1", 40, out);
  d.tick(50, out);
  EXPECT_EQ(out, std::vector<InputEvent>{key(kEsc)});  // the cut tail is dropped
  d.feed("2A", 55, out);                               // and its rest swallowed
  d.feed("x\x1b", 60, out);
  d.tick(100, out);
  EXPECT_EQ(out.size(), 2U);
  d.tick(110, out);
  EXPECT_EQ(out, (std::vector<InputEvent>{key(kEsc), key('x'), key(kEsc)}));
}

TEST(InputDecoder, EndOfInputDecidesWhatIsHeld) {
  EXPECT_EQ(decode_all("\x1b"), std::vector<InputEvent>{key(kEsc)});
  EXPECT_EQ(decode_all("\x1b\x1b"), (std::vector<InputEvent>{key(kEsc), key(kEsc)}));
  EXPECT_EQ(decode_all("a\xc3"), std::vector<InputEvent>{key('a')});
}

TEST(InputDecoder, EndlessSequenceIsNotHeldForever) {
  InputDecoder d;
  std::vector<InputEvent> out;
  d.feed("\x1b[" + std::string(200, '1'), 0, out);
  d.feed("1;2~z", 1, out);  // its rest up to the final byte swallowed
  EXPECT_EQ(out, std::vector<InputEvent>{key('z')});
  EXPECT_FALSE(d.pending());
}

}  // namespace
}  // namespace zolt
