// The crew: how many threads, the states had before they start, the
// signals held in them, every task run once, and work that throws.
#include "engine/crew.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/files/machine.h"

namespace zolt {
namespace {

TEST(Crew, ThreadCountKeepsWithinTheWorkAndTheProcessors) {
  const int cpus = usable_cpus();
  struct Case {
    int asked;
    int most;
    int expected;
  };
  const Case cases[] = {
      {1, 10, 1},              // asked: taken, within the work's bound
      {5, 2, 2},               // never more than the work can share
      {cpus + 5, 1000, cpus},  // never more than the processors allowed
      {0, 1000, cpus},         // chosen: one a processor allowed, no cap
      {0, 1, 1},
      {0, 0, 1},  // never fewer than one
      {-4, 3, std::min({cpus, 3})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thread_count(c.asked, c.most), c.expected) << c.asked << " of " << c.most;
  }
}

TEST(Crew, StatesAreHadUntilTheFirstThatCannotBe) {
  int made = 0;
  const std::vector<int> states = states_had<int>(6, [&made]() -> std::optional<int> {
    if (made == 3) return std::nullopt;
    return made++;
  });
  EXPECT_EQ(states, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(states_had<int>(4, [] { return std::optional<int>(); }).empty());
}

TEST(Crew, EveryThreadRunsOnceWithTheOutsideSignalsHeld) {
  // More threads than processors: the crew starts what its caller asks.
  const int count = usable_cpus() + 3;
  std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
  std::vector<std::atomic<bool>> held(static_cast<std::size_t>(count));
  auto work = [&](int i) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    held[static_cast<std::size_t>(i)] = sigismember(&mask, SIGINT) == 1 &&
                                        sigismember(&mask, SIGTERM) == 1 &&
                                        sigismember(&mask, SIGSEGV) == 0;
    ++runs[static_cast<std::size_t>(i)];
  };
  Crew crew;
  const int started = crew.start(count, work);
  EXPECT_EQ(started, count);
  crew.join();
  crew.join();  // again: nothing
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(runs[static_cast<std::size_t>(i)], 1) << i;
    EXPECT_TRUE(held[static_cast<std::size_t>(i)]) << i;
  }
  EXPECT_FALSE(crew.failed());
  sigset_t own;
  pthread_sigmask(SIG_BLOCK, nullptr, &own);
  EXPECT_EQ(sigismember(&own, SIGINT), 0) << "the calling thread's mask is as before";
}

TEST(Crew, WorkThatThrowsEndsItsOwnThreadOnly) {
  std::atomic<int> done{0};
  auto work = [&done](int i) {
    if (i == 1) throw std::bad_alloc();
    ++done;
  };
  Crew crew;
  ASSERT_EQ(crew.start(4, work), 4);
  crew.join();
  EXPECT_TRUE(crew.failed());
  EXPECT_EQ(done, 3);
}

TEST(Crew, SharedTasksRunOnceEachWhateverTheStates) {
  constexpr std::uint32_t kTasks = 100;
  for (int count : {1, 2, 3, 8, 16}) {
    std::vector<std::vector<std::uint32_t>> states(static_cast<std::size_t>(count));
    std::vector<std::atomic<int>> seen(kTasks);
    const bool ran =
        share_tasks(states, kTasks, [&](std::uint32_t t, std::vector<std::uint32_t>& mine) {
          mine.push_back(t);  // each state is its thread's own
          ++seen[t];
        });
    EXPECT_TRUE(ran);
    std::size_t total = 0;
    for (const auto& mine : states) total += mine.size();
    EXPECT_EQ(total, kTasks) << count;
    for (std::uint32_t t = 0; t < kTasks; ++t) EXPECT_EQ(seen[t], 1) << count << " task " << t;
  }
  std::vector<int> one(1);
  EXPECT_FALSE(share_tasks(one, 5, [](std::uint32_t t, int&) {
    if (t == 2) throw std::bad_alloc();
  })) << "a task that throws on the calling thread";
}

}  // namespace
}  // namespace zolt
