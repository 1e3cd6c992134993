// The farewell as a pane must show it once the program has ended: every
// cell's character and colours.
#pragma once

#include <string>

#include "e2e/e2e_support.h"

namespace zolt::e2e {

// Each cell of `shot` that differs from the farewell, one line per cell;
// empty when the farewell is whole.
std::string farewell_faults(const PaneShot& shot);

}  // namespace zolt::e2e
