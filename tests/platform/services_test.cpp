// The PC clock over virtual time, delay and the speaker.
#include "platform/pc/services.h"

#include <gtest/gtest.h>

#include <set>

#include "support/test_devices.h"

namespace zolt {
namespace {

// Runs the tick clock, delay and bell on virtual time, which the tests move by sleeping, so
// results can be compared exactly. The first tick_clock() call sets the zero point, so each clock
// test makes it before the sleeps it measures. Expected values add 5 per 65,536 periods of
// 1,193,182 Hz, about 54.9 ms.
class ServicesTest : public testing::DevicesFixture {};

TEST_F(ServicesTest, ClockCountsFromItsFirstCallInStepsOfFive) {
  backend().sleep_us(3'000'000);  // time before the first call does not count
  EXPECT_EQ(tick_clock(), 0);
  devices().sleep_us(1'000'000);
  EXPECT_EQ(tick_clock(), 90);  // 5 x floor(18.2065)
}

TEST_F(ServicesTest, ClockOnlyTakesMultiplesOfFiveAndNeverGoesBack) {
  std::set<long> seen;
  long last = tick_clock();
  for (int step = 0; step < 400; ++step) {
    devices().sleep_us(7'000);
    const long now = tick_clock();
    ASSERT_EQ(now % 5, 0) << "at step " << step;
    ASSERT_GE(now, last);
    // A 7 ms step is shorter than a tick, so no multiple of five can be skipped.
    ASSERT_LE(now - last, 5);
    seen.insert(now);
    last = now;
  }
  // 2.8 s holds 50.98 ticks, cut to 50: last is 250, with 51 distinct values counting 0.
  EXPECT_EQ(last, 5 * (400LL * 7'000 * 1'193'182 / 65'536'000'000LL));
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(last / 5 + 1));
}

TEST_F(ServicesTest, ClockStaysExactOverLongRuns) {
  tick_clock();
  const long long ten_days_s = 10LL * 24 * 3600;
  devices().sleep_us(static_cast<std::uint64_t>(ten_days_s) * 1'000'000);
  // A tick rounded to 54,925 us would run about 115 ticks ahead by here.
  EXPECT_EQ(tick_clock(), 5 * (ten_days_s * 1'193'182 / 65'536));
}

TEST_F(ServicesTest, NextTickIsWhereTheClockSteps) {
  tick_clock();
  devices().sleep_us(30'000);
  const std::uint64_t to_tick = us_to_next_tick();
  // The first tick falls at 54,925.4 us, so the wait rounds up to 24,926.
  devices().sleep_us(to_tick - 1);
  EXPECT_EQ(tick_clock(), 0);
  devices().sleep_us(1);
  EXPECT_EQ(tick_clock(), 5);
}

TEST_F(ServicesTest, DelaySleepsThatManyMilliseconds) {
  delay(20);
  EXPECT_EQ(backend().now(), 20'000U);
  EXPECT_EQ(backend().slept_us(), 20'000U);
}

TEST_F(ServicesTest, SoundRingsTheBellOnceAndZeroIsSilent) {
  backend().clear_display_output();
  sound(0);
  EXPECT_EQ(backend().display_output(), "");
  sound(440);
  EXPECT_EQ(backend().display_output(), "\a");
}

}  // namespace
}  // namespace zolt
