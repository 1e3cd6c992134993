// The whole run of the program, callable from main and from tests.
#pragma once

namespace zolt {

// Runs ZOLT with the arguments (CP437 already, argv[0] the program) and
// returns the exit status (exit_status.h): done after the farewell, refused
// after it when a command-line operation was refused, or at once (one line
// on standard error) when the desk would start with standard output no
// terminal while a terminal is on standard input or an argument was passed
// over. Ends through ProgramExit on a fatal stop.
int run_program(int argc, const char* const* argv);

// The end of every run, its status given: the devices shut down (their last
// line written), then, when a write to standard output failed, a line on
// standard error saying so ("zolt: write error: No space left on device"),
// and kExitLostOutput in place of a kExitDone: the lines are lost though the
// work is done. Any other status stands, as it tells more.
int settle_standard_output(int status);

// The loading line on standard output.
void print_loading_line();

// Refuses such a start: the loading line, a one-line message, the status.
int refuse_unreadable_argument();

}  // namespace zolt
