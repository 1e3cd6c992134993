#include "shell/program.h"

#include <optional>
#include <string>

#include "engine/fatal.h"
#include "platform/files/machine.h"
#include "platform/files/stream.h"
#include "platform/pc/console.h"
#include "platform/pc/devices.h"
#include "shell/args.h"
#include "shell/farewell.h"
#include "shell/long_options.h"
#include "shell/repair_run.h"
#include "shell/windows.h"
#include "ui/check_lines.h"
#include "ui/menu.h"
#include "ui/plain_lines.h"
#include "ui/presentation.h"

namespace zolt {

void print_loading_line() {
  console_print("\nLoading ZOLT... (/? For Help)");
}

int refuse_unreadable_argument() {
  print_loading_line();
  console_print("\nAn Argument Holds A Character ZOLT Cannot Read...");
  return kUnreadableArgumentStatus;
}

int settle_standard_output(int status) {
  Devices& d = devices();
  d.shutdown();
  const int error = d.backend().stdout_error();
  if (error == 0) return status;
  d.backend().write_stderr("zolt: write error: " + system_reason(error) + "\n");
  return status == kFatalStatus ? status : kLostOutputStatus;
}

namespace {

// The plain view this run takes, from the operation asked and the streams.
PlainMode plain_mode_of_run(const CommandLine& line) {
  const Backend& backend = devices().backend();
  return plain_mode_for(!line.interactive(), backend.has_view(), backend.has_keyboard());
}

constexpr const char* kNoDeskHere =
    "No Terminal On Standard Output For The Desk: Use /s, /m, /nocfg Or /? (Written Exactly)...";

// The desk would start where nobody sees it: standard output is no terminal,
// and either a person is at a terminal on standard input, or an argument was
// passed over (a switch mistyped, `/S` or `-s`). With neither, the desk runs
// headless on its input, as a script may drive it.
bool desk_unseen(const CommandLineScan& scan, const char* const* argv) {
  const Backend& backend = devices().backend();
  if (!scan.line.interactive() || backend.has_view()) return false;
  return backend.has_keyboard() || !unread_arguments(argv, scan.ignored).empty();
}

int refuse_unseen_desk() {
  devices().end_stdout_line();
  devices().backend().write_stderr(std::string(kNoDeskHere) + "\n");
  return kRefusedStatus;
}

// A count of threads forced from the environment: `text` in decimal digits
// alone, from `least` to the processors this process may run on; nullopt for
// anything else.
std::optional<int> forced_count(const std::string& text, int least) {
  constexpr std::size_t kMostDigits = 5;
  if (text.empty() || text.size() > kMostDigits) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < least || value > usable_cpus()) return std::nullopt;
  return value;
}

// Tests and benchmarks force the split's copying threads with
// ZOLT_SPLIT_WORKERS=N (1 to the processors allowed); anything else leaves
// the choice to the split.
int split_workers_from_environment() {
  return forced_count(devices().backend().environment("ZOLT_SPLIT_WORKERS"), 1).value_or(0);
}

// Tests and benchmarks force the threads that hash a merge's parts with
// ZOLT_MERGE_PROOF_THREADS=N (0, the join's own one pass, to the processors
// allowed); anything else leaves the choice to the merge.
int merge_proof_threads_from_environment() {
  return forced_count(devices().backend().environment("ZOLT_MERGE_PROOF_THREADS"), 0)
      .value_or(-1);
}

}  // namespace

int run_program(int argc, const char* const* argv) {
  if (const auto status = answer_system_option(argc, argv)) return *status;
  if (const std::optional<CheckOption> check = read_check_option(argc, argv)) {
    return check->end_status ? *check->end_status : check_lines(check->base);
  }
  if (const auto status = answer_repair(argc, argv)) return *status;
  const int windows_version = windows();
  print_loading_line();
  const CommandLineScan scan = read_command_line(argc, argv);
  if (scan.end_status) return *scan.end_status;
  if (desk_unseen(scan, argv)) return refuse_unseen_desk();
  CommandLine line = scan.line;
  line.split_workers = split_workers_from_environment();
  line.merge_proof_threads = merge_proof_threads_from_environment();
  plain_lines().start(plain_mode_of_run(line));
  if (line.interactive()) present(line, windows_version);
  const OperationEnd end = menu(line, windows_version);
  farewell();
  plain_lines().repeat_kept();
  return !line.interactive() && end == OperationEnd::kRefused ? kRefusedStatus : 0;
}

}  // namespace zolt
