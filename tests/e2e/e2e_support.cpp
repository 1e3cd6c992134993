#include "e2e/e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

namespace zolt::e2e {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollStep = std::chrono::milliseconds(20);

[[noreturn]] void exec_child(const std::vector<std::string>& argv, const ProcessOptions& options,
                             int out_fd) {
  if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
  const int in = ::open(options.stdin_path.c_str(), O_RDONLY);
  if (in < 0) ::_exit(126);
  ::dup2(in, STDIN_FILENO);
  ::dup2(out_fd, STDOUT_FILENO);
  if (options.stderr_path.empty()) {
    ::dup2(out_fd, STDERR_FILENO);
  } else {
    const int err = ::open(options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0) ::_exit(126);
    ::dup2(err, STDERR_FILENO);
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

std::string zolt_binary() {
  const char* path = std::getenv("ZOLT_BINARY");
  return path != nullptr ? path : "";
}

namespace {
// Reads what is available on `fd`, waiting at most `wait_ms` for it; false at end of file.
bool drain(int fd, std::string& out, int wait_ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, wait_ms) <= 0) return true;
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  out.append(buf, static_cast<std::size_t>(n));
  return true;
}

// Takes what is left in the pipe once the child has ended.
void drain_rest(int fd, std::string& out) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !drain(fd, out, 0)) return;
  }
}
}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  int fds[2];
  if (argv.empty() || ::pipe2(fds, O_CLOEXEC) != 0) return result;
  const pid_t pid = ::fork();
  if (pid == 0) exec_child(argv, options, fds[1]);
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return result;
  }
  const auto deadline = Clock::now() + options.timeout;
  int raw = 0;
  bool open = true;
  // The child's end is waited for, not the pipe's: a daemon it leaves behind
  // (the tmux server) may hold the pipe open.
  while (::waitpid(pid, &raw, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &raw, 0);
      break;
    }
    if (!open || !drain(fds[0], result.output, static_cast<int>(kPollStep.count()))) {
      open = false;
      std::this_thread::sleep_for(kPollStep);
    }
  }
  if (open) drain_rest(fds[0], result.output);
  ::close(fds[0]);
  result.status = result.timed_out ? -1 : decode_status(raw);
  return result;
}

bool tmux_available() {
  ProcessOptions o;
  o.timeout = std::chrono::milliseconds(10'000);
  return run_process({"tmux", "-V"}, o).status == 0;
}

bool near(const std::optional<Rgb>& actual, Rgb expected, int tolerance) {
  if (!actual) return false;
  return std::abs(actual->r - expected.r) <= tolerance &&
         std::abs(actual->g - expected.g) <= tolerance &&
         std::abs(actual->b - expected.b) <= tolerance;
}

// ---- TmuxPane ---------------------------------------------------------------

TmuxPane::TmuxPane() {
  static std::atomic<int> counter{0};
  socket_ = "zolt-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

TmuxPane::~TmuxPane() {
  if (started_) tmux({"kill-server"});
}

ProcessResult TmuxPane::tmux(std::vector<std::string> args) {
  args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
  ProcessOptions o;
  o.timeout = std::chrono::milliseconds(10'000);
  return run_process(args, o);
}

// The line tmux writes below a dead pane's last screen, scrolling it up one
// line (tmux 3.3) or not.
constexpr std::string_view kPaneEndedLine = "E2E-PANE-ENDED";

bool TmuxPane::start(const std::filesystem::path& cwd, const std::string& command,
                     bool remain_on_exit) {
  // The window is never attached, so it stays 80x25; no status line either.
  // The options are set on the server before the session's command starts.
  std::vector<std::string> args = {"start-server", ";", "set-option", "-g", "status", "off"};
  if (remain_on_exit) {
    args.insert(args.end(), {";", "set-option", "-g", "remain-on-exit", "on", ";", "set-option",
                             "-g", "remain-on-exit-format", std::string(kPaneEndedLine)});
  }
  args.insert(args.end(), {";", "new-session", "-d", "-s", "e2e", "-x", "80", "-y", "25", "-c",
                           cwd.string(), "-e", "COLORTERM=truecolor", command});
  started_ = tmux(args).status == 0;
  return started_;
}

// Dead: its output read to the end of the input. tmux writes its closing
// line when it has the command's exit status too, at once or later (and in
// some runs of tmux 3.3 never): the capture takes either state.
bool TmuxPane::dead() {
  return tmux({"display-message", "-p", "-t", "e2e", "#{pane_dead}"}).output.starts_with("1");
}

std::optional<PaneShot> TmuxPane::final_shot(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (!dead()) {
    if (Clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(kPollStep);
  }
  // One line of history holds the first row when the closing line scrolled it out.
  const std::string captured =
      tmux({"capture-pane", "-p", "-e", "-N", "-S", "-1", "-t", "e2e"}).output;
  std::vector<std::string> lines;
  std::istringstream in(captured);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const auto closing = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find(kPaneEndedLine) != std::string::npos;
  });
  if (closing - lines.begin() < kPaneRows) return std::nullopt;
  std::string rows;
  for (auto it = closing - kPaneRows; it != closing; ++it) rows += *it + "\n";
  last_ = PaneShot::parse(rows);
  return last_;
}

void TmuxPane::keys(const std::vector<std::string>& names) {
  std::vector<std::string> args{"send-keys", "-t", "e2e"};
  args.insert(args.end(), names.begin(), names.end());
  tmux(args);
}

void TmuxPane::literal(const std::string& text) {
  tmux({"send-keys", "-t", "e2e", "-l", text});
}

void TmuxPane::paste(const std::string& text) {
  tmux({"set-buffer", "--", text});
  tmux({"paste-buffer", "-p", "-d", "-t", "e2e"});
}

namespace {
std::string sgr_mouse(int column, int row, char final) {
  return "\x1b[<0;" + std::to_string(column) + ";" + std::to_string(row) + final;
}
std::string motion_to(int column, int row) {
  return "\x1b[<35;" + std::to_string(column) + ";" + std::to_string(row) + "M";
}
}  // namespace

// The pointer's motion onto the cell first, as terminals send it.
void TmuxPane::press(int column, int row) {
  literal(motion_to(column, row) + sgr_mouse(column, row, 'M'));
}
void TmuxPane::release(int column, int row) {
  literal(sgr_mouse(column, row, 'm'));
}
void TmuxPane::click(int column, int row) {
  literal(motion_to(column, row) + sgr_mouse(column, row, 'M') + sgr_mouse(column, row, 'm'));
}

PaneShot TmuxPane::shot() {
  return PaneShot::parse(capture());
}

std::string TmuxPane::capture() {
  return tmux({"capture-pane", "-p", "-e", "-N", "-t", "e2e"}).output;
}

bool TmuxPane::wait_for(const std::function<bool(const PaneShot&)>& ready,
                        std::chrono::milliseconds deadline) {
  // tmux may be read while it is still taking in a frame: a row the test
  // waits for can be drawn before the rows below it. Once the wait is met,
  // the screen is read again until two reads agree (a few at most: a screen
  // that keeps changing, such as a fade, is taken as it last stood).
  constexpr int kMostSettleReads = 5;
  const auto end = Clock::now() + deadline;
  for (;;) {
    std::string bytes = capture();
    last_ = PaneShot::parse(bytes);
    if (ready(last_)) {
      for (int read = 0; read < kMostSettleReads; ++read) {
        std::this_thread::sleep_for(kPollStep);
        std::string again = capture();
        if (again == bytes) break;
        PaneShot settled = PaneShot::parse(again);
        if (!ready(settled)) break;
        bytes = std::move(again);
        last_ = std::move(settled);
      }
      return true;
    }
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(kPollStep);
  }
}

bool TmuxPane::wait_for_text(int row, const std::string& needle,
                             std::chrono::milliseconds deadline) {
  return wait_for([&](const PaneShot& s) { return s.row_contains(row, needle); }, deadline);
}

bool TmuxPane::interrupt_program(bool ctrl_c) {
  if (ctrl_c) {
    keys({"C-c"});
    return true;
  }
  const int pid = program_pid();
  return pid > 0 && ::kill(pid, SIGTERM) == 0;
}

std::string TmuxPane::format(const std::string& text) {
  std::string out = tmux({"display-message", "-p", "-t", "e2e", text}).output;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

int TmuxPane::program_pid() {
  const auto r = tmux({"display-message", "-p", "-t", "e2e", "#{pane_pid}"});
  const int shell = std::atoi(r.output.c_str());
  if (shell <= 0) return -1;
  // The pane's shell runs the program as its child: find it by parent id.
  std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) +
                         "/children");
  int child = -1;
  if (children >> child) return child;
  return shell;  // the shell replaced itself with the program
}

// ---- files and processes ----------------------------------------------------

bool poll_until(const std::function<bool()>& ready, std::chrono::milliseconds deadline,
                std::chrono::milliseconds poll) {
  const auto end = Clock::now() + deadline;
  while (!ready()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

std::optional<std::string> wait_for_file(const std::filesystem::path& path,
                                         std::chrono::milliseconds deadline) {
  const bool filled = poll_until(
      [&] {
        std::error_code ec;
        return std::filesystem::file_size(path, ec) > 0 && !ec;
      },
      deadline, kPollStep);
  if (!filled) return std::nullopt;
  return read_file(path);
}

std::string pattern_bytes(std::size_t n, std::uint32_t seed) {
  std::string out(n, '\0');
  std::uint32_t x = seed;
  for (auto& c : out) {
    x = x * 1664525U + 1013904223U;
    c = static_cast<char>(x >> 24U);
  }
  return out;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string sha256sum_of(const std::filesystem::path& folder,
                         const std::vector<std::string>& names) {
  std::vector<std::string> argv{"sha256sum", "--"};
  argv.insert(argv.end(), names.begin(), names.end());
  ProcessOptions o;
  o.cwd = folder;
  o.stderr_path = "/dev/null";
  return run_process(argv, o).output;
}

std::string sha256sum_lines(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string lines;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zolt-sums-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (const auto& [name, bytes] : files) {
    write_file(folder / name, bytes);
    lines += sha256sum_of(folder, {name});
    std::filesystem::remove(folder / name);
  }
  std::filesystem::remove(folder);
  return lines;
}

}  // namespace zolt::e2e
