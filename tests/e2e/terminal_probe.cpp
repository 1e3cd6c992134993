// Asks the terminal it runs in for its 16 colour entries (OSC 4 ?) and its
// cursor style (DECRQSS), and writes what came back to a file, one line an
// answer, for the terminal matrix to compare before and after a run:
//   colour <n> <value>     each entry reported
//   cursor <text>          the cursor style reported, e.g. "2 q"; "none" if not
//   position <row> <col>   where the cursor stands (CSI 6n)
// The device attributes asked last tell that every answer is in.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>

namespace {

constexpr int kColours = 16;
constexpr int kWaitMs = 2000;

std::string query() {
  std::string q = "\x1bP$q q\x1b\\";
  // Ended by BEL: urxvt answers a question ended by ST with a bare ESC.
  for (int i = 0; i < kColours; ++i) q += "\x1b]4;" + std::to_string(i) + ";?\a";
  return q + "\x1b[6n\x1b[c";
}

// The answers up to the device attributes' (ESC [ ? ... c), or what came in time.
std::string read_answers(int fd) {
  std::string in;
  for (;;) {
    const std::size_t da = in.find("\x1b[?");
    if (da != std::string::npos && in.find('c', da) != std::string::npos) return in;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kWaitMs) <= 0) return in;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return in;
    in.append(buffer, static_cast<std::size_t>(n));
  }
}

// The body of each string answer (OSC or DCS) up to ST or BEL.
std::string report(const std::string& in) {
  std::map<int, std::string> colours;
  std::string cursor = "none";
  std::string position;
  const std::size_t report_at = in.find("\x1b[");
  for (std::size_t at = report_at; at != std::string::npos; at = in.find("\x1b[", at + 1)) {
    const std::size_t end = in.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || in[end] != 'R' || end == at + 2) continue;
    const std::string body = in.substr(at + 2, end - at - 2);
    const std::size_t semi = body.find(';');
    if (semi != std::string::npos) position = body.substr(0, semi) + " " + body.substr(semi + 1);
  }
  for (std::size_t at = in.find('\x1b'); at != std::string::npos; at = in.find('\x1b', at + 1)) {
    if (at + 1 >= in.size() || (in[at + 1] != ']' && in[at + 1] != 'P')) continue;
    std::size_t end = in.find_first_of("\x07\x1b", at + 2);
    if (end == std::string::npos) break;
    const std::string body = in.substr(at + 2, end - at - 2);
    if (in[at + 1] == ']' && body.rfind("4;", 0) == 0) {
      const std::size_t semi = body.find(';', 2);
      if (semi != std::string::npos) colours[std::stoi(body.substr(2))] = body.substr(semi + 1);
    } else if (in[at + 1] == 'P' && body.rfind("1$r", 0) == 0) {
      cursor = body.substr(3);
    }
    at = end;
  }
  std::string out;
  for (const auto& [index, value] : colours) {
    out += "colour " + std::to_string(index) + " " + value + "\n";
  }
  out += "cursor " + cursor + "\n";
  if (!position.empty()) out += "position " + position + "\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: terminal_probe FILE\n", stderr);
    return 64;
  }
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY);
  if (fd < 0) return 1;
  termios found{};
  if (::tcgetattr(fd, &found) != 0) return 1;
  termios raw = found;
  cfmakeraw(&raw);
  ::tcsetattr(fd, TCSANOW, &raw);
  const std::string q = query();
  if (::write(fd, q.data(), q.size()) != static_cast<ssize_t>(q.size())) return 1;
  const std::string answers = read_answers(fd);
  ::tcsetattr(fd, TCSAFLUSH, &found);
  const std::string text = report(answers);
  const std::string path = argv[1];
  const std::string temporary = path + ".part";
  std::FILE* f = std::fopen(temporary.c_str(), "w");
  if (f == nullptr) return 1;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !written) return 1;
  return std::rename(temporary.c_str(), path.c_str()) == 0 ? 0 : 1;
}
