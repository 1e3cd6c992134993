/*
 * Folds and compares names byte by byte, without regard to locale, and cuts paths as views without
 * copying.
 */
#include "platform/files/names.h"

namespace zolt {

std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

PathParts split_path(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // With no slash the whole path is the leaf; "a/b" gives "a/" and "b".
  if (slash == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

}  // namespace zolt
