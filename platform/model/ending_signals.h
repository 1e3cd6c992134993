// The signals whose default action ends the process and that a handler can
// catch: the ones a run must see to give back what it holds (the terminal, a
// temporary file) before it ends. SIGXFSZ is not among them: the program
// ignores it, so a write beyond the file-size limit fails with EFBIG and is
// told as any failed write, whatever thread made it. Only numbers here.
#pragma once

#include <signal.h>

#include <array>

namespace zolt {

inline constexpr std::array<int, 21> kNamedEndingSignals = {
    SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
    SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// Room for a table indexed by signal number.
inline constexpr int kSignalSlots = NSIG;

// Calls `each(sig)` for every ending signal: the named ones, then SIGRTMIN to
// SIGRTMAX (the C library keeps the first real-time numbers for itself, so
// their range is known only at run time). Not for a signal handler.
template <typename Each>
void for_each_ending_signal(Each each) {
  for (int sig : kNamedEndingSignals) each(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) each(sig);
}

// The ending signals as a set, to block or to mask in a handler.
inline sigset_t ending_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for_each_ending_signal([&set](int sig) { sigaddset(&set, sig); });
  return set;
}

}  // namespace zolt
