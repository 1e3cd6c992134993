// The terminal as the signal handlers see it: one process-wide record of
// what taking the terminal changed, and the async-signal-safe operations
// that take it and give it back. Part of the terminal backend.
//
// The record is filled before any handler is installed, or changed only with
// the handlers' signals blocked (with_signals_blocked), except its
// sig_atomic_t flags. The handlers call only async-signal-safe functions
// (write, poll, tcsetattr, sigaction, sigprocmask, raise, tcgetpgrp, getpgrp).
#pragma once

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/model/ending_signals.h"

namespace zolt::terminal {

inline constexpr int kInputFd = STDIN_FILENO;
inline constexpr int kOutputFd = STDOUT_FILENO;

// Mouse reporting (any motion, SGR coordinates) and bracketed paste (a
// paste comes between ESC [ 200 ~ and ESC [ 201 ~, told apart from typing).
// Asked for only when standard input is the terminal, since both come in there.
inline constexpr std::string_view kInputReportsOn = "\x1b[?1003h\x1b[?1006h\x1b[?2004h";
// The alternate screen, entered at every take: the normal one keeps the user's content.
inline constexpr std::string_view kEnterAlternate = "\x1b[?1049h";
inline constexpr std::string_view kLeaveAlternate = "\x1b[?1049l";
// Colours plain, the cursor home and the screen cleared: the alternate one
// the first time, and before it is left without a final frame.
inline constexpr std::string_view kClearScreen = "\x1b[0m\x1b[H\x1b[2J";
// Room for the extra restore: 16 colour-table entries of at most 40 bytes
// each, and the cursor's style.
inline constexpr std::size_t kExtraRestoreRoom = 1024;
// Colours reset, bracketed paste and mouse reporting off, cursor shown. The
// cursor's style, where the program set it, is put back by the extra restore,
// as it was reported.
inline constexpr std::string_view kRestoreString =
    "\x1b[0m\x1b[?2004l\x1b[?1006l\x1b[?1003l\x1b[?25h";
// From a signal, a frame may have been cut: CAN ends any sequence it left open.
inline constexpr std::string_view kCancelSequence = "\x18";

// The terminating signals are the ending ones (ending_signals.h): each gives
// the terminal back before the run ends by it.
inline constexpr std::array<int, 3> kJobSignals = {SIGTSTP, SIGCONT, SIGWINCH};

// What the signal handlers see. Written only while no handler is installed,
// except the sig_atomic_t flags.
struct TerminalRecord {
  bool view = false;      // standard output is a terminal
  bool keyboard = false;  // standard input is a terminal
  bool have_termios = false;
  termios found{};  // as found at take()
  termios raw{};
  volatile sig_atomic_t taken = 0;
  volatile sig_atomic_t redraw = 0;
  volatile sig_atomic_t size_changed = 1;
  volatile sig_atomic_t retake_pending = 0;
  // The program's screen is the alternate one (until the final frame).
  volatile sig_atomic_t alternate_wanted = 1;
  volatile sig_atomic_t on_alternate = 0;
  // Written before the rest of every restore; changed only with signals blocked.
  std::array<char, kExtraRestoreRoom> extra_restore{};
  std::size_t extra_restore_size = 0;
  // By signal number: the terminating signals' handlers found at install.
  std::array<struct sigaction, kSignalSlots> old_terminating{};
  std::array<struct sigaction, kJobSignals.size()> old_job{};
};

extern TerminalRecord g_record;

// Writes all of `bytes` to `fd`; gives up on an error other than EINTR/EAGAIN
// (a terminal that went away must not hang the program) and returns it, 0
// when all was written. Async-signal-safe.
int write_all(int fd, std::string_view bytes);
// The program's process group is the terminal's foreground one.
bool in_foreground();
// Termios as found, the mouse reports still on their way in dropped.
void restore_termios();
// Gives the terminal back (the extra restore first), the alternate screen
// cleared before it is left; the cursor stays where the terminal puts it. A
// no-op when not taken. Async-signal-safe.
void restore_terminal(bool from_signal);
// Raw mode, mouse reporting and the alternate screen, cleared the first
// time. Async-signal-safe.
void apply_terminal(bool first);
// SIGCONT: the terminal taken again when in the foreground, then redrawn.
void on_continue(int);
// The handlers of the terminating and job signals, installed and removed.
void install_handlers();
void restore_handlers();
// For atexit: the terminal given back without a final frame.
void restore_at_exit();

// Blocks the handlers' signals for the time of `change`: no handler sees the
// record half changed.
template <typename Change>
void with_signals_blocked(Change change) {
  sigset_t all = ending_signal_set();
  sigset_t before{};
  for (int s : kJobSignals) sigaddset(&all, s);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  change();
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace zolt::terminal
