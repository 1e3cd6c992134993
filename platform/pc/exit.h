// Ending the program from anywhere: the way out unwinds to main, so every
// open stream is closed and the terminal is given back on the way.
#pragma once

namespace zolt {

// Thrown by exit_program; caught by main (and by tests) to read the status.
struct ProgramExit {
  int status = 0;
};

// Ends the run with `status`. Never returns.
[[noreturn]] void exit_program(int status);

}  // namespace zolt
