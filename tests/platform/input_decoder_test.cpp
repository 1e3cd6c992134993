// Terminal bytes to key events and mouse reports, one table row per form.
#include "platform/model/input_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zolt {

// Failures name the events, not their bytes.
// GoogleTest looks this printer up by its own name.
void PrintTo(const InputEvent& e, std::ostream* os) {  // NOLINT(readability-identifier-naming)
  switch (e.kind) {
    case InputEvent::Kind::kKey:
      *os << (e.key.pasted ? "pasted(" : "key(") << int{e.key.ascii} << "," << int{e.key.scan}
          << ")";
      return;
    case InputEvent::Kind::kMouse:
      *os << "mouse(" << static_cast<int>(e.mouse.action) << "," << e.mouse.button << ","
          << e.mouse.column << "," << e.mouse.row << ")";
      return;
    case InputEvent::Kind::kColourReport:
      *os << "colour(" << e.colour.index << "," << e.colour.value << ")";
      return;
    case InputEvent::Kind::kDeviceAttributes:
      *os << "attributes";
      return;
    case InputEvent::Kind::kStatusString:
      *os << "status(" << e.status.valid << "," << e.status.text << ")";
      return;
  }
}

namespace {

// The kind is left at its default, which the comparisons rely on being kKey. A plain key carries
// its CP437 code and scan code 0.
InputEvent key(std::uint8_t ascii) {
  InputEvent e;
  e.key = KeyEvent{ascii, 0};
  return e;
}

InputEvent pasted(std::uint8_t code) {
  InputEvent e;
  e.key = KeyEvent{code, 0, true};
  return e;
}

std::vector<InputEvent> pasted_text(std::string_view text) {
  std::vector<InputEvent> events;
  for (const char c : text) events.push_back(pasted(static_cast<std::uint8_t>(c)));
  return events;
}

// Extended keys are the reverse of plain ones: ascii is 0 and the scan code tells them apart, as
// in ext(72) for Up.
InputEvent ext(std::uint8_t scan) {
  InputEvent e;
  e.key = KeyEvent{0, scan};
  return e;
}

// Column and row count from 1, as in the terminal's reports, and button 3 stands for no button.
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

InputEvent status(bool valid, const char* text) {
  InputEvent e;
  e.kind = InputEvent::Kind::kStatusString;
  e.status = StatusReport{valid, text};
  return e;
}

constexpr std::uint8_t kEsc = 27;
constexpr auto kPress = MouseAction::kPress;
constexpr auto kRelease = MouseAction::kRelease;
constexpr auto kMotion = MouseAction::kMotion;

// The whole input arrives at time 0 and no tick follows, so finish() is what settles bytes still
// held at the end, such as a lone ESC.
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
  // In the legacy mouse report each value is a byte with 32 added: space, '!' and '"' are button
  // 0, column 1, row 2, and '#' is 3, a release. In SGR reports 32 marks motion, 64 the wheel and
  // 16 a modifier, so 35 is motion with no button. In the last row byte 1 breaks off the sequence,
  // which is lost, while the byte itself still comes through as a key.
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
      {"overlong utf-8 dropped",
       "\xe0\x83\xa9"
       "a\xc1\x81\xf0\x80\x83\xa9"
       "b",
       {key('a'), key('b')}},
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
      {"sgr coordinates held at the cap",
       "\x1b[<0;123456;99999999999M",
       {mouse(kPress, 0, kMaxSequenceNumber, kMaxSequenceNumber)}},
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
    // The bytes came at time 0, so the deadline is the timeout itself. Both heads are far enough
    // along to be known as answers, which is why the tick below yields nothing, whereas a bare ESC
    // [ would yield Esc.
    EXPECT_EQ(d.deadline_ms(), std::optional<std::uint64_t>{kEscTimeoutMs});
    d.tick(kEscTimeoutMs, out);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(d.deadline_ms().has_value());
  }
}

TEST(InputDecoder, LoneEscWaitsFiftyMilliseconds) {
  InputDecoder d;
  std::vector<InputEvent> out;
  // The ESC arrives at 100, so it falls due at 150; at 149 it must still be held.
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
  // The cut runs from 0 up to the full size, so an empty first piece and an empty second piece are
  // tried too, as is a cut between the two bytes of é.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    InputDecoder d;
    std::vector<InputEvent> out;
    d.feed(bytes.substr(0, cut), 0, out);
    // Both 40 and 45 lie inside the 50 ms counted from the first byte at time 0, so nothing held
    // may be given up between the pieces.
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
  // This byte at 40 does not restart the timeout, so the sequence begun at 0 is given up at 50.
  d.feed("1", 40, out);
  d.tick(50, out);
  EXPECT_EQ(out, std::vector<InputEvent>{key(kEsc)});  // the cut tail is dropped
  d.feed("2A", 55, out);                               // and its rest swallowed
  // The new ESC starts a timeout of its own at 60: at 100 it is still held and at 110 it becomes a
  // key.
  d.feed("x\x1b", 60, out);
  d.tick(100, out);
  EXPECT_EQ(out.size(), 2U);
  d.tick(110, out);
  EXPECT_EQ(out, (std::vector<InputEvent>{key(kEsc), key('x'), key(kEsc)}));
}

// Reads cut at every byte give the events of one read: an item that begins
// inside bytes held from before is read against the questions outstanding
// when the walk reaches it, and an item past its limit is cut at the limit,
// not at the end of the read.
TEST(InputDecoder, WhereTheReadsAreCutPlaysNoPart) {
  const struct {
    const char* name;
    std::string before;  // fed at once, with only a colour asked
    std::string bytes;   // then, with a status string and the attributes asked
    std::vector<InputEvent> events;
  } rows[] = {
      {"a status string after a broken colour answer",
       "\x1b]4;1;r",
       "\x1bP1$r2 q\x1b\\x",
       {status(true, "2 q"), key('x')}},
      {"a control sequence too long, a parameter after its intermediates",
       "",
       "\x1b[1<" + std::string(70, ')') + "0\x01z",
       {key(1), key('z')}},
      {"a colour answer too long",
       "",
       "\x1b]4;1;" + std::string(300, 'a') + " b\x01z",
       {key(1), key('z')}},
  };
  for (const auto& row : rows) {
    for (const bool byte_by_byte : {false, true}) {
      SCOPED_TRACE(testing::Message() << row.name << (byte_by_byte ? ", byte by byte" : ""));
      InputDecoder d;
      std::vector<InputEvent> out;
      d.expect_answer(Query::kColour, 0);
      d.feed(row.before, 0, out);
      d.expect_answer(Query::kStatusString, 0);
      d.expect_answer(Query::kDeviceAttributes, 0);
      if (byte_by_byte) {
        for (const char c : row.bytes) d.feed(std::string(1, c), 0, out);
      } else {
        d.feed(row.bytes, 0, out);
      }
      d.finish(out);
      EXPECT_EQ(out, row.events);
    }
  }
}

// A question asked between two reads: the item after a paste's end, or
// after a swallowed rest, in the same read is read against the questions
// outstanding then, as it is in a read of its own; and so is an item that
// begins at the first byte held (an ESC held as the possible ST of a
// swallowed answer, that began none). Fed whole and byte by byte, alike.
TEST(InputDecoder, AnItemAfterOneConsumedIsReadAgainstTheQuestionsThen) {
  struct Step {
    std::string bytes;               // fed at the time
    std::optional<Query> question;   // or asked
    std::uint64_t late_tick_ms = 0;  // or the time moves on, with one tick at its end
  };
  const auto feed = [](std::string bytes) { return Step{std::move(bytes), std::nullopt, 0}; };
  const auto ask = [](Query q) { return Step{{}, q, 0}; };
  const auto late_tick = [](std::uint64_t ms) { return Step{{}, std::nullopt, ms}; };
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<InputEvent> events;
  } rows[] = {
      {"a status string's head after a paste's end",
       {feed("\x1b[200~\x1b[2"), ask(Query::kStatusString), feed("01~\x1bP")},
       {}},
      {"a status string's head after a swallowed colour answer's held ESC",
       {ask(Query::kColour), feed("\x1b]4"), late_tick(1180), feed("\x1b"),
        ask(Query::kStatusString), feed("Px")},
       {}},
      {"keys after a paste's end, the question long gone",
       {ask(Query::kStatusString), feed("\x1b[200~a"), late_tick(1500), feed("\x1b[201~\x1bPx")},
       {pasted('a'), key(kEsc), key('P'), key('x')}},
  };
  for (const auto& row : rows) {
    for (const bool byte_by_byte : {false, true}) {
      SCOPED_TRACE(testing::Message() << row.name << (byte_by_byte ? ", byte by byte" : ""));
      InputDecoder d;
      std::vector<InputEvent> out;
      std::uint64_t now = 0;
      for (const Step& step : row.steps) {
        if (step.question) {
          d.expect_answer(*step.question, now);
        } else if (step.late_tick_ms > 0) {
          now += step.late_tick_ms;
          d.tick(now, out);
        } else if (byte_by_byte) {
          for (const char c : step.bytes) d.feed(std::string(1, c), now, out);
        } else {
          d.feed(step.bytes, now, out);
        }
      }
      d.finish(out);
      EXPECT_EQ(out, row.events);
    }
  }
}

TEST(InputDecoder, EndOfInputDecidesWhatIsHeld) {
  EXPECT_EQ(decode_all("\x1b"), std::vector<InputEvent>{key(kEsc)});
  EXPECT_EQ(decode_all("\x1b\x1b"), (std::vector<InputEvent>{key(kEsc), key(kEsc)}));
  // A UTF-8 lead byte with nothing after it is dropped when the input ends; unlike ESC it has no
  // meaning as a key.
  EXPECT_EQ(decode_all("a\xc3"), std::vector<InputEvent>{key('a')});
}

TEST(InputDecoder, EndlessSequenceIsNotHeldForever) {
  InputDecoder d;
  std::vector<InputEvent> out;
  // So many digits exceed what the decoder will hold, and it gives the sequence up without waiting
  // for a timeout. No Esc is reported for it.
  d.feed("\x1b[" + std::string(200, '1'), 0, out);
  d.feed("1;2~z", 1, out);  // its rest up to the final byte swallowed
  EXPECT_EQ(out, std::vector<InputEvent>{key('z')});
  EXPECT_FALSE(d.pending());
}

// The decoder fed piece by piece, with time passing between the pieces as
// the devices let it pass: each deadline the decoder names is met by a tick.
class TimedFeed {
 public:
  // Registers the given number of questions as asked at the present time, from which their wait
  // for an answer is counted.
  void expect(Query query, std::size_t count = 1) {
    for (std::size_t i = 0; i < count; ++i) decoder_.expect_answer(query, now_);
  }
  void feed(std::string_view bytes) {
    decoder_.feed(bytes, now_, out_);
    // A tick at the same time follows the bytes, so whatever is already due comes out before a
    // test looks at the events.
    decoder_.tick(now_, out_);
  }
  // Steps through the deadlines in turn instead of jumping to the end, because a tick may leave a
  // later deadline behind it. One that falls exactly at the end of the pause is still met. The
  // loop relies on a tick clearing its deadline or moving it on; otherwise it would not finish.
  void pause(std::uint64_t ms) {
    const std::uint64_t until = now_ + ms;
    while (const auto deadline = decoder_.deadline_ms()) {
      if (*deadline > until) break;
      decoder_.tick(*deadline, out_);
    }
    now_ = until;
    decoder_.tick(now_, out_);
  }
  std::uint64_t now() const { return now_; }
  const InputDecoder& decoder() const { return decoder_; }
  const std::vector<InputEvent>& events() const { return out_; }

 private:
  InputDecoder decoder_;
  std::vector<InputEvent> out_;
  std::uint64_t now_ = 1000;
};

// 49 and 51 lie on either side of the 50 ms Esc timeout; 200 and 900 are well past it but still
// within the second that a question waits for its answer.
constexpr std::uint64_t kPausesMs[] = {49, 51, 200, 900};
constexpr std::uint64_t kLongAfterMs = 5000;

// One complete answer from the terminal, the question it belongs to and the single event it must
// give when that question is outstanding.
struct Answer {
  const char* name;
  Query query;
  std::string bytes;
  InputEvent event;
};

// The table is built at the first call and shared from then on by reference, so callers must not
// depend on changing it.
const std::vector<Answer>& answers() {
  static const std::vector<Answer> rows = {
      {"colour, ST", Query::kColour, "\x1b]4;1;rgb:aaaa/0000/0000\x1b\\",
       colour(1, "rgb:aaaa/0000/0000")},
      {"colour, BEL", Query::kColour, "\x1b]4;15;rgb:ff/ff/ff\a", colour(15, "rgb:ff/ff/ff")},
      {"device attributes", Query::kDeviceAttributes, "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
       attributes()},
      {"cursor style", Query::kStatusString, "\x1bP1$r2 q\x1b\\", status(true, "2 q")},
      {"cursor style, BEL", Query::kStatusString, "\x1bP1$r0 q\a", status(true, "0 q")},
      {"no such setting", Query::kStatusString, "\x1bP0$r\x1b\\", status(false, "")},
  };
  return rows;
}

// Every answer cut at every byte, the pieces some time apart: while its
// question is outstanding it gives its report and no key, and a key typed
// after it still comes. With none outstanding, nothing is held longer than
// a lone ESC, and a whole piece is read as it is today.
TEST(InputDecoder, AnswersCutAtEveryByteAreNeverKeys) {
  for (const Answer& a : answers()) {
    // An answer longer than the limit would be dropped even with its question outstanding, and the
    // expectations below would not hold for it.
    ASSERT_LE(a.bytes.size(), kMaxAnswerBytes);
    for (std::size_t cut = 0; cut <= a.bytes.size(); ++cut) {
      for (const std::uint64_t pause : kPausesMs) {
        for (const bool asked : {true, false}) {
          SCOPED_TRACE(testing::Message() << a.name << ", cut at " << cut << ", pause " << pause
                                          << (asked ? ", asked" : ", not asked"));
          TimedFeed t;
          if (asked) t.expect(a.query);
          // Taken before the feed, since the limit on holding counts from the first byte.
          const std::uint64_t first_byte = t.now();
          t.feed(a.bytes.substr(0, cut));
          // With a cut at 0 nothing is held and there may be no deadline, so pending() is checked
          // before the deadline is read.
          if (!asked && t.decoder().pending()) {
            EXPECT_LE(*t.decoder().deadline_ms(), first_byte + kEscTimeoutMs);
          }
          t.pause(pause);
          // The "x" stands for a key typed straight after the answer; it must come out even when
          // the bytes before it are swallowed.
          t.feed(a.bytes.substr(cut) + "x");
          t.pause(kLongAfterMs);
          EXPECT_FALSE(t.decoder().pending());
          if (asked) {
            EXPECT_EQ(t.events(), (std::vector<InputEvent>{a.event, key('x')}));
            // The answer itself must settle its question. One left outstanding would keep a later
            // lone ESC held for longer.
            EXPECT_FALSE(t.decoder().outstanding(a.query, t.now()));
          } else if (pause < kEscTimeoutMs && a.query != Query::kStatusString) {
            // Without a question, a report is expected just for pauses under the timeout, when the
            // pieces still join up. Status strings are left out because their opening ESC P is
            // then read as Alt+P.
            EXPECT_EQ(t.events(), (std::vector<InputEvent>{a.event, key('x')}));
          }
        }
      }
    }
  }
}

// Keys that begin as answers do: with no question outstanding they come as
// ever, Alt+P as Esc then P, a lone Esc after 50 ms.
TEST(InputDecoder, KeysLikeAnswersComeWhenNoQuestionIsOutstanding) {
  // What decides is whether the ESC is still held when the next byte comes. In "Esc then ]4;" the
  // pause has already turned it into a key, so the rest is plain text. In "Alt+] then 4" the three
  // bytes arrive together as the start of a colour answer, and they are dropped at the timeout.
  const struct {
    const char* name;
    std::vector<std::string> pieces;  // kPausesMs[0..] apart in turn
    std::vector<InputEvent> events;
  } rows[] = {
      {"Alt+P", {"\x1bP"}, {key(kEsc), key('P')}},
      {"Alt+]", {"\x1b]"}, {key(kEsc)}},
      {"Alt+] then 4", {"\x1b]4"}, {}},
      {"Esc then P", {"\x1b", "P"}, {key(kEsc), key('P')}},
      {"Esc then ]4;", {"\x1b", "]4;"}, {key(kEsc), key(']'), key('4'), key(';')}},
      {"lone Esc", {"\x1b"}, {key(kEsc)}},
      {"Alt+x, Up", {"\x1bx\x1b[A"}, {key(kEsc), key('x'), ext(72)}},
      {"Esc Esc", {"\x1b\x1b"}, {key(kEsc), key(kEsc)}},
  };
  for (const auto& row : rows) {
    for (const std::uint64_t pause : {kEscTimeoutMs + 1, std::uint64_t{200}}) {
      SCOPED_TRACE(testing::Message() << row.name << ", pause " << pause);
      TimedFeed t;
      t.expect(Query::kColour);
      // Pausing for exactly the answer wait is enough to expire the question, so the pieces below
      // are judged by the Esc timeout alone.
      t.pause(kAnswerWaitMs);  // the question expired unanswered
      for (const auto& piece : row.pieces) {
        t.feed(piece);
        t.pause(pause);
      }
      EXPECT_EQ(t.events(), row.events);
      EXPECT_FALSE(t.decoder().pending());
    }
  }
  // A lone Esc is the Esc key 50 ms after it came, not before.
  TimedFeed t;
  t.feed("\x1b");
  t.pause(kEscTimeoutMs - 1);
  EXPECT_TRUE(t.events().empty());
  t.pause(1);
  EXPECT_EQ(t.events(), std::vector<InputEvent>{key(kEsc)});
}

// With questions outstanding, keys that begin no answer still come at once;
// a lone Esc waits for the questions, then comes.
TEST(InputDecoder, KeysStillComeWhileQuestionsAreOutstanding) {
  TimedFeed t;
  t.expect(Query::kColour, 16);
  t.expect(Query::kDeviceAttributes);
  // Neither ESC x, ESC [A nor ESC O can begin one of the awaited answers, so the five events are
  // due with no time passing.
  t.feed("a\x1bx\x1b[A\x1bOP");
  EXPECT_EQ(t.events(), (std::vector<InputEvent>{key('a'), key(kEsc), key('x'), ext(72), ext(59)}));
  t.feed("\x1b");
  // Questions and ESC share the same start time. The ESC is therefore held for the full answer
  // wait instead of 50 ms, and it comes out in the last millisecond.
  t.pause(kAnswerWaitMs - 1);
  EXPECT_EQ(t.events().size(), 5U) << "the ESC may begin an answer";
  t.pause(1);
  EXPECT_EQ(t.events().back(), key(kEsc));
}

// Terminals answer in the order asked, and always the device attributes:
// their answer settles every question asked before it, none asked after.
TEST(InputDecoder, DeviceAttributesSettleTheQuestionsBeforeThem) {
  TimedFeed t;
  t.expect(Query::kColour, 2);
  t.expect(Query::kStatusString);
  t.expect(Query::kDeviceAttributes);
  // Asked after the attributes, this colour question must outlive their answer, while the
  // unanswered colour and status questions before them do not.
  t.expect(Query::kColour);
  t.feed("\x1b]4;6;rgb:00/aa/aa\x1b\\");
  EXPECT_TRUE(t.decoder().outstanding(Query::kColour, t.now()));
  EXPECT_TRUE(t.decoder().outstanding(Query::kStatusString, t.now()));
  t.feed("\x1b[?62c");  // no second colour, no status string: never coming
  EXPECT_FALSE(t.decoder().outstanding(Query::kStatusString, t.now()));
  EXPECT_FALSE(t.decoder().outstanding(Query::kDeviceAttributes, t.now()));
  EXPECT_TRUE(t.decoder().outstanding(Query::kColour, t.now())) << "asked after";
  // A colour question is still outstanding here, but ESC P can begin a status string alone, so it
  // is read as keys without a pause.
  t.feed("\x1bP");
  EXPECT_EQ(t.events().back(), key('P')) << "no status string asked now: Alt+P";
  t.pause(kAnswerWaitMs);
  EXPECT_FALSE(t.decoder().outstanding(Query::kColour, t.now())) << "unanswered for a second";
}

// An answer held its longest (a second, or 256 bytes) is dropped, and its
// rest, when it comes, swallowed up to its terminator; keys after it come.
TEST(InputDecoder, AnAnswerCutShortHasItsRestSwallowed) {
  // The first four rows run out of time, 1100 ms being more than the one second allowed. The last
  // two run out of room: 300 characters pass the 256-byte limit while the pause is a mere 10 ms.
  // In the second row the ESC of the terminator has already come, so the lone backslash must still
  // be taken as its end.
  const struct {
    const char* name;
    Query query;
    std::string head;
    std::uint64_t pause;
    std::string rest;
  } rows[] = {
      {"colour after a second", Query::kColour, "\x1b]4;1;rgb:aa", 1100, "aa/0000/0000\x1b\\"},
      {"colour, ST cut after a second", Query::kColour, "\x1b]4;1;rgb:aa\x1b", 1100, "\\"},
      {"attributes after a second", Query::kDeviceAttributes, "\x1b[?6", 1100, "4;1;22c"},
      {"status after a second", Query::kStatusString, "\x1bP1$", 1100, "r2 q\a"},
      {"status past 256 bytes", Query::kStatusString, "\x1bP1$r" + std::string(300, 'q'), 10,
       "q q\x1b\\"},
      {"colour past 256 bytes", Query::kColour, "\x1b]4;1;" + std::string(300, 'a'), 10, "aa\a"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TimedFeed t;
    t.expect(row.query);
    t.feed(row.head);
    t.pause(row.pause);
    t.feed(row.rest + "x");
    t.pause(kLongAfterMs);
    // The single event shows that the dropped head gave neither a report nor an Esc, and that
    // swallowing stopped at the terminator, before the "x".
    EXPECT_EQ(t.events(), std::vector<InputEvent>{key('x')});
  }
}

// An answer that breaks off inside its ST (ESC, then no '\\'): nothing of it
// stays held once the input ends, and its ESC is decided within a second of
// the ESC's own arrival, however late in the answer it came. The '\\' that
// ends the ST, if it comes next, is never typed.
TEST(InputDecoder, AnEscInsideACutStIsDecidedInTime) {
  const std::string head = "\x1b]4;1;rgb:aa";
  {
    TimedFeed t;
    t.expect(Query::kColour);
    t.feed(head + "\x1b");
    InputDecoder d = t.decoder();
    std::vector<InputEvent> out;
    d.finish(out);
    EXPECT_FALSE(d.pending());
    EXPECT_FALSE(d.deadline_ms().has_value());
    d.tick(t.now() + kLongAfterMs, out);
    EXPECT_TRUE(out.empty()) << "the ESC of the ST is no key";
  }
  for (const std::uint64_t esc_after : {std::uint64_t{0}, std::uint64_t{500}, kAnswerWaitMs - 1}) {
    SCOPED_TRACE(testing::Message() << "ESC " << esc_after << " ms after the head");
    TimedFeed t;
    t.expect(Query::kColour);
    t.feed(head);
    t.pause(esc_after);
    const std::uint64_t esc_came = t.now();
    t.feed("\x1b");
    while (const auto deadline = t.decoder().deadline_ms()) {
      ASSERT_LE(*deadline, esc_came + kAnswerWaitMs);
      t.pause(*deadline - t.now());
    }
    EXPECT_LE(t.now(), esc_came + kAnswerWaitMs);
    t.pause(10);
    t.feed("\\x");
    t.pause(kLongAfterMs);
    EXPECT_EQ(t.events(), std::vector<InputEvent>{key('x')});
  }
}

// A bracketed paste: its characters are pasted keys, whatever bytes they
// came in; no control code in it is a key; after its end, keys are keys.
TEST(InputDecoder, APasteIsTextAndNeverAKey) {
  const std::string start = "\x1b[200~";
  const std::string end = "\x1b[201~";
  std::vector<InputEvent> docs = pasted_text("DOCS.TAR");
  docs.push_back(key(13));
  std::vector<InputEvent> controls = pasted_text("AB[ACD");
  controls.insert(controls.end(), {key(kEsc), key(kEsc)});  // Esc Esc typed after it
  const struct {
    const char* name;
    std::string bytes;
    std::vector<InputEvent> events;
  } rows[] = {
      {"a name, then Enter typed", "x" + start + "DOCS.TAR" + end + "\r",
       [&] {
         std::vector<InputEvent> e{key('x')};
         e.insert(e.end(), docs.begin(), docs.end());
         return e;
       }()},
      {"line breaks, Esc, Delete and other control codes dropped",
       start + "A\r\nB\x1b[AC\x7f\x01\tD" + end + "\x1b\x1b", controls},
      {"characters to CP437, those with a control code's dropped",
       start + "é♪☺░" + end,
       {pasted(130), pasted(176)}},
      {"an empty paste", start + end + "a", {key('a')}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Cut at every byte, the reads give the same events.
    for (std::size_t cut = 0; cut <= row.bytes.size(); ++cut) {
      SCOPED_TRACE(cut);
      TimedFeed t;
      t.feed(row.bytes.substr(0, cut));
      t.feed(row.bytes.substr(cut));
      t.pause(kLongAfterMs);
      EXPECT_EQ(t.events(), row.events);
      EXPECT_FALSE(t.decoder().pending());
    }
  }
}

// A paste cut short: an ESC that may begin its end marker is no Esc, and a
// paste whose end never comes is over once its bytes have stopped.
TEST(InputDecoder, APasteCutShortPressesNothing) {
  {
    TimedFeed t;
    t.feed("\x1b[200~ab\x1b");
    t.pause(kLongAfterMs);
    EXPECT_EQ(t.events(), pasted_text("ab"));
    InputDecoder d;
    std::vector<InputEvent> out;
    d.feed("\x1b[200~c\x1b[20", 0, out);
    d.finish(out);
    EXPECT_EQ(out, pasted_text("c"));
  }
  TimedFeed t;
  t.feed("\x1b[200~ab");
  t.pause(kPasteIdleMs - 1);
  t.feed("c");
  t.pause(kPasteIdleMs);
  t.feed("\r");
  EXPECT_EQ(t.events(), (std::vector<InputEvent>{pasted('a'), pasted('b'), pasted('c'), key(13)}));
}

// A control sequence cut by the Esc timeout is Esc, and its tail is never
// typed as text, however it arrives.
TEST(InputDecoder, ACutControlSequenceIsNeverText) {
  const struct {
    std::string head;
    std::string rest;
  } rows[] = {
      {"\x1b[", "1;5A"},
      {"\x1b[1", ";5A"},
      {"\x1b[<0;10;", "3M"},
      {"\x1b[24", "~"},
  };
  for (const auto& row : rows) {
    for (const std::uint64_t pause : kPausesMs) {
      // After 49 ms the sequence is still held and the rest would complete it, giving a key or
      // mouse event in place of Esc.
      if (pause < kEscTimeoutMs) continue;
      // The head is traced without its leading ESC, which would otherwise reach the terminal that
      // shows the failure.
      SCOPED_TRACE(testing::Message() << row.head.substr(1) << " | " << row.rest << ", " << pause);
      TimedFeed t;
      t.feed(row.head);
      t.pause(pause);
      t.feed(row.rest + "z");
      // The final byte ends the swallowing: after ESC [<0;10; the late "3M" disappears up to and
      // including the M, and "z" is the next key.
      EXPECT_EQ(t.events(), (std::vector<InputEvent>{key(kEsc), key('z')}));
    }
  }
}

}  // namespace
}  // namespace zolt
