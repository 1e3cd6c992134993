// The questions asked of the terminal and what its answers decide, with the
// answers as bytes through the input decoder at virtual times.
#include "platform/terminal/terminal_questions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/model/input_decoder.h"
#include "platform/model/palette.h"
#include "platform/terminal/sgr_colour.h"

namespace zolt {
namespace {

constexpr std::string_view kCursorStyleQuery = "\x1bP$q q\x1b\\";

// The program's side of the conversation: the decoder told of the questions,
// and the answers taken in as they are decoded.
struct Conversation {
  InputDecoder decoder;
  Palette colours;
  TerminalQuestions questions{decoder, colours};

  // `bytes` arrive at `at_ms`; returns what the answers had written back.
  std::string arrive(std::string_view bytes, std::uint64_t at_ms) {
    std::vector<InputEvent> events;
    decoder.feed(bytes, at_ms, events);
    decoder.tick(at_ms, events);
    std::string back;
    for (const InputEvent& e : events) back += questions.take(e, at_ms);
    return back;
  }
};

TerminalQuestions::Terminal xterm() {
  return {};
}

TEST(TerminalQuestionsTest, WhatIsAskedDependsOnTheTerminal) {
  TerminalQuestions::Terminal true_colour = xterm();
  true_colour.true_colour = true;
  TerminalQuestions::Terminal no_keyboard = xterm();
  no_keyboard.keyboard = false;
  TerminalQuestions::Terminal no_view = xterm();
  no_view.view = false;
  TerminalQuestions::Terminal console = xterm();
  console.syntax = PaletteSyntax::kLinuxConsole;
  console.keyboard = false;
  TerminalQuestions::Terminal console_true_colour = console;
  console_true_colour.true_colour = true;
  TerminalQuestions::Terminal no_table = xterm();
  no_table.syntax = PaletteSyntax::kNone;

  TerminalDecisions console_set;
  console_set.palette = PaletteSyntax::kLinuxConsole;
  console_set.restore = "\x1b]R";
  const std::string style_then_attributes = std::string(kCursorStyleQuery) + "\x1b[c";
  const struct {
    const char* name;
    TerminalQuestions::Terminal terminal;
    std::string asked;
    TerminalDecisions decided;
  } cases[] = {
      {"16 colours: the style, then the table",
       xterm(),
       std::string(kCursorStyleQuery) + palette_query(),
       {}},
      {"24-bit colours: the style alone", true_colour, style_then_attributes, {}},
      {"no table to set: the style alone", no_table, style_then_attributes, {}},
      {"no keyboard: the answers would come in nowhere", no_keyboard, "", {}},
      {"no display", no_view, "", {}},
      {"the Linux console: nothing asked, its table set", console, "", console_set},
      {"the Linux console in 24-bit colours", console_true_colour, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Conversation talk;
    EXPECT_EQ(talk.questions.ask(c.terminal, 0), c.asked);
    EXPECT_EQ(talk.questions.decisions(), c.decided);
    EXPECT_EQ(talk.questions.ask(c.terminal, 1), "") << "asked once only";
  }
}

// An xterm's answers: its cursor style, entries 0-14 (not 15), then its
// device attributes.
std::string xterm_answers() {
  std::string answers = "\x1bP1$r2 q\x1b\\";
  for (int i = 0; i < 15; ++i)
    answers += "\x1b]4;" + std::to_string(i) + ";rgb:1111/2222/3333\x1b\\";
  return answers + "\x1b[?64;1;2;6;22c";
}

ReportedColours xterm_reported() {
  ReportedColours reported{};
  for (std::size_t i = 0; i < 15; ++i) reported[i] = "rgb:1111/2222/3333";
  return reported;
}

// The answers come cut in the middle of one, the rest 40 ms later. Then the two entries asked back
// show the table as set (it is used) or as it was (it is put back at once, and not used). The
// reported cursor style is put back after the table on the way out.
TEST(TerminalQuestionsTest, TheTableIsSetCheckedAndThenUsedOrPutBack) {
  for (const bool took : {true, false}) {
    SCOPED_TRACE(took ? "the table took" : "the table did not take");
    Conversation talk;
    talk.questions.ask(xterm(), 0);
    const std::string answers = xterm_answers();
    const std::size_t cut = answers.find("\x1b]4;7;") + 4;
    EXPECT_EQ(talk.arrive(answers.substr(0, cut), 5), "");
    const std::string trial = talk.arrive(answers.substr(cut), 45);

    const ReportedColours reported = xterm_reported();
    const TerminalColours set = terminal_colours_of(talk.colours);
    EXPECT_EQ(trial,
              palette_setting(PaletteSyntax::kXterm, set, {}, false) + palette_check_query());
    const std::string table_restore = palette_restore(PaletteSyntax::kXterm, reported);
    TerminalDecisions checking;
    checking.shown = shown_colours(reported);
    checking.cursor_styles = true;
    checking.restore = table_restore + "\x1b[2 q";
    EXPECT_EQ(talk.questions.decisions(), checking) << "the restore is ready before the setting";

    // Entries 6 and 14 as the VGA table set them (cyan, light cyan), or as before.
    const char* read_back =
        took ? "\x1b]4;6;rgb:0000/aaaa/aaaa\x1b\\\x1b]4;14;rgb:5555/ffff/ffff\x1b\\\x1b[?64c"
             : "\x1b]4;6;rgb:1111/2222/3333\x1b\\\x1b]4;14;rgb:1111/2222/3333\x1b\\\x1b[?64c";
    const std::string back = talk.arrive(read_back, 60);
    TerminalDecisions decided = checking;
    if (took) decided.palette = PaletteSyntax::kXterm;
    EXPECT_EQ(talk.questions.decisions(), decided);
    EXPECT_EQ(back, took ? "" : table_restore);
    EXPECT_FALSE(talk.decoder.pending());
  }
}

// The device attributes alone (no entry, no style reported): nothing is set,
// and a style reported after them is no answer to the question asked.
TEST(TerminalQuestionsTest, WithoutAnswersNothingIsDecided) {
  Conversation talk;
  talk.questions.ask(xterm(), 0);
  EXPECT_EQ(talk.arrive("\x1b[?1;2c", 10), "");
  EXPECT_EQ(talk.arrive("\x1bP1$r2 q\x1b\\", 20), "");
  EXPECT_EQ(talk.questions.decisions(), TerminalDecisions{});
}

}  // namespace
}  // namespace zolt
