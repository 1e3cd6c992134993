// Test support for the terminal backend's tests: the child program started
// on a pseudo-terminal or on pipes, its output collected until it ends; and
// any program run with standard error alone on a pseudo-terminal. The
// terminal child's helpers need ZOLT_TERMINAL_CHILD, the child program's
// path, defined by the includer.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::testing {

constexpr auto kHangGuard = std::chrono::seconds(20);
// What terminal_child.cpp draws, and where it leaves the console cursor.
constexpr std::string_view kMarker = "READY";
// Its frame ends by placing the (hidden) cursor at the console cursor, (3, 7).
constexpr std::string_view kFrameEnd = "\x1b[7;3H";

// The child's drawing is complete in `out` (from `from` on): a signal sent
// now does not cut a frame.
inline bool frame_drawn(const std::string& out, std::size_t from = 0) {
  const std::size_t marker = out.find(kMarker, from);
  return marker != std::string::npos && out.find(kFrameEnd, marker) != std::string::npos;
}

struct ChildEnd {
  bool exited = false;
  int status = -1;  // exit status, or the signal that ended it
  bool operator==(const ChildEnd&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ChildEnd& e) {
  return os << (e.exited ? "exit " : "signal ") << e.status;
}

#ifdef ZOLT_TERMINAL_CHILD
// `term`: the child runs as on a 16-colour terminal of that TERM (no
// COLORTERM, no multiplexer); otherwise with 24-bit colour.
[[noreturn]] inline void exec_child(const char* mode, const char* count = nullptr,
                                    const char* term = nullptr) {
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (term != nullptr) {
    setenv("TERM", term, 1);
    unsetenv("COLORTERM");
    unsetenv("TMUX");
    unsetenv("STY");
  } else {
    setenv("COLORTERM", "truecolor", 1);
  }
  execl(ZOLT_TERMINAL_CHILD, ZOLT_TERMINAL_CHILD, mode, count, static_cast<char*>(nullptr));
  _exit(127);
}
#endif

inline ChildEnd end_of(int wait_status) {
  if (WIFEXITED(wait_status)) return {true, WEXITSTATUS(wait_status)};
  return {false, WTERMSIG(wait_status)};
}

// Reads `fd` until the child has ended and nothing is left; `on_output` sees
// the output so far after every read. A child that hangs is killed.
inline ChildEnd collect(pid_t pid, int fd, std::string& out,
                        const std::function<void(const std::string&)>& on_output) {
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  std::optional<int> wait_status;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const bool ended = wait_status.has_value();
    char buffer[4096];
    const ssize_t n = poll(&p, 1, ended ? 0 : 20) > 0 ? read(fd, buffer, sizeof buffer) : 0;
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      if (on_output) on_output(out);
      continue;
    }
    if (ended) break;  // ended, and nothing is left to read
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      wait_status = st;
    } else if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "child hung; killed";
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      return {false, SIGKILL};
    } else if (p.revents != 0) {
      poll(nullptr, 0, 5);  // end of file before the exit: let it come
    }
  }
  return end_of(*wait_status);
}

inline bool same_termios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// A pseudo-terminal of 80x25 with the child started on it as the session's
// leader. The slave stays open here, to read its termios.
struct Pty {
  int master = -1;
  int slave = -1;
  pid_t pid = -1;
  termios before{};
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  void resize(unsigned short columns, unsigned short rows, unsigned short pixel_width = 0,
              unsigned short pixel_height = 0) const {
    winsize ws{};
    ws.ws_col = columns;
    ws.ws_row = rows;
    ws.ws_xpixel = pixel_width;
    ws.ws_ypixel = pixel_height;
    ioctl(master, TIOCSWINSZ, &ws);  // the foreground job gets SIGWINCH
  }
};

#ifdef ZOLT_TERMINAL_CHILD
// `hangup_ignored`: started with SIGHUP ignored, as nohup starts a program.
inline bool start_on_pty(Pty& pty, const char* mode, bool hangup_ignored = false,
                         const char* term = nullptr) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  if (openpty(&pty.master, &pty.slave, nullptr, nullptr, &ws) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return false;
  }
  tcgetattr(pty.slave, &pty.before);
  pty.pid = fork();
  if (pty.pid == 0) {
    close(pty.master);
    if (login_tty(pty.slave) != 0) _exit(126);
    if (hangup_ignored) signal(SIGHUP, SIG_IGN);
    exec_child(mode, nullptr, term);
  }
  return true;
}
#endif

// In a forked child: standard input, output and error on these descriptors
// (126 when one could not be opened), then `args` run (127 when it cannot).
[[noreturn]] inline void exec_on(int in, int out, int err, const std::vector<std::string>& args) {
  if (in < 0 || out < 0 || err < 0) ::_exit(126);
  ::dup2(in, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// What the terminal on standard error received, and the exit status (-1:
// ended otherwise).
struct PtyRun {
  std::string terminal;
  int status = -1;
};

// Runs `args` in `cwd` with standard input from /dev/null, standard output
// to `log` and standard error on a pseudo-terminal.
inline PtyRun run_with_stderr_on_a_pty(const std::string& cwd, const std::vector<std::string>& args,
                                       const std::string& log) {
  PtyRun run;
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    exec_on(::open("/dev/null", O_RDONLY), ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
            slave, args);
  }
  ::close(slave);
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has closed its side
    run.terminal.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(master);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

}  // namespace zolt::testing
