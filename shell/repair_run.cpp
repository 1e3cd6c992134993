#include "shell/repair_run.h"

#include <string>

#include "engine/repair.h"
#include "platform/model/cp437.h"
#include "platform/pc/devices.h"
#include "ui/plain_lines.h"

namespace zolt {

int answer_repair(const std::string& base) {
  const RepairOutcome outcome = repair_set(base.c_str(), 0);
  Devices& d = devices();
  for (const std::string& line : outcome.lines) {
    d.write_plain_stdout(cp437_shown_as_utf8(line) + "\n");
  }
  for (const std::string& line : outcome.errors) {
    d.backend().write_stderr(cp437_shown_as_utf8(line) + "\n");
  }
  if (outcome.stop) d.backend().write_stderr(failure_lines(*outcome.stop));
  return outcome.status;
}

}  // namespace zolt
