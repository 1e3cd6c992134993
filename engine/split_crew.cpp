#include "engine/split_crew.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/crew.h"
#include "engine/failures.h"
#include "platform/files/commit_signals.h"
#include "platform/files/removal.h"

namespace zolt {

namespace {

// The coordinating thread looks at the workers' progress at least this
// often, twice for each refresh of a progress line.
constexpr std::chrono::milliseconds kProgressTick{50};
constexpr int kNoPart = std::numeric_limits<int>::max();

bool is_rotating(DeviceKind kind) {
  return kind == DeviceKind::kRotating;
}

// A part handed to a worker, and what became of it.
struct Task {
  PartSlice slice;
  PartFile part;
};
struct TaskEnd {
  int number = 0;
  SliceEnd end = SliceEnd::kWhole;
  bool closed = true;
  SplitSums sums;
  int error = 0;  // the system's error number of the failure, else 0
  Digest digest{};
  bool failed() const { return (end != SliceEnd::kWhole && end != SliceEnd::kStopped) || !closed; }
};

// What the coordinating thread and the workers share. Tasks and their ends
// pass under the lock; the lowest failed part and the bytes done are read
// without it.
struct SplitCrew {
  std::mutex lock;
  std::condition_variable task_ready;  // to the workers: a task, or the end
  std::condition_variable task_ended;  // to the coordinating thread
  std::deque<Task> tasks;
  std::vector<TaskEnd> ended;
  bool closing = false;
  std::atomic<int> lowest_failed{kNoPart};
  std::atomic<std::uint64_t> done{0};

  void fail(int number) {
    int seen = lowest_failed.load(std::memory_order_relaxed);
    while (number < seen && !lowest_failed.compare_exchange_weak(seen, number)) {
    }
  }
};

// A worker's view between blocks: the part above a failed one stops; the
// bytes copied count at once.
class CrewWatch : public SliceWatch {
 public:
  explicit CrewWatch(SplitCrew& crew) : crew_(crew) {}
  bool go_on(int part) override {
    return part < crew_.lowest_failed.load(std::memory_order_relaxed);
  }
  void block_done(std::uint64_t n) override { crew_.done.fetch_add(n, std::memory_order_relaxed); }
  void part_failed(int part) override { crew_.fail(part); }

 private:
  SplitCrew& crew_;
};

// One copying thread: takes a task, copies and closes its part, tells how it
// ended, until the crew closes. Its buffer and the task it holds are its own.
// It allocates nothing: its kit is had before it starts, and the list of
// ends it adds to holds room for every part.
void work(const SplitJob& job, SplitCrew& crew, CopyKit& kit) {
  CrewWatch watch(crew);
  std::unique_lock held(crew.lock);
  for (;;) {
    crew.task_ready.wait(held, [&crew] { return crew.closing || !crew.tasks.empty(); });
    if (crew.tasks.empty()) return;
    Task task = std::move(crew.tasks.front());
    crew.tasks.pop_front();
    held.unlock();
    const SliceCopy copy = copy_slice(job.source, task.part.stream, task.slice, kit, watch);
    const bool closed = task.part.stream.close();
    const int error = copy.error != 0 ? copy.error : task.part.stream.error();
    const TaskEnd end{task.slice.number, copy.end, closed, copy.sums, error, copy.digest};
    if (end.failed()) crew.fail(end.number);
    held.lock();
    crew.ended.push_back(end);
    crew.task_ended.notify_one();
  }
}

// The copying threads, on the crew: one for each kit had whole, in order;
// closed and joined in the order they were started.
class Workers {
 public:
  // The kits of threads that did not start are given back at once; the
  // first stays for this thread should none have started.
  Workers(const SplitJob& job, SplitCrew& crew, std::vector<CopyKit>& kits)
      : crew_(crew), run_{job, crew, kits} {
    int whole = 0;
    while (static_cast<std::size_t>(whole) < kits.size() &&
           kits[static_cast<std::size_t>(whole)].whole(job.sums)) {
      ++whole;
    }
    const int count = threads_.start(whole, run_);
    for (std::size_t i = static_cast<std::size_t>(std::max(count, 1)); i < kits.size(); ++i) {
      kits[i] = CopyKit();
    }
  }
  // Left early (a report threw): the workers stop at their next block.
  ~Workers() {
    crew_.fail(-1);
    close_and_join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  int count() const { return threads_.count(); }
  // Every task handed out is taken and ended first: a worker leaves only
  // when no task is left.
  void close_and_join() {
    {
      const std::lock_guard held(crew_.lock);
      crew_.closing = true;
    }
    crew_.task_ready.notify_all();
    threads_.join();
  }

 private:
  struct Run {
    const SplitJob& job;
    SplitCrew& crew;
    std::vector<CopyKit>& kits;
    void operator()(int i) const { work(job, crew, kits[static_cast<std::size_t>(i)]); }
  };
  SplitCrew& crew_;
  Run run_;
  Crew threads_;
};

// The coordinating thread's own record: the parts it created, how each
// ended, and a creation that failed.
struct Ledger {
  struct Made {
    std::string name;
    std::string spelled;
    std::optional<FileIdentity> identity;
  };
  std::vector<Made> made;  // by part number
  std::vector<TaskEnd> ends;
  std::optional<int> not_created;
  int not_created_error = 0;  // why it could not be created

  void record(const PartFile& part) {
    Made m;
    m.name = part.name;
    m.spelled = part.spelled;
    m.identity = part.stream.identity();
    made.push_back(m);
  }
};

// Hands part `number`, created, to the workers.
void hand_out(SplitCrew& crew, const SplitJob& job, PartFile part, int number) {
  {
    const std::lock_guard held(crew.lock);
    crew.tasks.push_back(Task{job.slice(number), std::move(part)});
  }
  crew.task_ready.notify_one();
}

// Waits for tasks to end (or for the next progress tick) and records them;
// returns how many ended.
int collect(SplitCrew& crew, Ledger& ledger) {
  std::unique_lock held(crew.lock);
  crew.task_ended.wait_for(held, kProgressTick, [&crew] { return !crew.ended.empty(); });
  const int n = static_cast<int>(crew.ended.size());
  ledger.ends.insert(ledger.ends.end(), crew.ended.begin(), crew.ended.end());
  crew.ended.clear();
  return n;
}

// The split's end once every worker is done: the sums when all went well;
// else the lowest part that failed, and the parts above it removed.
SplitCopy settle(const SplitJob& job, Ledger& ledger) {
  SplitCopy copy;
  int lowest = ledger.not_created.value_or(kNoPart);
  const TaskEnd* lowest_end = nullptr;
  for (const TaskEnd& end : ledger.ends) {
    copy.sums.read += end.sums.read;
    copy.sums.written += end.sums.written;
    if (end.failed() && end.number < lowest) {
      lowest = end.number;
      lowest_end = &end;
    }
  }
  if (lowest == kNoPart) {
    copy.last_part = static_cast<std::uint8_t>(job.plan.last_part);
    if (job.sums) {
      copy.part_sums.resize(ledger.made.size());
      for (const TaskEnd& end : ledger.ends) {
        const auto n = static_cast<std::size_t>(end.number);
        copy.part_sums[n] = SumLine{ledger.made[n].spelled, end.digest};
      }
    }
    return copy;
  }
  for (std::size_t n = static_cast<std::size_t>(lowest) + 1; n < ledger.made.size(); ++n) {
    const Ledger::Made& m = ledger.made[n];
    remove_own_file(m.name.c_str(), m.identity);
  }
  const std::string name = part_name(job.base, lowest);
  copy.failure = lowest_end == nullptr
                     ? creation_or_memory_failure(name, ledger.not_created_error)
                     : part_failure(job, lowest_end->end, name.c_str(), lowest_end->error);
  return copy;
}

}  // namespace

int balanced_workers(int parts, int most) {
  if (parts <= 0 || most <= 1) return 1;
  const int rounds = (parts + most - 1) / most;
  return (parts + rounds - 1) / rounds;
}

int choose_workers(const MachineFacts& facts, int parts, std::uint64_t total) {
  if (parts <= 1 || facts.cpus <= 1) return 1;
  const bool in_memory = facts.source_cached && facts.source_cached->at_least(kInMemoryPercent);
  if (!in_memory && (is_rotating(facts.source) || is_rotating(facts.parts))) return 1;
  const auto by_size = static_cast<int>(
      std::min<std::uint64_t>(total / kLeastBytesPerWorker, static_cast<std::uint64_t>(parts)));
  return balanced_workers(parts, std::min({facts.cpus, parts, by_size}));
}

MachineFacts machine_facts(const Stream& source, const Stream& first_part) {
  MachineFacts facts;
  facts.cpus = usable_cpus();
  if (facts.cpus <= 1) return facts;
  const auto kind_of = [](const Stream& s) {
    const std::optional<FileIdentity> identity = s.look_identity();
    return identity ? device_kind(identity->device) : DeviceKind::kUnknown;
  };
  facts.source = kind_of(source);
  facts.parts = kind_of(first_part);
  if (is_rotating(facts.source) || is_rotating(facts.parts)) {
    facts.source_cached = source.cache_residency();
  }
  return facts;
}

SplitCopy copy_with_crew(const SplitJob& job, PartFile first, int workers, CopyKit kit) {
  // The kits, had here before any thread starts: the first is given; a
  // further one that cannot be had whole means a thread fewer.
  std::vector<CopyKit> kits;
  try {
    kits.reserve(static_cast<std::size_t>(workers));
  } catch (const std::exception&) {
    return copy_on_this_thread(job, std::move(first), kit);
  }
  kits.push_back(std::move(kit));
  while (kits.size() < static_cast<std::size_t>(workers)) {
    CopyKit more = make_copy_kit(job.sums);
    if (!more.whole(job.sums)) break;
    kits.push_back(std::move(more));
  }
  SplitCrew crew;
  crew.ended.reserve(static_cast<std::size_t>(job.plan.parts));
  Workers threads(job, crew, kits);
  if (threads.count() == 0) return copy_on_this_thread(job, std::move(first), kits[0]);
  Ledger ledger;
  ledger.record(first);
  hand_out(crew, job, std::move(first), 0);
  int next = 1;
  int in_flight = 1;
  for (;;) {
    // Parts are created in order while a worker is free and nothing failed.
    while (in_flight < threads.count() && next < job.plan.parts &&
           crew.lowest_failed.load(std::memory_order_relaxed) == kNoPart) {
      PartFile part = begin_part(job, next);
      if (!part.stream) {  // told as the creation failure or the memory stop
        ledger.not_created = next;
        ledger.not_created_error = part.stream.error();
        crew.fail(next);
        break;
      }
      ledger.record(part);
      hand_out(crew, job, std::move(part), next);
      ++next;
      ++in_flight;
    }
    if (in_flight == 0) break;  // every part made, or a failure stopped the making
    in_flight -= collect(crew, ledger);
    job.report.bytes_done(crew.done.load(std::memory_order_relaxed), job.total);
  }
  threads.close_and_join();
  return settle(job, ledger);
}

}  // namespace zolt
