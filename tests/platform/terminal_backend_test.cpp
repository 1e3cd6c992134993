// The terminal backend on a real pseudo-terminal and on pipes: a child
// program takes the terminal, draws and leaves in one of the ways out; the
// terminal must be given back as it was found every time.
#include "platform/terminal/terminal_backend.h"

#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/terminal_palette.h"
#include "support/pty_support.h"

#include "support/vterm_view.h"

namespace zolt {
namespace {

using testing::ChildEnd;
using testing::collect;
using testing::exec_child;
using testing::frame_drawn;
using testing::kMarker;
using testing::Pty;
using testing::same_termios;
using testing::start_on_pty;

enum class Action { kKey, kTerm, kHangup, kHangupThenTerm, kInterruptKey, kSegv };

struct Case {
  const char* name;
  const char* mode;
  Action action;
  ChildEnd end;
  // The last frame is drawn on the normal screen and stays; otherwise the
  // user's screen comes back as it was.
  bool final_frame;
  std::pair<int, int> cursor;  // where the shell's prompt comes back
};

// What the terminal showed before the child started.
constexpr std::string_view kUserScreen = "USER SCREEN\r\n";

struct PtyResult {
  ChildEnd end;
  std::string output;
  std::size_t output_at_marker = std::string::npos;
  termios before{}, during{}, after{};
};

PtyResult run_on_pty(const Case& c) {
  PtyResult r;
  Pty pty;
  if (!start_on_pty(pty, c.mode, c.action == Action::kHangupThenTerm)) return r;
  r.before = pty.before;
  const int master = pty.master;
  const int slave = pty.slave;
  const pid_t pid = pty.pid;
  r.end = collect(pid, master, r.output, [&](const std::string& out) {
    if (r.output_at_marker != std::string::npos || !frame_drawn(out)) return;
    r.output_at_marker = out.size();
    tcgetattr(slave, &r.during);
    switch (c.action) {
      case Action::kKey:
        write(master, "x", 1);
        break;
      case Action::kTerm:
        kill(pid, SIGTERM);
        break;
      case Action::kHangup:
        kill(pid, SIGHUP);
        break;
      case Action::kHangupThenTerm:
        kill(pid, SIGHUP);
        kill(pid, SIGTERM);
        break;
      case Action::kSegv:
        kill(pid, SIGSEGV);
        break;
      case Action::kInterruptKey:
        write(master, "\x03", 1);  // Ctrl+C through the line discipline
        break;
    }
  });
  tcgetattr(slave, &r.after);
  return r;
}

TEST(TerminalBackendTest, GivesTheTerminalBackOnEveryWayOut) {
  const Case cases[] = {
      {"exit 0", "exit0", Action::kKey, {true, 0}, true, {1, 8}},
      {"exit 255 by ProgramExit", "exit255", Action::kKey, {true, 255}, true, {1, 8}},
      // Restored by the safety net at exit: no final frame.
      {"std::exit", "stdexit", Action::kKey, {true, 3}, false, {1, 2}},
      {"SIGTERM", "wait", Action::kTerm, {false, SIGTERM}, false, {1, 2}},
      {"SIGHUP", "wait", Action::kHangup, {false, SIGHUP}, false, {1, 2}},
      {"SIGHUP ignored from the start stays ignored",
       "wait",
       Action::kHangupThenTerm,
       {false, SIGTERM},
       false,
       {1, 2}},
      {"Ctrl+C", "wait", Action::kInterruptKey, {false, SIGINT}, false, {1, 2}},
      {"SIGSEGV", "wait", Action::kSegv, {false, SIGSEGV}, false, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PtyResult r = run_on_pty(c);
    EXPECT_EQ(r.end, c.end);
    ASSERT_NE(r.output_at_marker, std::string::npos) << "never drew: " << r.output;
    // Raw while taken, signals kept; as found afterwards.
    EXPECT_EQ(r.during.c_lflag & (ICANON | ECHO), 0U);
    EXPECT_NE(r.during.c_lflag & ISIG, 0U);
    EXPECT_TRUE(same_termios(r.before, r.after));
    testing::VtermView view;
    view.feed(kUserScreen);
    view.feed(std::string_view(r.output).substr(0, r.output_at_marker));
    EXPECT_EQ(view.mouse_mode(), VTERM_PROP_MOUSE_MOVE);
    EXPECT_TRUE(view.on_alternate_screen());
    EXPECT_EQ(view.glyph(1, 1), U' ');
    view.feed(std::string_view(r.output).substr(r.output_at_marker));
    EXPECT_EQ(view.mouse_mode(), VTERM_PROP_MOUSE_NONE);
    // Bracketed paste on while taken, off after (libvterm tells no mode of it).
    EXPECT_NE(r.output.substr(0, r.output_at_marker).find("\x1b[?2004h"), std::string::npos);
    EXPECT_NE(r.output.find("\x1b[?2004l", r.output_at_marker), std::string::npos);
    EXPECT_FALSE(view.on_alternate_screen());
    EXPECT_TRUE(view.cursor_visible());
    EXPECT_EQ(view.cursor(), c.cursor);
    if (c.final_frame) {
      EXPECT_EQ(view.glyph(10, 5), U'R');  // the final frame stays on the screen
      EXPECT_EQ(view.fg(10, 5), (testing::ViewRgb{255, 255, 85}));
      EXPECT_EQ(view.glyph(1, 1), U' ');
    } else {
      EXPECT_EQ(view.glyph(1, 1), U'U');  // the user's screen is back
      EXPECT_EQ(view.glyph(10, 5), U' ');
    }
    // A terminal with no alternate screen: what the program drew is gone,
    // unless it is the final frame, meant to stay.
    testing::VtermView one_screen(25, 80, false);
    one_screen.feed(kUserScreen);
    one_screen.feed(r.output);
    EXPECT_FALSE(one_screen.on_alternate_screen());
    if (c.final_frame) {
      EXPECT_EQ(one_screen.glyph(10, 5), U'R');
    } else {
      EXPECT_TRUE(one_screen.blank()) << "the program's screen stayed";
    }
  }
}

TEST(TerminalBackendTest, SmallWindowIsAskedToGrowThenEverythingIsDrawnAgain) {
  Pty pty;
  ASSERT_TRUE(start_on_pty(pty, "wait"));
  enum class Step { kDrawing, kSmall, kRedrawn } step = Step::kDrawing;
  std::size_t small_at = 0;
  std::size_t redrawn_at = 0;
  std::string output;
  const ChildEnd end = collect(pty.pid, pty.master, output, [&](const std::string& out) {
    if (step == Step::kDrawing && frame_drawn(out)) {
      small_at = out.size();
      step = Step::kSmall;
      pty.resize(80, 24);
    } else if (step == Step::kSmall && out.find("80 x 25", small_at) != std::string::npos) {
      small_at = out.size();
      step = Step::kRedrawn;
      pty.resize(100, 30);
    } else if (step == Step::kRedrawn && frame_drawn(out, small_at) && redrawn_at == 0) {
      redrawn_at = out.size();
      kill(pty.pid, SIGTERM);
    }
  });
  EXPECT_EQ(end, (ChildEnd{false, SIGTERM}));
  ASSERT_EQ(step, Step::kRedrawn) << output;
  EXPECT_EQ(output.find("\x1b[8;25;80t"), output.rfind("\x1b[8;25;80t"));  // asked once
  EXPECT_NE(output.find("\x1b[8;25;80t"), std::string::npos);
  testing::VtermView view(30, 100);
  view.feed(std::string_view(output).substr(0, redrawn_at));
  EXPECT_EQ(view.glyph(10, 5), U'R');
  EXPECT_EQ(view.glyph(1, 1), U' ');  // the request line is drawn over
  EXPECT_EQ(view.bg(90, 28), (testing::ViewRgb{0, 0, 0}));
}

// A pty that behaves like konsole: asked to grow to 80x25, it sets the pty
// to 80x25 and keeps its window, 478 x 244 pixels for 59 x 14 cells. The
// notice for a larger window stays; a later change to more cells in the
// same pixels (a smaller font) is believed and the frame drawn.
TEST(TerminalBackendTest, AWindowThatDidNotGrowKeepsTheNotice) {
  constexpr unsigned short kPixelWidth = 478;
  constexpr unsigned short kPixelHeight = 244;
  constexpr std::string_view kResizeRequest = "\x1b[8;25;80t";
  // Long enough for the child to draw after the pty's change, were it to.
  constexpr int kDrawWaitMs = 500;
  Pty pty;
  ASSERT_TRUE(start_on_pty(pty, "wait"));
  enum class Step { kDrawing, kSmall, kGrown } step = Step::kDrawing;
  std::string after_answer;
  std::size_t grown_at = 0;
  std::size_t redrawn_at = 0;
  std::string output;
  const ChildEnd end = collect(pty.pid, pty.master, output, [&](const std::string& out) {
    if (step == Step::kDrawing && frame_drawn(out)) {
      step = Step::kSmall;
      pty.resize(59, 14, kPixelWidth, kPixelHeight);
    } else if (step == Step::kSmall && out.find(kResizeRequest) != std::string::npos) {
      pty.resize(80, 25, kPixelWidth, kPixelHeight);  // the window stays as it is
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrawWaitMs);
      while (std::chrono::steady_clock::now() < until) {
        pollfd p{pty.master, POLLIN, 0};
        char buffer[4096];
        if (poll(&p, 1, 10) > 0) {
          const ssize_t n = read(pty.master, buffer, sizeof buffer);
          if (n > 0) after_answer.append(buffer, static_cast<std::size_t>(n));
        }
      }
      step = Step::kGrown;
      grown_at = out.size();
      pty.resize(100, 30, kPixelWidth, kPixelHeight);
    } else if (step == Step::kGrown && redrawn_at == 0 && frame_drawn(out, grown_at)) {
      redrawn_at = out.size();
      kill(pty.pid, SIGTERM);
    }
  });
  EXPECT_EQ(end, (ChildEnd{false, SIGTERM}));
  ASSERT_EQ(step, Step::kGrown) << output;
  EXPECT_EQ(after_answer.find(kMarker), std::string::npos) << "drawn for the size reported";
  testing::VtermView window(14, 59);
  window.feed(std::string_view(output).substr(0, grown_at));
  window.feed(after_answer);
  // The window shows the newest 14 of the 25 rows it claims: the notice
  // stands on the first of them.
  EXPECT_EQ(window.glyph(1, 25 - 14 + 1), U'Z') << "the notice for a larger window, in view";
  EXPECT_NE(redrawn_at, 0U) << "the smaller font's size not believed";
}

// An xterm's answers: entries 0-14 reported (15 is not), then the device
// attributes that end them.
std::string xterm_answers() {
  std::string answers;
  for (int i = 0; i < 15; ++i)
    answers += "\x1b]4;" + std::to_string(i) + ";rgb:0101/0202/0303\x1b\\";
  return answers + "\x1b[?64;1;2;22c";
}

// The same terminal's answers to the two entries asked back once the table
// is set: as set (cyan and light cyan), then the device attributes.
std::string xterm_read_back() {
  return "\x1b]4;6;rgb:0000/aaaa/aaaa\x1b\\\x1b]4;14;rgb:5555/ffff/ffff\x1b\\\x1b[?64;1;2;22c";
}

// On a pty whose far side answers as xterm does: the 16 entries are set, one
// a sequence, two asked back, the answers never read as keys, and every way
// out puts back what was reported.
TEST(TerminalBackendTest, AnXtermsColourTableIsSetAndPutBack) {
  const struct {
    const char* name;
    const char* mode;
    ChildEnd end;
  } cases[] = {{"exit after a key", "exit0", {true, 0}}, {"SIGTERM", "wait", {false, SIGTERM}}};
  const std::string check = palette_check_query();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    ASSERT_TRUE(start_on_pty(pty, c.mode, false, "xterm"));
    bool answered = false;
    std::size_t checked_at = std::string::npos;
    std::size_t set_at = std::string::npos;
    std::size_t ended_at = std::string::npos;
    std::string output;
    const ChildEnd end = collect(pty.pid, pty.master, output, [&](const std::string& out) {
      if (!answered && out.find("\x1b]4;15;?\a\x1b[c") != std::string::npos) {
        answered = true;
        const std::string answers = xterm_answers();
        write(pty.master, answers.data(), answers.size());
      }
      if (answered && checked_at == std::string::npos) {
        checked_at = out.find(check);
        if (checked_at != std::string::npos) {
          const std::string read_back = xterm_read_back();
          write(pty.master, read_back.data(), read_back.size());
        }
      }
      if (checked_at != std::string::npos && set_at == std::string::npos) {
        const std::size_t at = out.find("\x1b]4;0;rgb:00/00/00\x1b\\", checked_at);
        if (at != std::string::npos && frame_drawn(out, at)) set_at = at;
      }
      if (set_at != std::string::npos && ended_at == std::string::npos) {
        ended_at = out.size();
        if (std::string_view(c.mode) == "wait") {
          kill(pty.pid, SIGTERM);
        } else {
          write(pty.master, "x", 1);
        }
      }
    });
    EXPECT_EQ(end, c.end);
    ASSERT_NE(checked_at, std::string::npos) << "no entry was asked back: " << output;
    const std::string trial = output.substr(0, checked_at);
    EXPECT_NE(trial.find("\x1b]4;6;rgb:00/aa/aa\x1b\\"), std::string::npos) << "set, then asked";
    ASSERT_NE(set_at, std::string::npos) << "the table was never set: " << output;
    const std::string setting = output.substr(set_at, output.find("\x1b[", set_at) - set_at);
    EXPECT_NE(setting.find("\x1b]4;1;rgb:aa/00/00\x1b\\"), std::string::npos) << setting;
    EXPECT_NE(setting.find("\x1b]4;3;rgb:aa/55/00\x1b\\"), std::string::npos) << setting;
    EXPECT_NE(setting.find("\x1b]4;11;rgb:ff/ff/55\x1b\\"), std::string::npos) << setting;
    const std::string tail = output.substr(ended_at);
    const std::size_t put_back =
        tail.find("\x1b]4;0;rgb:0101/0202/0303\x1b\\\x1b]4;1;rgb:0101/0202/0303\x1b\\");
    ASSERT_NE(put_back, std::string::npos) << tail;
    EXPECT_NE(tail.find("\x1b]4;14;rgb:0101/0202/0303\x1b\\\x1b]104;15\x1b\\"), std::string::npos);
    EXPECT_EQ(output.find("\x1b]P"), std::string::npos) << "the Linux console's form";
  }
}

// A minimal job-control shell, forked: it leads a session on the pty, runs
// the child as a foreground job, and reports its stops on `to_test`. Each byte
// on `from_test` continues the job in the foreground.
[[noreturn]] void run_job_shell(int slave, int to_test, int from_test) {
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  signal(SIGTTOU, SIG_IGN);  // a shell moves the foreground group freely
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    tcsetpgrp(slave, getpid());
    signal(SIGTTOU, SIG_DFL);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    exec_child("wait");
  }
  setpgid(job, job);
  tcsetpgrp(slave, job);
  write(to_test, &job, sizeof job);
  for (;;) {
    int st = 0;
    if (waitpid(job, &st, WUNTRACED) != job) _exit(120);
    if (!WIFSTOPPED(st)) _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
    tcsetpgrp(slave, getpgrp());
    write(to_test, "S", 1);
    char go = 0;
    if (read(from_test, &go, 1) != 1) _exit(121);
    tcsetpgrp(slave, job);
    kill(-job, SIGCONT);
  }
}

TEST(TerminalBackendTest, CtrlZGivesTheTerminalBackAndContinueTakesItAgain) {
  int master = -1;
  int slave = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  termios before{};
  tcgetattr(slave, &before);
  int to_test[2];
  int from_test[2];
  ASSERT_EQ(pipe(to_test), 0);
  ASSERT_EQ(pipe(from_test), 0);
  const pid_t shell = fork();
  if (shell == 0) {
    close(master);
    run_job_shell(slave, to_test[1], from_test[0]);
  }
  pid_t job = 0;
  ASSERT_EQ(read(to_test[0], &job, sizeof job), static_cast<ssize_t>(sizeof job));

  enum class Step { kDrawing, kStopped, kRedrawn } step = Step::kDrawing;
  std::size_t stop_at = 0;
  termios while_stopped{};
  termios after_continue{};
  std::string output;
  const ChildEnd end = collect(shell, master, output, [&](const std::string& out) {
    if (step == Step::kDrawing && frame_drawn(out)) {
      write(master, "\x1a", 1);  // Ctrl+Z
      char stopped = 0;
      if (read(to_test[0], &stopped, 1) == 1) {
        tcgetattr(slave, &while_stopped);
        stop_at = out.size();
        step = Step::kStopped;
        write(from_test[1], "C", 1);
      }
    } else if (step == Step::kStopped && out.find(kMarker, stop_at) != std::string::npos) {
      tcgetattr(slave, &after_continue);  // drawn again: taken again
      step = Step::kRedrawn;
      kill(job, SIGTERM);
    }
  });
  EXPECT_EQ(end, (ChildEnd{true, 128 + SIGTERM}));
  ASSERT_EQ(step, Step::kRedrawn) << output;
  EXPECT_TRUE(same_termios(before, while_stopped));
  EXPECT_EQ(after_continue.c_lflag & (ICANON | ECHO), 0U);
  // Between the first drawing and the redraw: reporting off for the stop, on again.
  const std::size_t first = output.find(kMarker);
  const std::string between = output.substr(first, output.find(kMarker, stop_at) - first);
  const std::size_t off = between.find("\x1b[?1003l");
  ASSERT_NE(off, std::string::npos);
  EXPECT_NE(between.find("\x1b[?1003h", off), std::string::npos);
  const std::size_t paste_off = between.find("\x1b[?2004l");
  ASSERT_NE(paste_off, std::string::npos);
  EXPECT_NE(between.find("\x1b[?2004h", paste_off), std::string::npos);
  // The user's screen shown while stopped, the program's again after.
  const std::size_t normal = between.find("\x1b[?1049l");
  ASSERT_NE(normal, std::string::npos);
  const std::size_t retaken = between.find("\x1b[?1049h", normal);
  EXPECT_NE(retaken, std::string::npos);
  // Where the terminal has no alternate screen, the stopped program's frame
  // is gone from the only one until it is taken again.
  testing::VtermView one_screen(25, 80, false);
  one_screen.feed(std::string_view(output).substr(0, first + retaken));
  EXPECT_EQ(one_screen.glyph(10, 5), U' ') << "the frame stayed while stopped";
  for (int fd : {master, slave, to_test[0], to_test[1], from_test[0], from_test[1]}) close(fd);
}

// Runs the child with `input` as its standard input (a pipe that then ends)
// and its standard output a pipe; returns what it printed.
std::string run_on_pipes(const std::string& input, int keys, ChildEnd* end) {
  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    const std::string count = std::to_string(keys);
    exec_child("keys", count.c_str());
  }
  close(in[0]);
  close(out[1]);
  if (!input.empty()) write(in[1], input.data(), input.size());
  close(in[1]);
  std::string printed;
  *end = collect(pid, out[0], printed, nullptr);
  close(out[0]);
  return printed;
}

TEST(TerminalBackendTest, KeysFromAPipeThatEnds) {
  struct PipeCase {
    const char* name;
    std::string input;
    int keys;
    std::string printed;
  };
  const PipeCase cases[] = {
      {"Down then Enter, then Esc for ever", "\x1b[B\r", 5, "0 80 13 27 27 \n"},
      {"nothing at all", "", 3, "27 27 27 \n"},
      {"a lone ESC at the end", "a\x1b", 3, "97 27 27 \n"},
      {"text in UTF-8", "é\n", 2, "130 13 \n"},
  };
  for (const PipeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ChildEnd end;
    // Printed as plain text: no view, so no escape sequences either.
    EXPECT_EQ(run_on_pipes(c.input, c.keys, &end), c.printed);
    EXPECT_EQ(end, (ChildEnd{true, 0}));
  }
}

}  // namespace
}  // namespace zolt
