/*
 * Runs a repair under the plain view's progress line, then prints its outcome and turns it into an
 * exit status.
 */
#include "ui/repair_lines.h"

#include "engine/repair.h"
#include "platform/model/cp437.h"
#include "platform/pc/devices.h"
#include "ui/exit_status.h"
#include "ui/plain_lines.h"

namespace zolt {

int repair_lines(const std::string& base, int workers) {
  plain_lines().start(PlainMode::kStreams);
  PlainProgress progress;
  const RepairOutcome outcome = repair_set(base.c_str(), workers, &progress);
  // Erased before anything else is written, so a refusal or failure on standard error starts on a
  // clean line.
  plain_lines().end_progress();
  Devices& d = devices();
  for (const std::string& line : outcome.lines)
    d.write_plain_stdout(cp437_shown_as_utf8(line) + "\n");
  if (outcome.refusal) {
    d.backend().write_stderr(cp437_shown_as_utf8(outcome.refusal->line()) + "\n");
    return kExitRefused;
  }
  if (outcome.failure) {
    // Already UTF-8 with each line ended, so neither conversion nor newline is added here.
    d.backend().write_stderr(failure_lines(*outcome.failure));
    return kExitFatal;
  }
  return kExitDone;
}

}  // namespace zolt
