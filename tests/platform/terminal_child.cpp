// A small program for the terminal backend's tests: it takes the terminal (or
// the pipes) as the real program does, then leaves the way argv[1] names.
//   exit0, exit255, stdexit: draw, read one key, then exit with 0, ProgramExit 255,
//     std::exit(3)
//   wait: draw, then read input until killed (or the input ends)
//   keys N: read N keys with getch and print their codes on standard output
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/pc/console.h"
#include "platform/pc/devices.h"
#include "platform/pc/exit.h"
#include "platform/terminal/terminal_backend.h"

namespace {

// A marker the parent waits for, in colours, with the console cursor set.
void draw() {
  zolt::Devices& d = zolt::devices();
  d.use();
  zolt::Screen& s = d.screen();
  constexpr std::string_view kMarker = "READY";
  for (std::size_t i = 0; i < kMarker.size(); ++i) {
    s.at(10 + static_cast<int>(i), 5) = zolt::Cell{static_cast<std::uint8_t>(kMarker[i]), 0x1E};
  }
  s.set_cursor_type(zolt::kCursorHidden);
  s.move_cursor(3, 7);
  d.refresh();
}

int run(std::string_view mode, int count) {
  if (mode == "keys") {
    std::string codes;
    for (int i = 0; i < count; ++i) codes += std::to_string(zolt::getch()) + " ";
    zolt::console_print("%s\n", codes.c_str());
    return 0;
  }
  draw();
  if (mode != "wait") zolt::getch();
  if (mode == "exit255") zolt::exit_program(255);
  if (mode == "stdexit") std::exit(3);
  if (mode == "wait") {
    while (!zolt::devices().input_ended()) zolt::devices().idle();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  zolt::install_devices(zolt::make_terminal_backend());
  int status = 0;
  try {
    status = run(argv[1], argc > 2 ? std::atoi(argv[2]) : 0);
  } catch (const zolt::ProgramExit& e) {
    status = e.status;
  }
  zolt::uninstall_devices();
  return status;
}
