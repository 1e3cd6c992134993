// Names the DOS way, in one place: case folded for ASCII letters only (a
// CP437 letter such as é keeps its case, as DOS's own comparison did), and a
// path cut into its folder and its own name.
#pragma once

#include <string>
#include <string_view>

namespace zolt {

constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// `name` with every ASCII capital made small.
std::string folded(std::string_view name);

// The same name but for the case of ASCII letters.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// A path cut at its last '/': the folder up to and including it (empty for
// the current folder) and the name after it. Both view `path`, which must
// outlive them.
struct PathParts {
  std::string_view folder;
  std::string_view leaf;
};
PathParts split_path(std::string_view path);

}  // namespace zolt
