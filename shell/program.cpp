#include "shell/program.h"

#include "platform/console.h"
#include "platform/state.h"
#include "shell/args.h"
#include "shell/farewell.h"
#include "shell/windows.h"
#include "ui/menu.h"
#include "ui/presentation.h"

namespace zolt {

void print_loading_line() {
  printf("\nLoading ZOLT... (/? For Help)");
}

int refuse_unreadable_argument() {
  print_loading_line();
  printf("\nAn Argument Holds A Character ZOLT Cannot Read...");
  return kUnreadableArgumentStatus;
}

int run_program(int argc, const char* const* argv) {
  windows();
  print_loading_line();
  if (const auto status = read_command_line(argc, argv)) return *status;
  if (cmdline == 0) present();
  menu();
  farewell();
  return 0;
}

}  // namespace zolt
