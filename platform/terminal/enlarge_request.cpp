// The request for a larger window, wrapped to the display.
#include "platform/terminal/enlarge_request.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace zolt {

namespace {

// The request for a larger window, the first that fits the window wrapped at
// its spaces; the short one fits any window of at least 20 x 3.
constexpr std::array<std::string_view, 2> kTooSmallTexts = {
    "ZOLT needs a window of at least 80 x 25 characters: please enlarge this one.",
    "ZOLT needs 80 x 25: please enlarge this window.",
};

// `text` in lines of at most `width` characters, broken at spaces; a word
// longer than a line is cut.
std::vector<std::string_view> wrapped(std::string_view text, std::size_t width) {
  std::vector<std::string_view> lines;
  if (width == 0) return lines;
  while (!text.empty()) {
    std::size_t take = std::min(width, text.size());
    if (take < text.size() && text[take] != ' ') {
      const std::size_t space = text.rfind(' ', take);
      if (space != std::string_view::npos && space > 0) take = space;
    }
    lines.push_back(text.substr(0, take));
    text.remove_prefix(take);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  return lines;
}

}  // namespace

std::vector<std::string_view> enlarge_request_lines(DisplaySize size) {
  const auto width = static_cast<std::size_t>(std::max(size.columns, 0));
  const auto rows = static_cast<std::size_t>(std::max(size.rows, 0));
  std::vector<std::string_view> lines;
  for (std::string_view text : kTooSmallTexts) {
    lines = wrapped(text, width);
    if (lines.size() <= rows) return lines;
  }
  lines.resize(rows);
  return lines;
}

}  // namespace zolt
