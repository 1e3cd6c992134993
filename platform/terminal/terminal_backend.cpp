// The production backend over standard input and output.
//
// Taking the terminal changes four things: the termios of standard input
// (raw, but ISIG kept so Ctrl+C stays a way out), mouse reporting and
// bracketed paste, the cursor, and the screen: the program runs on the alternate screen, so the
// user's screen comes back as it was when the program is stopped or killed.
// Giving it back undoes them all, and writes the extra restore (the colour
// table as found) first. Because a signal can end the program at any moment,
// what the signal handlers need lives in one process-wide record
// (terminal_signals.h): the termios as found, the precomputed restore
// strings, and flags set from the handlers.
#include "platform/terminal/terminal_backend.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "platform/terminal/terminal_signals.h"

namespace zolt {

namespace {

// The record and its operations are this backend's own.
using namespace terminal;

constexpr int kErrorFd = STDERR_FILENO;
constexpr std::size_t kReadChunk = 4096;
// What one read_input takes in at most: a large file as standard input is
// read as the program asks for keys, not all at once.
constexpr std::size_t kMaxReadPerCall = std::size_t{64} * 1024;
constexpr long kNsPerUs = 1000;

// Raw input, but signals kept and output processing as found.
termios raw_mode(termios t) {
  t.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

std::string cursor_move(int column, int row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// Time left until `deadline_us` on the monotonic clock, as a timespec.
timespec remaining_until(std::uint64_t deadline_us, std::uint64_t now_us) {
  const std::uint64_t left = deadline_us > now_us ? deadline_us - now_us : 0;
  return timespec{static_cast<time_t>(left / kUsPerSecond),
                  static_cast<long>(left % kUsPerSecond) * kNsPerUs};
}

std::uint64_t monotonic_us() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * kUsPerSecond +
         static_cast<std::uint64_t>(ts.tv_nsec / kNsPerUs);
}

class TerminalBackend : public Backend {
 public:
  TerminalBackend() {
    g_record.view = ::isatty(kOutputFd) == 1;
    g_record.keyboard = ::isatty(kInputFd) == 1;
  }
  ~TerminalBackend() override {
    if (g_record.taken != 0) restore_terminal(false);
    if (handlers_installed_) restore_handlers();
  }
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  ReadResult read_input(std::string& out, std::uint64_t timeout_us) override;
  // Only while the terminal is taken: a frame after the restore (the safety
  // net at exit ran first) would be drawn on the user's screen.
  void write_display(std::string_view bytes) override {
    if (g_record.taken != 0) write_all(kOutputFd, bytes);
  }
  // The first failure is kept; later text is still tried (a disk may get room).
  void write_stdout(std::string_view utf8) override {
    const int error = write_all(kOutputFd, utf8);
    if (stdout_error_ == 0) stdout_error_ = error;
  }
  int stdout_error() const override { return stdout_error_; }
  void write_stderr(std::string_view utf8) override { write_all(kErrorFd, utf8); }
  std::uint64_t now_us() override { return monotonic_us(); }
  void sleep_us(std::uint64_t us) override;
  DisplaySize display_size() override;
  bool has_view() const override { return g_record.view; }
  bool has_keyboard() const override { return g_record.keyboard; }
  bool has_error_view() const override { return error_view_; }
  void take() override;
  void release(int cursor_column, int cursor_row) override;
  void show_normal_screen() override;
  void set_extra_restore(std::string_view bytes) override;
  bool take_redraw_request() override;
  std::string environment(const char* name) const override {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string{} : std::string(value);
  }
  std::string kernel_release() const override {
    struct utsname u {};
    return ::uname(&u) == 0 ? std::string(u.release) : std::string{};
  }

 private:
  // One poll for input; true when it is readable (or ended).
  bool wait_readable(std::uint64_t timeout_us);
  // The restore of release(), with the handlers' signals blocked.
  void release_blocked(int cursor_column, int cursor_row);
  bool ended_ = false;
  bool error_view_ = ::isatty(kErrorFd) == 1;
  int stdout_error_ = 0;
  bool handlers_installed_ = false;
  bool atexit_registered_ = false;
  DisplaySize size_{kScreenColumns, kScreenRows};
  bool size_stale_ = false;
};

// A signal that asks for a redraw ends the wait, so the caller draws at once;
// any other interruption waits on. The signals that ask for one (a resize,
// SIGCONT) are held from the look at the request until ppoll waits, which
// lets them in: one that comes in between ends the wait too, where it would
// otherwise be seen only after the next input.
bool TerminalBackend::wait_readable(std::uint64_t timeout_us) {
  const bool forever = timeout_us == kWaitForever;
  const std::uint64_t deadline = forever ? 0 : monotonic_us() + timeout_us;
  sigset_t redraw_signals{};
  sigemptyset(&redraw_signals);
  for (const int s : kJobSignals) sigaddset(&redraw_signals, s);
  sigset_t before{};
  ::pthread_sigmask(SIG_BLOCK, &redraw_signals, &before);
  sigset_t waiting = before;
  for (const int s : kJobSignals) sigdelset(&waiting, s);
  int n = 0;
  int error = 0;
  for (;;) {
    if (g_record.redraw != 0) break;
    pollfd p{kInputFd, POLLIN, 0};
    const timespec left = remaining_until(deadline, monotonic_us());
    n = ::ppoll(&p, 1, forever ? nullptr : &left, &waiting);
    error = errno;
    if (n >= 0 || error != EINTR) break;
    if (!forever && monotonic_us() >= deadline) break;
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (n > 0) return true;  // readable, hung up or invalid: the read tells
  return n < 0 && error != EINTR;
}

ReadResult TerminalBackend::read_input(std::string& out, std::uint64_t timeout_us) {
  if (ended_) return ReadResult::kEnd;
  if (g_record.retake_pending != 0 && in_foreground()) on_continue(SIGCONT);
  std::size_t got = 0;
  std::uint64_t wait_us = timeout_us;
  while (got < kMaxReadPerCall && wait_readable(wait_us)) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): read fills what is used
    std::array<char, kReadChunk> buffer;
    const ssize_t n = ::read(kInputFd, buffer.data(), buffer.size());
    if (n > 0) {
      out.append(buffer.data(), static_cast<std::size_t>(n));
      got += static_cast<std::size_t>(n);
      wait_us = 0;  // take in what else has arrived, without waiting
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // End of file, a terminal that hung up, or an error: nothing more will come.
    ended_ = true;
    break;
  }
  // A window can change its size and tell no new one (konsole made as large
  // as it already said it was): what comes after input reads it again.
  if (got > 0) size_stale_ = true;
  if (got > 0) return ReadResult::kData;
  return ended_ ? ReadResult::kEnd : ReadResult::kTimeout;
}

void TerminalBackend::sleep_us(std::uint64_t us) {
  const std::uint64_t deadline = monotonic_us() + us;
  const timespec until{static_cast<time_t>(deadline / kUsPerSecond),
                       static_cast<long>(deadline % kUsPerSecond) * kNsPerUs};
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

DisplaySize TerminalBackend::display_size() {
  if ((g_record.size_changed != 0 || size_stale_) && g_record.view) {
    g_record.size_changed = 0;
    size_stale_ = false;
    winsize ws{};
    if (::ioctl(kOutputFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      size_ = DisplaySize{ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel};
    }
  }
  return size_;
}

void TerminalBackend::take() {
  if (g_record.taken != 0 || (!g_record.view && !g_record.keyboard)) return;
  if (g_record.keyboard && ::tcgetattr(kInputFd, &g_record.found) == 0) {
    g_record.have_termios = true;
    g_record.raw = raw_mode(g_record.found);
  }
  if (!handlers_installed_) {
    install_handlers();
    handlers_installed_ = true;
  }
  if (!atexit_registered_) {
    std::atexit(&restore_at_exit);
    atexit_registered_ = true;
  }
  apply_terminal(true);
}

void TerminalBackend::release(int cursor_column, int cursor_row) {
  if (g_record.taken == 0) return;
  // No handler may run between the restore and the handlers' removal.
  with_signals_blocked([&] { release_blocked(cursor_column, cursor_row); });
}

void TerminalBackend::release_blocked(int cursor_column, int cursor_row) {
  if (g_record.view) {
    // The shell's prompt comes back at the console cursor, on a line of its own.
    std::string bytes(g_record.extra_restore.data(), g_record.extra_restore_size);
    if (g_record.on_alternate != 0) bytes += kLeaveAlternate;
    g_record.on_alternate = 0;
    bytes += kRestoreString;
    bytes += cursor_move(cursor_column, cursor_row);
    if (cursor_column != 1) bytes += "\r\n";
    write_all(kOutputFd, bytes);
  }
  g_record.taken = 0;
  restore_termios();
  g_record.retake_pending = 0;
  g_record.redraw = 0;
  if (handlers_installed_) {
    restore_handlers();
    handlers_installed_ = false;
  }
}

void TerminalBackend::show_normal_screen() {
  with_signals_blocked([] {
    g_record.alternate_wanted = 0;
    if (g_record.on_alternate == 0 || g_record.taken == 0) return;
    g_record.on_alternate = 0;
    write_all(kOutputFd, kLeaveAlternate);
  });
}

// Bytes beyond the room are not kept: a restore cut short would leave a
// sequence open, so such a restore is dropped whole.
void TerminalBackend::set_extra_restore(std::string_view bytes) {
  with_signals_blocked([bytes] {
    const std::size_t n = bytes.size() <= kExtraRestoreRoom ? bytes.size() : 0;
    std::copy_n(bytes.data(), n, g_record.extra_restore.data());
    g_record.extra_restore_size = n;
  });
}

bool TerminalBackend::take_redraw_request() {
  if (g_record.redraw == 0) return false;
  g_record.redraw = 0;
  return true;
}

}  // namespace

std::unique_ptr<Backend> make_terminal_backend() {
  return std::make_unique<TerminalBackend>();
}

}  // namespace zolt
