// The fatal stop: text mode reset, message lines on standard output, status 255.
#pragma once

namespace zolt {

inline constexpr int kFatalStatus = 255;

[[noreturn]] void fatal_creation_error(const char* name);  // the name could not be created
[[noreturn]] void fatal_not_found(const char* name);       // the part could not be opened
// One formatted line (printf rules) and the stop.
[[noreturn]] void fatal_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zolt
