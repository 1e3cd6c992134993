// The desk screen and the small drawing operations every screen shares.
#pragma once

#include "ui/command_line.h"
#include "ui/texts.h"

namespace zolt {

// Draws the desk screen (with its `/nocfg` label when `line` asks for it)
// and returns at once.
void desk(const CommandLine& line);

void put_ver();              // " Ver:1.711" at row 25, columns 70-79; hides the cursor
void ok();                   // the >Ok< button at row 24, columns 77-80
void cgotoxy(int x, int y);  // console cursor to column x, row y (from 1)

// Drawing helpers of the screens, all in the current colours at the cursor
// unless they say otherwise.
void draw_run(const texts::Run& run);
template <typename Runs>
void draw_runs(const Runs& runs) {
  for (const texts::Run& run : runs) draw_run(run);
}
void set_colours(int colour, int background);            // textcolor, then textbackground
void draw_piece(const texts::Piece& piece, bool nocfg);  // skips nocfg_only text unless nocfg
// `runs` runs of 83 light shades from (1, row) in (colour, background).
void shade_fill(int row, int runs, int colour, int background);

}  // namespace zolt
