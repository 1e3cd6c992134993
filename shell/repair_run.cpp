#include "shell/repair_run.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <thread>

#include "engine/repair.h"
#include "platform/model/cp437.h"
#include "platform/pc/devices.h"

namespace zolt {

namespace {

// Beyond eight threads the rebuild's reads gain nothing more.
constexpr int kMostRepairThreads = 8;

int repair_threads() {
  const auto cpus = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cpus, 1, kMostRepairThreads);
}

}  // namespace

int answer_repair(const std::string& base) {
  const RepairOutcome outcome = repair_set(base.c_str(), repair_threads());
  Devices& d = devices();
  for (const std::string& line : outcome.lines) {
    d.write_plain_stdout(cp437_shown_as_utf8(line) + "\n");
  }
  for (const std::string& line : outcome.errors) {
    d.backend().write_stderr(cp437_shown_as_utf8(line) + "\n");
  }
  return outcome.status;
}

}  // namespace zolt
