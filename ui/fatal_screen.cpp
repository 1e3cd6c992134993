/*
 * Ends a failed run: the plain view is offered the failure first, and the screen prints it only
 * when that view declines.
 */
#include "ui/fatal_screen.h"

#include "engine/failures.h"
#include "platform/pc/console.h"
#include "platform/pc/exit.h"
#include "platform/pc/video.h"
#include "ui/exit_status.h"
#include "ui/plain_lines.h"

namespace zolt {

namespace {

// The lines at the top left, the name in them as its glyphs.
void print_failure(const Failure& failure) {
  const std::string& message = failure.message;
  if (failure.file_at == std::string::npos) {
    console_print("%s", message.c_str());
    return;
  }
  console_print("%s", message.substr(0, failure.file_at).c_str());
  // The name is cut by its own length, so the message must hold it whole at file_at.
  print_shown(std::string_view(message).substr(failure.file_at, failure.file.size()));
  console_print("%s", message.substr(failure.file_at + failure.file.size()).c_str());
}

}  // namespace

void stop_with(const Failure& failure) {
  setmode(kTextMode);
  // False in every mode but kStreams, so a kAfterFarewell run prints here too.
  if (!plain_lines().failure(failure)) print_failure(failure);
  exit_program(kExitFatal);
}

}  // namespace zolt
