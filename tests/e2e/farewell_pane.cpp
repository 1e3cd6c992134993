/*
 * Builds the full 80x25 screen expected at the end from a short table of text rows, then compares
 * a captured pane with it cell by cell. Glyph, foreground and background must all match, colours
 * within the default tolerance of near(), and each mismatch adds one line to the returned string.
 */
#include "e2e/farewell_pane.h"

#include <array>
#include <sstream>
#include <string_view>

namespace zolt::e2e {

namespace {

// The farewell's rows that hold text, as UTF-8, and how far from column 1
// the notice's yellow on red runs on each (0: none).
struct FarewellRow {
  int row;
  std::string_view text;
  // Counted in cells, not bytes: 21 on row 6 makes columns 1 to 21 yellow on red and 22 to 80
  // light grey on black.
  int notice_columns;
};

constexpr std::array<FarewellRow, 4> kFarewellRows = {{
    {6, "Alors, Ecrivez Moi A:", 21},
    {8, "NoZe (Gaël Trémeur) 17, Allée Des Brumes - 29999 Ploukerzel-Sur-Mer - FRANCE ", 77},
    {13, "Bye Et Merci D'Avoir Essayé ZOLT De NoZe, 1997, Pour Zolt Softworks !!!", 0},
    {25, "                                                                      Ver:1.711 ", 0},
}};

// The glyphs of a UTF-8 text, one per cell, padded with blanks to the width.
std::array<std::string, kPaneColumns> cells_of(std::string_view text) {
  std::array<std::string, kPaneColumns> cells;
  cells.fill(" ");
  std::size_t at = 0;
  for (auto& cell : cells) {
    if (at >= text.size()) break;
    std::size_t length = 1;
    // Continuation bytes (10xxxxxx) stay with their lead byte, so "ë" (C3 AB) fills one cell and
    // moves `at` by 2.
    while (at + length < text.size() &&
           (static_cast<unsigned char>(text[at + length]) & 0xC0U) == 0x80U) {
      ++length;
    }
    cell = std::string(text.substr(at, length));
    at += length;
  }
  return cells;
}

}  // namespace

std::string farewell_faults(const PaneShot& shot) {
  std::ostringstream faults;
  for (int row = 1; row <= kPaneRows; ++row) {
    // A row missing from the table keeps these defaults and must be blank, so stray output there
    // is reported too.
    std::string_view text;
    int notice_columns = 0;
    for (const FarewellRow& r : kFarewellRows) {
      if (r.row == row) {
        text = r.text;
        notice_columns = r.notice_columns;
      }
    }
    const auto glyphs = cells_of(text);
    for (int column = 1; column <= kPaneColumns; ++column) {
      const PaneCell& cell = shot.cell(column, row);
      const bool notice = column <= notice_columns;
      const Rgb fg = notice ? kYellow : kLightGrey;
      const Rgb bg = notice ? kRed : kBlack;
      const std::string& glyph = glyphs[static_cast<std::size_t>(column - 1)];
      if (cell.glyph != glyph || !near(cell.fg, fg) || !near(cell.bg, bg)) {
        faults << "row " << row << " column " << column << ": '" << cell.glyph << "' for '" << glyph
               << "'" << (near(cell.fg, fg) && near(cell.bg, bg) ? "" : ", colours") << "\n";
      }
    }
  }
  return faults.str();
}

}  // namespace zolt::e2e
