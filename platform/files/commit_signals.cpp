#include "platform/files/commit_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace zolt {

namespace {

// Signals that come from a fault of the thread itself: never held back.
constexpr std::array<int, 6> kFaultSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

constexpr std::array<int, 5> kRemovingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// What the handlers see. Written only with the signals blocked, or before
// the handlers are installed.
struct ArmedTemporary {
  volatile sig_atomic_t armed = 0;
  int folder_fd = -1;
  std::array<char, kArmedNameRoom> leaf{};
  std::array<struct sigaction, kRemovingSignals.size()> found{};
  std::array<bool, kRemovingSignals.size()> installed{};
};

ArmedTemporary g_armed;

std::size_t slot_of(int sig) {
  for (std::size_t i = 0; i < kRemovingSignals.size(); ++i) {
    if (kRemovingSignals[i] == sig) return i;
  }
  return 0;
}

sigset_t removing_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kRemovingSignals) sigaddset(&set, s);
  return set;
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

void on_removing_signal(int sig, siginfo_t* info, void* context) {
  if (g_armed.armed != 0) {
    g_armed.armed = 0;
    ::unlinkat(g_armed.folder_fd, g_armed.leaf.data(), 0);
  }
  const struct sigaction& found = g_armed.found[slot_of(sig)];
  if ((found.sa_flags & SA_SIGINFO) != 0 && found.sa_sigaction != nullptr) {
    found.sa_sigaction(sig, info, context);
  } else if (found.sa_handler != SIG_DFL && found.sa_handler != SIG_IGN) {
    found.sa_handler(sig);
  } else {
    end_by_default(sig);
  }
}

void install_handlers() {
  struct sigaction sa {};
  sa.sa_sigaction = &on_removing_signal;
  sa.sa_mask = removing_set();
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  for (std::size_t i = 0; i < kRemovingSignals.size(); ++i) {
    ::sigaction(kRemovingSignals[i], nullptr, &g_armed.found[i]);
    // A signal ignored from the start stays ignored: it ends nothing.
    g_armed.installed[i] = g_armed.found[i].sa_handler != SIG_IGN;
    if (g_armed.installed[i]) ::sigaction(kRemovingSignals[i], &sa, nullptr);
  }
}

void restore_handlers() {
  for (std::size_t i = 0; i < kRemovingSignals.size(); ++i) {
    if (g_armed.installed[i]) ::sigaction(kRemovingSignals[i], &g_armed.found[i], nullptr);
    g_armed.installed[i] = false;
  }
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
  const sigset_t set = removing_set();
  ::sigprocmask(SIG_BLOCK, &set, &before_);
}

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
  g_armed.folder_fd = -1;
  restore_handlers();
}

}  // namespace zolt
