/*
 * Draws the desk and supplies the positioning, colour and shading helpers that the screens share.
 * Colours and cursor are console state: a helper sets them and the next print uses them, so the
 * order of calls decides the result. The desk lays its fill first and puts the button, version and
 * pieces over it.
 */
#include "ui/desk.h"

#include <string>

#include "platform/model/cp437.h"
#include "platform/pc/console.h"
#include "platform/pc/helpers.h"
#include "platform/pc/video.h"

namespace zolt {

namespace {

constexpr int kVersionColour = 7;
constexpr int kVersionBackground = 0;
// The menu tests clicks against columns 77-80 of rows 24 and 25, so a button moved here needs
// kOkSpotX and kOkSpotY moved too.
constexpr int kOkColumn = 77;
constexpr int kOkRow = 24;
constexpr int kOkColour = 10;
constexpr int kOkBackground = 2;
constexpr int kTitleColour = 0;
constexpr int kTitleBackground = 3;
constexpr int kFillColour = 0;
constexpr int kFillBackground = 15;

}  // namespace

void cgotoxy(int x, int y) {
  gotoxy(x, y);
}

void set_colours(int colour, int background) {
  textcolor(colour);
  textbackground(background);
}

void draw_run(const texts::Run& run) {
  for (int i = 0; i < run.times; ++i) cprintf("%s", run.text);
}

void draw_piece(const texts::Piece& piece, bool nocfg) {
  cgotoxy(piece.column, piece.row);
  set_colours(piece.colour, piece.background);
  // The cursor and colours have changed by now even when the text is skipped.
  if (!piece.nocfg_only || nocfg) draw_run(piece.run);
}

void shade_fill(int row, int runs, int colour, int background) {
  cgotoxy(1, row);
  set_colours(colour, background);
  // Named because the Run below keeps only a pointer into it. At 83 cells a run passes the end of
  // a row: 23 runs make 1909 cells, 23 rows and 69 columns.
  const std::string shade_run(texts::kShadeRun, static_cast<char>(cp437_char(U'░')));
  draw_run({shade_run.c_str(), runs});
}

void put_ver() {
  set_colours(kVersionColour, kVersionBackground);
  cgotoxy(texts::kVersionColumn, texts::kBottomRow);
  cprintf(" Ver:%u", texts::kVersionNumber);
  cgotoxy(texts::kVersionPointColumn, texts::kBottomRow);
  cprintf(".");
  cursor_off();
}

void ok() {
  cgotoxy(kOkColumn, kOkRow);
  set_colours(kOkColour, kOkBackground);
  cprintf("%s", texts::kOkButton.c_str());
}

void desk(const CommandLine& line) {
  eff_souris();
  setmode(kTextMode);
  intensevideo();
  vide_buffer();
  cgotoxy(1, 1);
  set_colours(kTitleColour, kTitleBackground);
  draw_runs(texts::kDeskTitle);
  shade_fill(2, texts::kShortFillRuns, kFillColour, kFillBackground);
  ok();
  put_ver();
  for (const texts::Piece& piece : texts::kDeskPieces) draw_piece(piece, line.nocfg);
  aff_souris();
}

}  // namespace zolt
