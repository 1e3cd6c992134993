#include "ui/fatal_screen.h"

#include "engine/fatal.h"
#include "platform/pc/console.h"
#include "platform/pc/exit.h"
#include "platform/pc/video.h"
#include "ui/plain_lines.h"

namespace zolt {

void stop_with(const Failure& failure) {
  setmode(kTextMode);
  if (!plain_lines().failure(failure)) printf("%s", failure.message.c_str());
  exit_program(kFatalStatus);
}

}  // namespace zolt
