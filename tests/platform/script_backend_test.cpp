// The scripted backend: arrivals, virtual time, captured output.
#include "platform/terminal/script_backend.h"

#include <gtest/gtest.h>

#include <string>

namespace zolt {
namespace {

struct Read {
  std::uint64_t timeout_us;
  ReadResult result;
  std::string bytes;
  std::uint64_t now_after;
};

TEST(ScriptBackendTest, ReadsReturnArrivalsAndMoveTheClock) {
  ScriptBackend b;
  b.input_at(0, "a");
  b.input_at(100, "b");
  b.input_at(100, "c");
  b.input_at(5'000, "d");
  b.input_at(4'000, "e");  // scripted later: keeps its order, arrives with d
  const Read reads[] = {
      {0, ReadResult::kData, "a", 0},       // at or before now: at once
      {0, ReadResult::kTimeout, "", 0},     // nothing yet, no wait
      {50, ReadResult::kTimeout, "", 50},   // next arrival beyond the timeout
      {100, ReadResult::kData, "bc", 100},  // within it: the clock moves to it
      {10'000, ReadResult::kData, "de", 5'000}, {10'000, ReadResult::kEnd, "", 5'000},  // exhausted
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(::testing::Message() << "read at " << b.now() << " for " << r.timeout_us);
    std::string out;
    EXPECT_EQ(b.read_input(out, r.timeout_us), r.result);
    EXPECT_EQ(out, r.bytes);
    EXPECT_EQ(b.now(), r.now_after);
  }
}

TEST(ScriptBackendTest, OpenEndedInputTimesOutAndTheClockStillMoves) {
  ScriptBackend::Options options;
  options.end_when_exhausted = false;
  ScriptBackend b(options);
  std::string out;
  EXPECT_EQ(b.read_input(out, 7), ReadResult::kTimeout);
  EXPECT_EQ(b.now(), 7U);
  b.input("x", 10);  // after now
  b.input("y", 10);  // after the last arrival
  EXPECT_EQ(b.read_input(out, 10), ReadResult::kData);
  EXPECT_EQ(out, "x");
  EXPECT_EQ(b.read_input(out, 1'000), ReadResult::kData);
  EXPECT_EQ(out, "xy");
  EXPECT_EQ(b.now(), 27U);
  b.input_at(30, "late");
  b.sleep_us(100);
  b.input("z", 5);  // the last arrival is past: relative to now
  EXPECT_EQ(b.read_input(out, 0), ReadResult::kData);
  EXPECT_EQ(out, "xylate");
  EXPECT_EQ(b.read_input(out, 5), ReadResult::kData);
  EXPECT_EQ(b.now(), 132U);
}

TEST(ScriptBackendTest, SleepOutputResizeAndEnvironment) {
  ScriptBackend b;
  b.sleep_us(1'500);
  EXPECT_EQ(b.now_us(), 1'500U);
  EXPECT_EQ(b.slept_us(), 1'500U);
  b.write_display("ab");
  b.write_display("c");
  EXPECT_EQ(b.display_output(), "abc");
  EXPECT_EQ(b.display_writes(), 2);
  b.write_stdout("out");
  EXPECT_EQ(b.stdout_output(), "out");
  EXPECT_FALSE(b.take_redraw_request());
  b.resize(DisplaySize{80, 24});
  EXPECT_EQ(b.display_size().rows, 24);
  EXPECT_TRUE(b.take_redraw_request());
  EXPECT_FALSE(b.take_redraw_request());
  EXPECT_EQ(b.environment("COLORTERM"), "truecolor");
  EXPECT_EQ(b.environment("TERM"), "");
}

}  // namespace
}  // namespace zolt
