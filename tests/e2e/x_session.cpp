// The virtual X server and its emulator window.
#include "e2e/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace zolt::e2e {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kServerStart = std::chrono::milliseconds(10'000);
constexpr auto kWindowWait = std::chrono::milliseconds(10'000);
constexpr auto kWindowPoll = std::chrono::milliseconds(20);
// The keys typed: a few milliseconds apart, as the emulators take them.
constexpr const char* kTypeDelayMs = "4";

extern "C" char** environ;

// Copies the inherited environment without the names in `add`, then appends those, so a name is
// never listed twice: with DISPLAY=:0 inherited and {"DISPLAY", ":7"} added, only DISPLAY=:7 is
// left.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& add) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "COLORTERM" || name == "TMUX" || name == "STY" || add.count(name) != 0) continue;
    env.push_back(entry);
  }
  for (const auto& [name, value] : add) {
    std::string entry = name;
    entry += '=';
    entry += value;
    env.push_back(std::move(entry));
  }
  return env;
}

// The pointers borrow from `strings`, which must outlive them and stay unchanged. The null at the
// end is what tells exec where the list stops.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Forks `argv` with `env`, output to /dev/null; its pid or -1.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, int keep_fd = -1) {
  // The parent, or a failed fork with -1, returns here; everything below runs in the child alone
  // and ends in exec or _exit.
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setpgid(0, 0);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, STDIN_FILENO);
  ::dup2(null, STDOUT_FILENO);
  ::dup2(null, STDERR_FILENO);
  // Clears close-on-exec in the child only, so this one descriptor outlives the exec while the
  // parent's copy keeps its flag.
  if (keep_fd >= 0) ::fcntl(keep_fd, F_SETFD, 0);
  std::vector<char*> args = pointers(argv);
  std::vector<char*> envp = pointers(env);
  ::execvpe(args[0], args.data(), envp.data());
  ::_exit(127);
}

// Relies on the setpgid in spawn for the group kill. The second kill reaches a child that has not
// yet made its group, and the wait reaps it.
void stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(-pid, SIGKILL);  // its own process group: the shell and the program in it too
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Makes a second call do nothing, so a pid the system may have reused is not killed.
  pid = -1;
}

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path == nullptr ? "/usr/bin:/bin" : path;
  std::size_t at = 0;
  while (at <= dirs.size()) {
    // The last entry has no colon, so its end is capped at the length. With "/usr/bin:/bin" the
    // entries end at 8 and 13, then `at` becomes 14 and the loop stops.
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    if (::access((dirs.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

std::vector<std::string> missing_x_programs(const std::string& emulator) {
  std::vector<std::string> missing;
  for (const std::string& p :
       {std::string("Xvfb"), std::string("xdotool"), std::string("xwd"), emulator}) {
    if (!on_path(p)) missing.push_back(p);
  }
  return missing;
}

// Xvfb picks a free display itself and writes its number to the pipe. On any failure display_
// stays empty, which makes running() false.
XSession::XSession(std::filesystem::path scratch) : scratch_(std::move(scratch)) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  server_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", "-noreset"},
                  environment_with({}), fds[1]);
  ::close(fds[1]);
  std::string number;
  const auto deadline = Clock::now() + kServerStart;
  while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    // Short waits let the loop look at the deadline again while the server is silent.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[32];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    // The parent has closed its own write end, so a server that dies early gives end of file here
    // instead of a full wait.
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // Only a number ended by its newline is whole: "7\n" gives ":7", while a lone "7" could be the
  // start of "71".
  if (number.find('\n') != std::string::npos) display_ = ":" + number.substr(0, number.find('\n'));
}

XSession::~XSession() {
  stop(terminal_);
  stop(server_);
}

// Blocks until the program ends. Gives its exit code, 127 if it could not be executed, or -1 if
// the fork failed or a signal ended it.
int XSession::run(const std::vector<std::string>& argv) {
  const pid_t pid = spawn(argv, environment_with({{"DISPLAY", display_}}));
  if (pid < 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool XSession::start_terminal(const std::vector<std::string>& argv,
                              const std::map<std::string, std::string>& env) {
  if (!running()) return false;
  std::map<std::string, std::string> all = env;
  // Set last, so it wins over a DISPLAY given by the caller.
  all["DISPLAY"] = display_;
  terminal_ = spawn(argv, environment_with(all));
  if (terminal_ < 0) return false;
  if (!find_window()) return false;
  run({"xdotool", "windowfocus", "--sync", window_});
  return true;
}

bool XSession::find_window() {
  const std::filesystem::path id = scratch_ / "window-id";
  const auto deadline = Clock::now() + kWindowWait;
  window_.clear();
  while (Clock::now() < deadline) {
    // spawn sends output to /dev/null, so the shell redirects the id into a file that is read back
    // below.
    const std::string command = "xdotool search --onlyvisible --pid " + std::to_string(terminal_) +
                                " 2>/dev/null | head -n 1 > '" + id.string() + "'";
    run({"sh", "-c", command});
    std::FILE* f = std::fopen(id.c_str(), "r");
    char buffer[32] = {};
    if (f != nullptr) {
      // An empty file means no window is visible yet, and the loop tries again.
      if (std::fgets(buffer, sizeof buffer, f) == nullptr) buffer[0] = 0;
      std::fclose(f);
    }
    window_ = buffer;
    while (!window_.empty() && (window_.back() == '\n')) window_.pop_back();
    if (!window_.empty()) break;
    std::this_thread::sleep_for(kWindowPoll);
  }
  return !window_.empty();
}

void XSession::key(const std::string& name) {
  // No window is named, so the key goes to whichever has the focus, given in start_terminal.
  run({"xdotool", "key", "--clearmodifiers", name});
}

void XSession::type(const std::string& text) {
  run({"xdotool", "type", "--delay", kTypeDelayMs, text});
}

std::optional<std::pair<int, int>> XSession::window_size() {
  const std::filesystem::path file = scratch_ / "window-size";
  run({"sh", "-c", "xdotool getwindowgeometry --shell " + window_ + " > '" + file.string() + "'"});
  int width = 0;
  int height = 0;
  std::FILE* f = std::fopen(file.c_str(), "r");
  if (f == nullptr) return std::nullopt;
  char line[64];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    // Each scan assigns only when its prefix matches, so "HEIGHT=479" leaves the width alone and
    // other lines change nothing.
    std::sscanf(line, "WIDTH=%d", &width);
    std::sscanf(line, "HEIGHT=%d", &height);
  }
  std::fclose(f);
  if (width <= 0 || height <= 0) return std::nullopt;
  return std::pair{width, height};
}

void XSession::resize(int width, int height) {
  run({"xdotool", "windowsize", "--sync", window_, std::to_string(width), std::to_string(height)});
}

void XSession::pointer_to(int x, int y) {
  run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
}

void XSession::click_at(int x, int y) {
  run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

std::optional<XwdImage> XSession::grab() {
  // Alternates between grab0.xwd and grab1.xwd, so a long wait that grabs repeatedly keeps two
  // files at most.
  const std::filesystem::path file = scratch_ / ("grab" + std::to_string(grabs_++ % 2) + ".xwd");
  // Stopping on failure keeps an older picture under the same name from being taken for the new
  // one.
  if (run({"xwd", "-silent", "-id", window_, "-out", file.string()}) != 0) return std::nullopt;
  return XwdImage::parse(read_file(file));
}

}  // namespace zolt::e2e
