#include "ui/fatal_screen.h"

#include "engine/fatal.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/video.h"
#include "ui/plain_lines.h"

namespace zolt {

void stop_with(const Failure& failure) {
  setmode(kTextMode);
  if (!plain_lines().failure(failure)) printf("%s", failure.message.c_str());
  exit_program(kFatalStatus);
}

}  // namespace zolt
