#include "engine/crew.h"

#include <algorithm>
#include <exception>

#include "platform/files/commit_signals.h"
#include "platform/files/machine.h"

namespace zolt {

int thread_count(int asked, int most) {
  const int cpus = usable_cpus();
  const int wanted = asked > 0 ? asked : cpus;
  return std::max(1, std::min({wanted, most, cpus}));
}

int Crew::start_threads(int count, Call call, void* context) {
  call_ = call;
  context_ = context;
  const OutsideSignalsHeld held;  // inherited by every thread started here
  try {
    threads_.reserve(static_cast<std::size_t>(std::max(count, 0)));
  } catch (const std::exception&) {
    return count_;  // no room to hold the threads: none started
  }
  while (count_ < count) {
    try {
      threads_.emplace_back([this, i = count_] { run(i); });
    } catch (const std::exception&) {
      break;  // fewer threads: those started share the work
    }
    ++count_;
  }
  return count_;
}

void Crew::run(int i) {
  try {
    call_(context_, i);
  } catch (const std::exception&) {
    failed_.store(true);
  }
}

void Crew::join() {
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

}  // namespace zolt
