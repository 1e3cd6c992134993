// The threads of one piece of work, started in one way: the state each
// thread works with is had before it starts; a thread that cannot start is
// one thread fewer; every thread holds back the signals from outside, so the
// calling thread alone serves them; the threads are joined in the order they
// were started.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace zolt {

// The threads for work that `most` threads at most can share (its parts,
// its stripe groups): `asked` when above 0, else one for each processor the
// process may run on; never above `most` or the processors allowed, never
// below 1. Each thread holds buffers of its own, had before it starts, so
// memory that runs out means fewer.
int thread_count(int asked, int most);

// Up to `count` states made by make() (an optional), stopping at the first
// that cannot be had: the states of the threads to start, had before any
// starts. Empty when not even one can be had, or the list itself cannot.
template <class State, class Make>
std::vector<State> states_had(int count, Make make) {
  std::vector<State> states;
  try {
    states.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  } catch (const std::exception&) {
    return states;
  }
  for (int i = 0; i < count; ++i) {
    std::optional<State> state = make();
    if (!state) break;
    states.push_back(std::move(*state));
  }
  return states;
}

class Crew {
 public:
  Crew() = default;
  // Joins whatever still runs.
  ~Crew() { join(); }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  // Starts threads 0 to count - 1, thread i running work(i), until one
  // cannot start (memory, the process's thread limit);
  // gives how many run. `work` outlives the join. Work that throws ends its
  // own thread only: failed() then tells.
  template <class Work>
  int start(int count, Work& work) {
    return start_threads(
        count, [](void* context, int i) { (*static_cast<Work*>(context))(i); }, &work);
  }
  template <class Work>
  int start(int count, Work&& work) = delete;  // a temporary would end before its threads

  int count() const { return count_; }
  // A thread's work threw (memory ran out in it): what it had to do is not done.
  bool failed() const { return failed_.load(); }
  // Joins the threads, in the order started; again, nothing.
  void join();

 private:
  using Call = void (*)(void* context, int i);
  int start_threads(int count, Call call, void* context);
  void run(int i);

  std::vector<std::thread> threads_;
  int count_ = 0;
  Call call_ = nullptr;
  void* context_ = nullptr;
  std::atomic<bool> failed_{false};
};

// Runs task(t, state) for every t from 0 to tasks - 1 on one thread for each
// of `states` (at least one), the threads taking the tasks in turn; with one
// state, or when no thread can start, on the calling thread with the first.
// False when a task threw (memory ran out in it): the tasks after it on its
// thread are not run.
template <class State, class Task>
bool share_tasks(std::vector<State>& states, std::uint32_t tasks, Task task) {
  std::atomic<std::uint32_t> next{0};
  auto take = [&](int thread) {
    State& state = states[static_cast<std::size_t>(thread)];
    for (std::uint32_t t = next++; t < tasks; t = next++) task(t, state);
  };
  if (states.size() > 1) {
    Crew crew;
    if (crew.start(static_cast<int>(states.size()), take) > 0) {
      crew.join();
      return !crew.failed();
    }
  }
  try {
    take(0);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace zolt
