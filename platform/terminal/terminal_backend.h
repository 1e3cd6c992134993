// The production Backend: the process's terminal, or pipes.
#pragma once

#include <memory>

#include "platform/terminal/backend.h"

namespace zolt {

// A backend over standard input and output. It changes nothing on the
// terminal until take(); from then on every way out (exit, a fatal signal,
// SIGINT, SIGTERM, SIGHUP) gives the terminal back as it was found.
std::unique_ptr<Backend> make_terminal_backend();

}  // namespace zolt
