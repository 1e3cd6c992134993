// The PC clock over the backend's monotonic time, pauses and the speaker.
#include "platform/pc/services.h"

#include <cstdint>

#include "platform/pc/devices.h"

namespace zolt {

namespace {

constexpr std::uint64_t kTimerHz = 1'193'182;  // PC timer input clock
constexpr std::uint64_t kTimerDivisor = 65'536;
// A tick lasts kTickScale / kTimerHz microseconds.
constexpr std::uint64_t kTickScale = kTimerDivisor * kUsPerSecond;
constexpr long kUnitsPerTick = 5;

// Whole ticks in `us` microseconds, exact and without overflow.
std::uint64_t ticks_in(std::uint64_t us) {
  return (us / kTickScale) * kTimerHz + (us % kTickScale) * kTimerHz / kTickScale;
}

// The first microsecond at which `tick` whole ticks have passed.
std::uint64_t start_of_tick(std::uint64_t tick) {
  const std::uint64_t whole = tick / kTimerHz;
  const std::uint64_t rest = tick % kTimerHz;
  return whole * kTickScale + (rest * kTickScale + kTimerHz - 1) / kTimerHz;
}

std::uint64_t elapsed_us(Devices& d) {
  const std::uint64_t origin = d.clock_origin_us();
  const std::uint64_t now = d.now_us();
  return now > origin ? now - origin : 0;
}

}  // namespace

long tick_clock() {
  return kUnitsPerTick * static_cast<long>(ticks_in(elapsed_us(devices())));
}

std::uint64_t us_to_next_tick() {
  Devices& d = devices();
  const std::uint64_t elapsed = elapsed_us(d);
  return start_of_tick(ticks_in(elapsed) + 1) - elapsed;
}

void delay(unsigned ms) {
  devices().sleep_us(std::uint64_t{ms} * kUsPerMs);
}

void sound(unsigned hz) {
  if (hz > 0) devices().bell();
}

}  // namespace zolt
