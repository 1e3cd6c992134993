// The whole run of the program, callable from main and from tests.
#pragma once

namespace zolt {

// Runs ZOLT with the arguments (CP437 already, argv[0] the program) and
// returns the exit status: 0 after the farewell, kRefusedStatus after it when
// a command-line operation was refused, or at once (one line on standard
// error) when the desk would start with standard output no terminal while a
// terminal is on standard input or an argument was passed over. Ends through ProgramExit on a fatal
// stop.
int run_program(int argc, const char* const* argv);

// The status of a command-line run whose operation was refused (nothing done).
inline constexpr int kRefusedStatus = 4;

// The status of a start refused because an argument is not UTF-8 text that
// CP437 can hold.
inline constexpr int kUnreadableArgumentStatus = 1;

// The status of a run whose text on standard output was lost in part: a
// write to it failed (not a closed pipe, which SIGPIPE ends).
inline constexpr int kLostOutputStatus = 5;

// The end of every run, its status given: the devices shut down (their last
// line written), then, when a write to standard output failed, a line on
// standard error saying so ("zolt: write error: No space left on device")
// and kLostOutputStatus in place of `status`, unless that is a fatal stop's
// (kFatalStatus): the work itself failed, and that stop's message says so.
int settle_standard_output(int status);

// The loading line on standard output.
void print_loading_line();

// Refuses such a start: the loading line, a one-line message, the status.
int refuse_unreadable_argument();

}  // namespace zolt
