// A stream's read, write and kernel copy that a signal interrupts (EINTR, or
// a short count once some bytes moved) go on from where they stopped: on a
// pipe with nothing to read or no room to write, each signal sent while the
// call is seen blocked in the kernel; in a kernel copy of a file, signals
// sent all along.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/files/stream.h"
#include "support/test_devices.h"

namespace zolt::testing {
namespace {

constexpr int kInterruptions = 3;
constexpr auto kGiveUp = std::chrono::seconds(20);

std::atomic<int> g_handled{0};

void on_signal(int) {
  g_handled.fetch_add(1, std::memory_order_relaxed);
}

// SIGUSR1 handled without SA_RESTART, so that a blocked call it lands in
// ends with EINTR; the handling before is put back however the test ends.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGUSR1, &action, &before_);
  }
  ~InterruptingSignal() { ::sigaction(SIGUSR1, &before_, nullptr); }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;

 private:
  struct sigaction before_ {};
};

// The system call thread `tid` of this process is blocked in, as the kernel
// tells it; -1 while it runs or is in none.
long call_of(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long call = -1;
  if (!(in >> call)) return -1;
  return call;
}

// Interrupts thread (`tid`, `thread`) kInterruptions times, each time once
// it is seen in system call `call`; false when it was not seen there in time.
bool interrupt_in(pid_t tid, pthread_t thread, long call) {
  const auto deadline = std::chrono::steady_clock::now() + kGiveUp;
  for (int n = 0; n < kInterruptions; ++n) {
    const int handled = g_handled.load();
    while (call_of(tid) != call) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    ::pthread_kill(thread, SIGUSR1);
    while (g_handled.load() == handled) std::this_thread::yield();
  }
  return true;
}

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
};

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + i / 4093);
  return s;
}

TEST(StreamInterrupted, AReadOnAnEmptyPipeGoesOnToTheBytesThatCome) {
  const InterruptingSignal signal;
  Pipe pipe;
  ASSERT_GE(pipe.read_end, 0);
  Stream in = Stream::from_descriptor(pipe.read_end);
  const std::string sent = pattern(100'000);
  const auto reader = static_cast<pid_t>(::syscall(SYS_gettid));
  const pthread_t reader_thread = ::pthread_self();
  bool interrupted = false;
  std::thread writer([&] {
    interrupted = interrupt_in(reader, reader_thread, SYS_read);
    Stream out = Stream::from_descriptor(pipe.write_end);
    out.write(sent.data(), sent.size());
  });
  std::string got(sent.size(), '\0');
  const std::size_t n = in.read(got.data(), got.size());
  writer.join();
  EXPECT_TRUE(interrupted) << "the read was never seen blocked";
  EXPECT_EQ(n, sent.size());
  EXPECT_FALSE(in.failed());
  EXPECT_TRUE(got == sent);
}

TEST(StreamInterrupted, AWriteToAFullPipeGoesOnUntilAllIsWritten) {
  const InterruptingSignal signal;
  Pipe pipe;
  ASSERT_GE(pipe.read_end, 0);
  Stream out = Stream::from_descriptor(pipe.write_end);
  const std::string sent = pattern(std::size_t{1} << 20);  // many times the pipe's room
  const auto writer = static_cast<pid_t>(::syscall(SYS_gettid));
  const pthread_t writer_thread = ::pthread_self();
  bool interrupted = false;
  std::string got;
  std::thread reader([&] {
    interrupted = interrupt_in(writer, writer_thread, SYS_write);
    Stream in = Stream::from_descriptor(pipe.read_end);
    got.resize(sent.size());
    got.resize(in.read(got.data(), got.size()));
  });
  const std::size_t n = out.write(sent.data(), sent.size());
  EXPECT_FALSE(out.failed());
  out.close();
  reader.join();
  EXPECT_TRUE(interrupted) << "the write was never seen blocked";
  EXPECT_EQ(n, sent.size());
  EXPECT_TRUE(got == sent);
}

// The kernel copies a file in calls of at most 64 MiB, busy rather than
// blocked: signals sent all along land in them, each ending its call early,
// and the next call goes on from there.
TEST(StreamInterrupted, AKernelCopyGoesOnFromWhereTheSignalsStoppedIt) {
  const InterruptingSignal signal;
  TempDir dir;
  const std::string source = pattern(std::size_t{160} << 20);
  dir.write("SRC", source);
  Stream in = Stream::open("SRC", "rb");
  Stream out = Stream::open("DST", "wb");
  ASSERT_TRUE(in.is_open() && out.is_open());
  const pthread_t copier = ::pthread_self();
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    while (!done.load()) {
      ::pthread_kill(copier, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const int before = g_handled.load();
  const std::uint64_t moved = out.copy_from(in, source.size());
  const int handled = g_handled.load() - before;
  done.store(true);
  interrupter.join();
  EXPECT_GT(handled, 0) << "no signal landed during the copy";
  EXPECT_EQ(moved, source.size());
  EXPECT_FALSE(in.failed());
  EXPECT_FALSE(out.failed());
  EXPECT_TRUE(out.close());
  EXPECT_TRUE(dir.read("DST") == source);
}

}  // namespace
}  // namespace zolt::testing
