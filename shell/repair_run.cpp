/*
 * Answers a command line that asks for a repair, and returns nullopt when the option is not there,
 * so the caller can go on with another kind of run. The repair finishes before anything is
 * printed: its lines then go to standard output, and its errors, followed by the lines of a stop,
 * go to standard error.
 */
#include "shell/repair_run.h"

#include <string>
#include <string_view>

#include "engine/repair.h"
#include "platform/model/cp437.h"
#include "platform/pc/devices.h"
#include "shell/args.h"
#include "ui/plain_lines.h"

namespace zolt {

namespace {

constexpr std::string_view kRepairOption = "--repair";
}  // namespace

std::optional<int> answer_repair(int argc, const char* const* argv) {
  const std::optional<CheckOption> option = read_base_option(argc, argv, kRepairOption);
  if (!option) return std::nullopt;
  // The option was found but the reader already settled how the run ends, so no repair starts.
  if (option->end_status) return option->end_status;
  const RepairOutcome outcome = repair_set(option->base.c_str(), 0);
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
