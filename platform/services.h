// Clock, pauses and the speaker.
#pragma once

namespace zolt {

// Units of 1/91 s since the first call, advancing by 5 at each PC timer tick
// (1 193 182 / 65 536 ticks a second): 5 x floor(seconds x 18.2065).
long clock();

// Sleeps `ms` milliseconds. Reads no input.
void delay(unsigned ms);

// hz > 0 rings the terminal bell once; 0 does nothing.
void sound(unsigned hz);

}  // namespace zolt
