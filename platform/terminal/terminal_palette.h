// The terminal's own colour table: how to find out that it can be set, and
// the bytes that set it and put it back. Pure: environment in, bytes out.
//
// Where the table can be set, the view draws every cell in the 16 indexed
// colours and makes those 16 entries show the levels of the program's colour
// table, as the VGA showed text through its table: a fade is then a change of
// 16 entries, not a redraw of every cell.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal/backend.h"

namespace zolt {

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
  bool operator==(const Rgb&) const = default;
};

inline constexpr int kTerminalColours = 16;
// The 16 indexed colours, in the terminal's order (SGR 30-37, then 90-97).
using TerminalColours = std::array<Rgb, kTerminalColours>;
// The entries the terminal reported, in the form it wrote them; empty for an
// entry it did not report.
using ReportedColours = std::array<std::string, kTerminalColours>;

enum class PaletteSyntax {
  kNone,          // the table is not set: nearest colours
  kXterm,         // OSC 4 ; n ; rgb:rr/gg/bb ST an entry, put back entry by entry
  kLinuxConsole,  // ESC ] P n rrggbb, put back with ESC ] R
};

// How the table may be set, judged from the environment alone: the Linux
// console when TERM is "linux" and no multiplexer (tmux, screen) sits in
// between, since its sequence has no terminator and would swallow the output
// after it anywhere else; otherwise xterm's form, but only for a terminal
// that answers the palette_query() (kXterm here means: ask).
PaletteSyntax palette_syntax_to_try(const Backend& env);

// Asks for the 16 entries, then for the device attributes: the terminal
// answers those last, so their answer tells that no colour answer is coming.
std::string palette_query();

// The entries asked back once the table is set, to see that it took: two
// that every usual table shows far from the VGA's cyan and light cyan.
inline constexpr std::array<int, 2> kCheckedEntries = {6, 14};
// Asks for the checked entries, then for the device attributes.
std::string palette_check_query();
// The checked entries read back as they were set (`read_back` holds the
// answers by entry, empty where none came).
bool palette_took(const TerminalColours& set, const ReportedColours& read_back);

// A reported entry ("rgb:" and 1 to 4 hex digits a channel) as 0-255 levels.
std::optional<Rgb> parse_reported_colour(std::string_view value);

// xterm's own table of the 16 colours, as it is where nobody changed it.
extern const TerminalColours kXtermDefaultColours;
// What the 16 entries show: each reported entry, else xterm's own.
TerminalColours shown_colours(const ReportedColours& reported);

// The terminal's index (0-15) that shows text colour 0-15: the same hue in
// the terminal's order (blue and red trade places).
int terminal_index_of_text_colour(int colour);

// Sets the entries of `wanted` that differ from `shown` (all when `known` is
// false), one sequence an entry, in one string.
std::string palette_setting(PaletteSyntax syntax, const TerminalColours& wanted,
                            const TerminalColours& shown, bool known);

// Puts the table back as it was found: each reported entry set again as it
// was reported, the others reset (OSC 104), one sequence an entry; the Linux
// console's reset.
std::string palette_restore(PaletteSyntax syntax, const ReportedColours& reported);

}  // namespace zolt
