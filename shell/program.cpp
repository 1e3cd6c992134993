#include "shell/program.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/crew.h"
#include "platform/files/machine.h"
#include "platform/files/names.h"
#include "platform/files/places.h"
#include "platform/files/stream.h"
#include "platform/model/cp437.h"
#include "platform/pc/console.h"
#include "platform/pc/devices.h"
#include "shell/args.h"
#include "shell/farewell.h"
#include "shell/long_options.h"
#include "shell/windows.h"
#include "ui/check_lines.h"
#include "ui/exit_status.h"
#include "ui/menu.h"
#include "ui/plain_lines.h"
#include "ui/presentation.h"
#include "ui/repair_lines.h"

namespace zolt {

void print_loading_line() {
  console_print("\nLoading ZOLT... (/? For Help)");
}

int refuse_unreadable_argument() {
  print_loading_line();
  console_print("\nAn Argument Holds A Character ZOLT Cannot Read...");
  return kExitUsage;
}

int settle_standard_output(int status) {
  Devices& d = devices();
  d.shutdown();
  const int error = d.backend().stdout_error();
  if (error == 0) return status;
  d.backend().write_stderr("zolt: write error: " + system_reason(error) + "\n");
  return status == kExitDone ? kExitLostOutput : status;
}

namespace {

// The plain view this run takes, from the operation asked and the streams.
PlainMode plain_mode_of_run(const CommandLine& line) {
  const Backend& backend = devices().backend();
  return plain_mode_for(!line.interactive(), backend.has_view(), backend.has_keyboard());
}

constexpr std::string_view kStandardOutput = "-";
constexpr const char* kOutputIsTerminal =
    "--output=- Writes The Join To Standard Output, Which Is A Terminal Here: Give It A Pipe...";
constexpr const char* kOutputStreamWithMergeOnly =
    "--output=- Goes With /m Only (See zolt --help)...";

constexpr const char* kUnnamedFolder =
    "The Current Folder Cannot Be Named: Give --output As A Full Path...";

constexpr const char* kNoDeskHere =
    "No Terminal On Standard Output For The Desk: Use /s, /m, /nocfg Or /? (Written Exactly)...";

// The desk would start where nobody sees it: standard output is no terminal,
// and either a person is at a terminal on standard input, or an argument was
// passed over (a switch mistyped, `/S` or `-s`). With neither, the desk runs
// headless on its input, as a script may drive it.
bool desk_unseen(const CommandLineScan& scan) {
  const Backend& backend = devices().backend();
  if (!scan.line.interactive() || backend.has_view()) return false;
  return backend.has_keyboard() || !scan.ignored.empty();
}

int refuse_unseen_desk() {
  devices().end_stdout_line();
  devices().backend().write_stderr(std::string(kNoDeskHere) + "\n");
  return kExitRefused;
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
  return forced_count(devices().backend().environment("ZOLT_MERGE_PROOF_THREADS"), 0).value_or(-1);
}

// A base given after its folder (`/m /media/usb/BIG`): the run works in
// that folder, on the bare base, so that every name of the set is made
// there as it is in the current one. An output named from the current
// folder is first made absolute. The status when the folder cannot be
// entered (one line on standard error), else nullopt.
std::optional<int> enter_set_folder(std::string& base, std::string* output, int refused_status) {
  const PathParts path = split_path(base);
  if (path.folder.empty()) return std::nullopt;
  Devices& d = devices();
  if (output != nullptr && !output->empty() && !output->starts_with('/') &&
      *output != kStandardOutput) {
    const std::optional<std::string> here = current_folder();
    if (!here) {
      d.end_stdout_line();
      d.backend().write_stderr(std::string(kUnnamedFolder) + "\n");
      return refused_status;
    }
    *output = *here + *output;
  }
  const std::string folder(path.folder);
  if (const int error = enter_folder(folder.c_str())) {
    d.end_stdout_line();
    d.backend().write_stderr(cp437_shown_as_utf8(folder) + ": " + system_reason(error) + "\n");
    return refused_status;
  }
  base = std::string(path.leaf);
  return std::nullopt;
}

// The runs of one long option alone: `--help`, `--version`, `--check BASE`,
// `--repair BASE`. nullopt for any other run.
std::optional<int> answer_option_run(const TakenOptions& taken) {
  const unsigned run = run_of(taken, "", "");
  if (run != kRunAlone && run != kRunCheck && run != kRunRepair) return std::nullopt;
  if (const auto misplaced = misplaced_option(taken, run)) return refuse_option(*misplaced);
  if (run == kRunAlone) return answer_system_option(taken.values);
  std::string base = run == kRunCheck ? *taken.values.check : *taken.values.repair;
  if (const auto refused = refuse_base(base)) return refused;
  if (const auto refused = enter_set_folder(base, nullptr, kExitRefused)) return refused;
  return run == kRunCheck ? check_lines(base) : repair_lines(base, 0);
}

}  // namespace

int run_program(int argc, const char* const* argv) {
  const TakenOptions taken = take_long_options(argc, argv);
  if (taken.refusal) return refuse_option(*taken.refusal);
  if (const auto status = answer_option_run(taken)) return *status;
  // Standard output is the join's before a line is printed.
  std::shared_ptr<Stream> joined_stream;
  if (taken.values.output == kStandardOutput) {
    if (standard_output_is_terminal()) return refuse_option(kOutputIsTerminal);
    joined_stream = std::make_shared<Stream>(take_standard_output());
  }
  const int windows_version = windows();
  print_loading_line();
  const CommandLineScan scan = read_command_line(taken);
  if (scan.end_status) return *scan.end_status;
  if (joined_stream && scan.line.operation != Operation::kMerge) {
    return refuse_option(kOutputStreamWithMergeOnly);
  }
  if (desk_unseen(scan)) return refuse_unseen_desk();
  CommandLine line = scan.line;
  line.joined_stream = joined_stream;
  if (line.split_of_input()) line.input = std::make_shared<Stream>(take_standard_input());
  if (line.operation == Operation::kMerge && !split_path(line.base).folder.empty()) {
    if (const auto refused = refuse_base(line.base)) return *refused;  // a folder alone
    if (const auto refused = enter_set_folder(line.base, &line.output, kExitRefused)) {
      return *refused;
    }
  }
  line.split_workers = split_workers_from_environment();
  line.merge_proof_threads = merge_proof_threads_from_environment();
  plain_lines().start(plain_mode_of_run(line));
  if (line.interactive()) present(line, windows_version);
  const OperationEnd end = menu(line, windows_version);
  farewell();
  plain_lines().repeat_kept();
  return !line.interactive() && end == OperationEnd::kRefused ? kExitRefused : kExitDone;
}

}  // namespace zolt
