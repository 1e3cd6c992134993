// Clock, pauses and the speaker.
#pragma once

#include <cstdint>

namespace zolt {

// The PC's tick clock: units of 1/91 s since the first call, advancing by 5
// at each PC timer tick (1 193 182 / 65 536 ticks a second):
// 5 x floor(seconds x 18.2065).
long tick_clock();

// Microseconds from now to the next tick of that clock (at least 1).
std::uint64_t us_to_next_tick();

// Sleeps `ms` milliseconds. Reads no input.
void delay(unsigned ms);

// hz > 0 rings the terminal bell once; 0 does nothing.
void sound(unsigned hz);

}  // namespace zolt
