#include "platform/files/commit_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstring>

#include "platform/model/ending_signals.h"

namespace zolt {

namespace {

// Signals that come from a fault of the thread itself: never held back.
constexpr std::array<int, 6> kFaultSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// What the handlers see. Written only with the signals blocked, or before
// the handlers are installed.
struct ArmedTemporary {
  volatile sig_atomic_t armed = 0;
  int folder_fd = -1;
  std::array<char, kArmedNameRoom> leaf{};
  // By signal number.
  std::array<struct sigaction, kSignalSlots> found{};
  std::array<bool, kSignalSlots> installed{};
};

ArmedTemporary g_armed;

std::size_t slot_of(int sig) {
  return static_cast<std::size_t>(sig);
}

// The default action of `sig`, taken once this handler returns (the signal
// stays blocked until then).
void end_by_default(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

void remove_armed() {
  if (g_armed.armed == 0) return;
  g_armed.armed = 0;
  ::unlinkat(g_armed.folder_fd, g_armed.leaf.data(), 0);
}

// The handler found has run and returned. It ends the run when it left the
// signal pending with its default action (the terminal's restore raises it
// once more, delivered as this handler returns): the temporary goes first.
// One that took the signal and returned (a timer's tick, a notice) lets the
// run go on, and its temporary is still to be written and committed.
void remove_if_ending(int sig) {
  sigset_t pending;
  sigemptyset(&pending);
  struct sigaction now {};
  if (::sigpending(&pending) == 0 && sigismember(&pending, sig) == 1 &&
      ::sigaction(sig, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
      now.sa_handler == SIG_DFL) {
    remove_armed();
  }
}

// The handler found runs first: the terminal is given back before anything
// else. It ends the run by raising the signal, which stays blocked in this
// handler, so the removal still comes before the signal's default action.
void on_removing_signal(int sig, siginfo_t* info, void* context) {
  const struct sigaction& found = g_armed.found[slot_of(sig)];
  if ((found.sa_flags & SA_SIGINFO) != 0 && found.sa_sigaction != nullptr) {
    found.sa_sigaction(sig, info, context);
    remove_if_ending(sig);
  } else if (found.sa_handler != SIG_DFL && found.sa_handler != SIG_IGN) {
    found.sa_handler(sig);
    remove_if_ending(sig);
  } else {
    remove_armed();
    end_by_default(sig);
  }
}

void install_handlers() {
  struct sigaction sa {};
  sa.sa_sigaction = &on_removing_signal;
  sa.sa_mask = ending_signal_set();
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  for_each_ending_signal([&sa](int sig) {
    const std::size_t i = slot_of(sig);
    ::sigaction(sig, nullptr, &g_armed.found[i]);
    // A signal ignored from the start stays ignored: it ends nothing.
    g_armed.installed[i] = g_armed.found[i].sa_handler != SIG_IGN;
    if (g_armed.installed[i]) ::sigaction(sig, &sa, nullptr);
  });
}

void restore_handlers() {
  for_each_ending_signal([](int sig) {
    const std::size_t i = slot_of(sig);
    if (g_armed.installed[i]) ::sigaction(sig, &g_armed.found[i], nullptr);
    g_armed.installed[i] = false;
  });
}

}  // namespace

OutsideSignalsHeld::OutsideSignalsHeld() {
  sigset_t outside{};
  sigfillset(&outside);
  for (int s : kFaultSignals) sigdelset(&outside, s);
  ::pthread_sigmask(SIG_BLOCK, &outside, &before_);
}

OutsideSignalsHeld::~OutsideSignalsHeld() {
  ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

RemovingSignalsHeld::RemovingSignalsHeld() {
  const sigset_t set = ending_signal_set();
  ::sigprocmask(SIG_BLOCK, &set, &before_);
}

// Puts back the saved mask instead of unblocking, so an inner object leaves the signals held for
// the outer one.
RemovingSignalsHeld::~RemovingSignalsHeld() {
  ::sigprocmask(SIG_SETMASK, &before_, nullptr);
}

void arm_temporary(int folder_fd, const char* leaf) {
  const RemovingSignalsHeld held;
  g_armed.folder_fd = folder_fd;
  std::memset(g_armed.leaf.data(), 0, g_armed.leaf.size());
  std::strncpy(g_armed.leaf.data(), leaf, g_armed.leaf.size() - 1);
  g_armed.armed = 1;
  install_handlers();
}

void disarm_temporary(void (*settle)(void* context), void* context) {
  const RemovingSignalsHeld held;
  settle(context);
  g_armed.armed = 0;
  // The descriptor is only forgotten here; closing it is left to the caller.
  g_armed.folder_fd = -1;
  // Done before `held` ends, so a pending signal goes straight to its earlier action.
  restore_handlers();
}

}  // namespace zolt
