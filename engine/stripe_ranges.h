// The rebuild of a set whose one stripe fills the threads' budget (some 200
// parts or more): one stripe at a time, held once, its byte ranges shared
// among the threads.
#pragma once

#include "engine/recovery_pass.h"

namespace zolt {

// rebuild_set's work for `job` when `share` cuts each stripe into byte
// ranges (share.slices > 1): the threads read and check their ranges of
// every part, one thread judges the stripe from the ranges' CRCs, the
// threads rebuild their ranges of the lost blocks, and one thread checks the
// rebuilt blocks and gives the wanted rows; then the next stripe. The same
// count and the same bytes given as rebuild_set gives on whole stripes.
RebuildResult rebuild_by_ranges(const RebuildJob& job, const StripeShare& share);

}  // namespace zolt
