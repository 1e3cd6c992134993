// The request for a larger window, shown while the display is smaller than
// the 80x25 grid.
#pragma once

#include <string_view>
#include <vector>

#include "platform/terminal/backend.h"

namespace zolt {

// The request's lines for a display of `size`, wrapped at spaces to its
// width: the long text when its lines fit, else a short one that fits any
// display of at least 20 x 3 (cut to the rows there are below that).
std::vector<std::string_view> enlarge_request_lines(DisplaySize size);

}  // namespace zolt
