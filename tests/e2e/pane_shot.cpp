// Reading `capture-pane -p -e -N` back into cells: the text with the SGR
// sequences that tmux puts before every change of colour.
#include <cstdio>
#include <sstream>

#include "e2e/e2e_support.h"

namespace zolt::e2e {
namespace {

constexpr int kColumns = kPaneColumns;
constexpr int kRows = kPaneRows;

struct Pen {
  std::optional<Rgb> fg;
  std::optional<Rgb> bg;
};

std::vector<int> sgr_params(const std::string& body) {
  std::vector<int> params;
  std::string item;
  std::istringstream in(body);
  while (std::getline(in, item, ';')) params.push_back(item.empty() ? 0 : std::stoi(item));
  if (params.empty()) params.push_back(0);
  return params;
}

// Applies one SGR parameter list. Only 24-bit colours are kept; indexed ones
// clear the colour (the program under test asks for 24-bit).
void apply_sgr(const std::vector<int>& p, Pen& pen) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int v = p[i];
    const bool extended = v == 38 || v == 48;
    auto& target = v == 38 || (v >= 30 && v <= 39) || (v >= 90 && v <= 97) ? pen.fg : pen.bg;
    if (v == 0) {
      pen = Pen{};
    } else if (extended && i + 4 < p.size() && p[i + 1] == 2) {
      target = Rgb{p[i + 2], p[i + 3], p[i + 4]};
      i += 4;
    } else if (extended && i + 2 < p.size() && p[i + 1] == 5) {
      target.reset();
      i += 2;
    } else if ((v >= 30 && v <= 39) || (v >= 40 && v <= 49) || (v >= 90 && v <= 107)) {
      target.reset();
    }
  }
}

// Length of the UTF-8 sequence that starts with `b`.
std::size_t utf8_length(unsigned char b) {
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

std::vector<PaneCell> parse_line(const std::string& line, Pen& pen) {
  std::vector<PaneCell> cells;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      const std::size_t end =
          line.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZ`abcdefghijklmnopqrstuvwxyz{|}~", i + 2);
      if (end == std::string::npos) break;
      if (line[end] == 'm') apply_sgr(sgr_params(line.substr(i + 2, end - i - 2)), pen);
      i = end + 1;
      continue;
    }
    if (line[i] == '\x1b') {  // another escape (a charset choice): skip its final byte
      i += 2;
      continue;
    }
    const std::size_t n = utf8_length(static_cast<unsigned char>(line[i]));
    cells.push_back(PaneCell{line.substr(i, n), pen.fg, pen.bg});
    i += n;
  }
  return cells;
}

}  // namespace

PaneShot PaneShot::parse(const std::string& captured) {
  PaneShot shot;
  std::istringstream in(captured);
  std::string line;
  Pen pen;
  while (static_cast<int>(shot.rows_.size()) < kRows && std::getline(in, line)) {
    shot.rows_.push_back(parse_line(line, pen));
  }
  shot.rows_.resize(kRows);
  for (auto& row : shot.rows_) row.resize(kColumns);
  return shot;
}

const PaneCell& PaneShot::cell(int column, int row) const {
  return rows_.at(static_cast<std::size_t>(row - 1)).at(static_cast<std::size_t>(column - 1));
}

std::string PaneShot::text(int row, int from, int to) const {
  std::string out;
  for (int c = from; c <= to; ++c) out += cell(c, row).glyph;
  return out;
}

bool PaneShot::row_contains(int row, const std::string& needle) const {
  return text(row).find(needle) != std::string::npos;
}

std::string PaneShot::dump() const {
  std::string out;
  for (int r = 1; r <= kRows; ++r) {
    char label[8];
    std::snprintf(label, sizeof label, "%2d|", r);
    out += label + text(r) + "|\n";
  }
  return out;
}

}  // namespace zolt::e2e
