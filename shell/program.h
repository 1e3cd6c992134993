// The whole run of the program, callable from main and from tests.
#pragma once

namespace zolt {

// Runs ZOLT with the arguments (CP437 already, argv[0] the program) and
// returns the exit status. Ends through ProgramExit on a fatal stop.
int run_program(int argc, const char* const* argv);

}  // namespace zolt
