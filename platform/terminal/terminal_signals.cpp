// The terminal's process-wide record and its signal handlers.
#include "platform/terminal/terminal_signals.h"

#include <poll.h>

#include <cerrno>

namespace zolt::terminal {

TerminalRecord g_record;

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return errno;
    } else if (n == 0) {
      return EIO;  // nothing taken and no reason given
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

bool in_foreground() {
  const pid_t group = ::tcgetpgrp(g_record.keyboard ? kInputFd : kOutputFd);
  return group == -1 || group == ::getpgrp();
}

// Termios as found. Flushing drops the mouse reports still on their way in,
// which the shell would otherwise read as typed text. Async-signal-safe.
void restore_termios() {
  if (g_record.have_termios) ::tcsetattr(kInputFd, TCSAFLUSH, &g_record.found);
}

void restore_terminal(bool from_signal) {
  if (g_record.taken == 0) return;
  g_record.taken = 0;
  const int saved_errno = errno;
  if (g_record.view) {
    if (from_signal) write_all(kOutputFd, kCancelSequence);
    write_all(kOutputFd,
              std::string_view(g_record.extra_restore.data(), g_record.extra_restore_size));
    // Nothing drawn on the alternate screen is to stay: where the terminal
    // has no alternate screen (it ignores 1049), the one it has is cleared,
    // so the shell's prompt comes back on a clean screen, not over the desk.
    if (g_record.on_alternate != 0) {
      write_all(kOutputFd, kClearScreen);
      write_all(kOutputFd, kLeaveAlternate);
    }
    g_record.on_alternate = 0;
    write_all(kOutputFd, kRestoreString);
  }
  restore_termios();
  errno = saved_errno;
}

void apply_terminal(bool first) {
  if (g_record.have_termios) ::tcsetattr(kInputFd, TCSANOW, &g_record.raw);
  if (g_record.view) {
    if (g_record.keyboard) write_all(kOutputFd, kInputReportsOn);
    if (g_record.alternate_wanted != 0) {
      write_all(kOutputFd, kEnterAlternate);
      g_record.on_alternate = 1;
    }
    if (first) write_all(kOutputFd, kClearScreen);
  }
  g_record.taken = 1;
}

void on_continue(int) {
  const int saved_errno = errno;
  if (g_record.retake_pending != 0 && in_foreground()) {
    g_record.retake_pending = 0;
    apply_terminal(false);
  }
  // Whatever was drawn meanwhile (a shell's job notice) is drawn over.
  if (g_record.taken != 0) g_record.redraw = 1;
  errno = saved_errno;
}

namespace {

void on_terminating_signal(int sig) {
  restore_terminal(true);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  // Still blocked in this handler: delivered, with the default action, on return.
  ::raise(sig);
}

void install_handler(int sig, void (*handler)(int), struct sigaction* old);

void on_stop(int) {
  const int saved_errno = errno;
  if (g_record.taken != 0) g_record.retake_pending = 1;
  restore_terminal(true);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGTSTP, &dfl, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(SIGTSTP);  // stops here; SIGCONT resumes
  install_handler(SIGTSTP, &on_stop, nullptr);
  errno = saved_errno;
}

void on_resize(int) {
  g_record.size_changed = 1;
  g_record.redraw = 1;
}

// Every handler runs with the others blocked, so one restore is never cut by another.
void install_handler(int sig, void (*handler)(int), struct sigaction* old) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_mask = ending_signal_set();
  for (int s : kJobSignals) sigaddset(&sa.sa_mask, s);
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, old);
}

// A signal the program was started with ignored (SIGHUP under nohup, SIGINT
// in a background job) stays ignored: catching it would make it a way out.
void install_unless_ignored(int sig, void (*handler)(int), struct sigaction* old) {
  ::sigaction(sig, nullptr, old);
  if (old->sa_handler != SIG_IGN) install_handler(sig, handler, nullptr);
}

}  // namespace

void install_handlers() {
  for_each_ending_signal([](int sig) {
    install_unless_ignored(sig, &on_terminating_signal,
                           &g_record.old_terminating[static_cast<std::size_t>(sig)]);
  });
  install_unless_ignored(SIGTSTP, &on_stop, &g_record.old_job[0]);
  install_handler(SIGCONT, &on_continue, &g_record.old_job[1]);
  install_handler(SIGWINCH, &on_resize, &g_record.old_job[2]);
}

void restore_handlers() {
  for_each_ending_signal([](int sig) {
    ::sigaction(sig, &g_record.old_terminating[static_cast<std::size_t>(sig)], nullptr);
  });
  for (std::size_t i = 0; i < kJobSignals.size(); ++i) {
    ::sigaction(kJobSignals[i], &g_record.old_job[i], nullptr);
  }
}

void restore_at_exit() {
  restore_terminal(false);
}

}  // namespace zolt::terminal
