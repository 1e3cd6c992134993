// The questions the program asks the terminal about itself, and what its
// answers decide.
//
// Asked once, when the terminal is taken, in one write: its cursor style
// (DECRQSS) and, unless it draws 24-bit colours, the 16 entries of its colour
// table (OSC 4), then its device attributes, which every terminal answers
// after every answer asked for before. Where it reported an entry, its table
// is set to the program's colours and two entries are asked back (again
// closed by the device attributes): the table is used if they show what was
// set; otherwise it is put back at once, and the nearest colours are drawn,
// kept legible on the entries it reported. Where it reported its cursor
// style, the cursor types are drawn as a block and an underline and the style
// is put back on every way out. The Linux console is asked nothing: it knows
// none of the questions and would show them; its table is set at once.
//
// Pure: answers and times in, bytes and decisions out. The input decoder is
// told of each question as it is asked, so that it holds the answers apart
// from the keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/model/palette.h"
#include "platform/terminal/terminal_palette.h"

namespace zolt {

class InputDecoder;
struct InputEvent;

// What the answers have decided, for the view and for the way out.
struct TerminalDecisions {
  // The terminal's table the cells are drawn through; kNone: the nearest
  // colours of the colour depth.
  PaletteSyntax palette = PaletteSyntax::kNone;
  // What the terminal's 16 entries show, as it reported them (xterm's own
  // where it reported none); none until an entry is reported.
  std::optional<TerminalColours> shown;
  // The cursor types are drawn as styles: the terminal reported its own.
  bool cursor_styles = false;
  // The bytes that put back what was changed, on every way out: the table's,
  // then the cursor style's.
  std::string restore;
  bool operator==(const TerminalDecisions&) const = default;
};

class TerminalQuestions {
 public:
  // The terminal as known before it is asked anything.
  struct Terminal {
    bool view = true;                              // the display is a terminal
    bool keyboard = true;                          // the answers would come in on the input
    PaletteSyntax syntax = PaletteSyntax::kXterm;  // palette_syntax_to_try
    bool true_colour = false;                      // it draws 24-bit colours
  };

  // `decoder` is told of the questions; `colours` is the program's colour
  // table, which the terminal's is set to. Both outlive this object.
  TerminalQuestions(InputDecoder& decoder, const Palette& colours);

  // The questions for `terminal`, written at `now_ms`; empty when none are
  // asked. Once only.
  std::string ask(const Terminal& terminal, std::uint64_t now_ms);

  // One event of the input at `now_ms`: an answer is taken in (a key or a
  // mouse report is none, and changes nothing). Returns the bytes to write
  // at once: the table set and two entries asked back, or the table put
  // back. decisions() may have changed; its restore is to be in place before
  // those bytes are written, so that a signal puts the table back.
  std::string take(const InputEvent& event, std::uint64_t now_ms);

  const TerminalDecisions& decisions() const { return decisions_; }

 private:
  enum class PaletteProbe { kNone, kAsking, kChecking };

  void take_colour(int index, const std::string& value);
  void take_cursor_style(bool valid, const std::string& text);
  // The device attributes came: every question asked before is answered.
  std::string take_device_attributes(std::uint64_t now_ms);
  // The entries came: where one was reported, the table is set and checked.
  std::string end_palette_probe(std::uint64_t now_ms);
  // The entries asked back came: the table is used or put back.
  std::string end_palette_check();
  void update_restore();

  InputDecoder& decoder_;
  const Palette& colours_;
  bool asked_ = false;
  bool cursor_asked_ = false;
  PaletteProbe palette_probe_ = PaletteProbe::kNone;
  ReportedColours reported_{};
  // The entries set to see whether the table takes them, and what came back.
  TerminalColours trial_{};
  ReportedColours read_back_{};
  std::string palette_restore_;
  std::string cursor_restore_;
  TerminalDecisions decisions_;
};

}  // namespace zolt
