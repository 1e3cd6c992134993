// The way out of the program: an exception that unwinds to main.
#include "platform/pc/exit.h"

namespace zolt {

void exit_program(int status) {
  throw ProgramExit{status};
}

}  // namespace zolt
