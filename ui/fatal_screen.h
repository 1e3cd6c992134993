// The end of a run whose operation failed.
#pragma once

#include "engine/outcome.h"

namespace zolt {

// Shows the failure's lines (from the top left of a clean text mode in light
// grey on black, or on standard error for the plain view) and ends the run
// with status 255. Never returns.
[[noreturn]] void stop_with(const Failure& failure);

}  // namespace zolt
