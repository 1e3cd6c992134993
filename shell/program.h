// The whole run of the program, callable from main and from tests.
#pragma once

namespace zolt {

// Runs ZOLT with the arguments (CP437 already, argv[0] the program) and
// returns the exit status: 0 after the farewell, kRefusedStatus after it when
// a command-line operation was refused. Ends through ProgramExit on a fatal stop.
int run_program(int argc, const char* const* argv);

// The status of a command-line run whose operation was refused (nothing done).
inline constexpr int kRefusedStatus = 4;

// The status of a start refused because an argument is not UTF-8 text that
// CP437 can hold.
inline constexpr int kUnreadableArgumentStatus = 1;

// The loading line on standard output.
void print_loading_line();

// Refuses such a start: the loading line, a one-line message, the status.
int refuse_unreadable_argument();

}  // namespace zolt
