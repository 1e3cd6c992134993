#include "shell/args.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/model/cp437.h"
#include "platform/pc/console.h"
#include "platform/pc/devices.h"
#include "shell/long_options.h"
#include "ui/edit_field.h"
#include "ui/exit_status.h"

namespace zolt {

namespace {

constexpr std::string_view kUsageSwitch = "/?";
constexpr std::string_view kNocfgSwitch = "/nocfg";

constexpr std::string_view kCheckOption = "--check";
constexpr std::string_view kRepairOption = "--repair";
constexpr const char* kVersionLine = "ZOLT 1.711\n";

constexpr auto kRecoveryRange = "\nThe Recovery Parts Are 1 To 64 (--recovery=N)..."_cp;
constexpr auto kRecoveryWithoutSums =
    "\nRecovery Parts Need The Sum File: --recovery Goes Without --no-sums..."_cp;

constexpr auto kSeparator =
    "\n──────────────────────────────────────────────────────────────────────────────"_cp;
static_assert(kSeparator.size() == 79);
constexpr auto kUsageLine =
    "\nUsage For Command Line Is:\nZOLT [ /s | /m ] [ /nocfg ] file [size]"_cp;
constexpr auto kUsageSwitches =
    "\n/s : Split\n/m : Merge\nSize : File Size When Spliting\n"
    "/nocfg : If No CFG File Exists (For Compatibility Whith Others Spliters...)"_cp;
constexpr auto kUsageAdvice = "\nTry Use This Option As Less As You Can : Runs Only From IDE..."_cp;
constexpr const char* kUsage[] = {kSeparator,     kUsageLine,   kSeparator,
                                  kUsageSwitches, kUsageAdvice, kSeparator};

// `--help`: the usage text, then the size's range and the long options.
constexpr const char* kHelpMore[] = {
    "\nSize : 3 To 4 100 000 000 Bytes, Or disk (1 440 000 Bytes, A Floppy Disk)",
    "\nZOLT /s file size [ --no-sums ] [ --recovery=N ]",
    "\nZOLT [ --no-sums ] [ --recovery=N ] [ /nocfg ] : The Desk, For Its Splits",
    "\nZOLT --check base  |  ZOLT --repair base",
    "\n--no-sums : Write No Sum File (base.sum) Beside The Parts",
    "\n--recovery=N : Also Write N Recovery Parts, base.R01... (N From 1 To 64)",
    "\n--check base : Check The Parts Against base.sum, Join Nothing",
    "\n--repair base : Rebuild Lost Or Changed Parts From The Recovery Parts",
    "\nLong Options Are Read Only After /s file size, Or In A Run Without /s Or /m",
    "\n--help, --version : As The First Argument Only",
    "\nExit Statuses : man zolt",
    kSeparator,
};

constexpr auto kNocfgRefused =
    "\nSorry, But You Can't Use -nocfg With /s Or /m : Only For IDE..."_cp;

// A field of the command line that an operation fills from a fixed argument index.
struct Operand {
  std::string CommandLine::*field;
  std::size_t size;  // the room it is held to, with the terminator
  int index;
  const char* too_long;
};

// An operation switch: `/m` or `/s`. It needs `argc` >= `min_argc`, takes
// its operands from the fixed indices whatever its own place, and moves the
// scan on by `advance`.
struct OperationSwitch {
  std::string_view name;
  Operation mode;
  int min_argc;
  const char* missing;
  int status;
  Operand operands[2];
  int operand_count;
  int advance;
};

constexpr auto kMergeMissing = "\nYou Must Give A File To Merge..."_cp;
constexpr auto kSplitMissing = "\nYou Must Give The File And The Cutting Size..."_cp;
constexpr auto kBaseTooLong = "\nThe Base Name Is Too Long (8 Characters At Most)..."_cp;
constexpr auto kFileTooLong = "\nThe File Name Is Too Long (19 Characters At Most)..."_cp;
constexpr auto kSizeTooLong = "\nThe Cutting Size Is Too Long (19 Characters At Most)..."_cp;

// In the order the scan tests them.
const OperationSwitch kOperations[] = {
    {"/m",
     Operation::kMerge,
     3,
     kMergeMissing,
     kExitMergeArguments,
     {{&CommandLine::base, kBaseField, 2, kBaseTooLong}},
     1,
     1},
    {"/s",
     Operation::kSplit,
     4,
     kSplitMissing,
     kExitSplitArguments,
     {{&CommandLine::file, kFileField, 2, kFileTooLong},
      {&CommandLine::size, kFileField, 3, kSizeTooLong}},
     2,
     2},
};

// Copies the operands into their fields of `line` and sets its operation; the
// message of the first that does not fit, nullptr when all fit.
const char* take_operands(const OperationSwitch& operation, const char* const* argv,
                          CommandLine& line) {
  for (int k = 0; k < operation.operand_count; ++k) {
    if (std::strlen(argv[operation.operands[k].index]) >= operation.operands[k].size) {
      return operation.operands[k].too_long;
    }
  }
  for (int k = 0; k < operation.operand_count; ++k) {
    const Operand& operand = operation.operands[k];
    line.*operand.field = argv[operand.index];
  }
  line.operation = operation.mode;
  return nullptr;
}

// On the screen as the loading line; where standard output is no terminal,
// on standard error, where a script looks for it, as a whole line (the
// loading line ended first).
int refuse(const char* message, int status) {
  Devices& d = devices();
  if (d.backend().has_view()) {
    console_print("%s", message);
    return status;
  }
  std::string_view line = message;
  if (line.starts_with('\n')) line.remove_prefix(1);
  d.end_stdout_line();
  d.backend().write_stderr(cp437_to_utf8(line) + "\n");
  return status;
}

void print_usage_text() {
  for (const char* text : kUsage) console_print("%s", text);
}

int print_usage() {
  print_usage_text();
  return kExitUsage;
}

// One pass of the scan at argv[i]; advances i. Returns the status when the
// run ends here. An operation switch found where it lacks its operands is
// refused as its own missing-argument error: for the switch at the pass's
// position that is the scan's own check, and for "/s" right after a "/m"
// (with too few arguments) it keeps the copy from reading past the list.
std::optional<int> scan_pass(int argc, const char* const* argv, int& i, CommandLineScan& scan) {
  if (argv[i] == kUsageSwitch) return print_usage();
  CommandLine& line = scan.line;
  const int at = i;
  for (const OperationSwitch& operation : kOperations) {
    if (i >= argc || argv[i] != operation.name) continue;
    if (argc < operation.min_argc) return refuse(operation.missing, operation.status);
    if (const char* too_long = take_operands(operation, argv, line)) {
      return refuse(too_long, operation.status);
    }
    i += operation.advance;
  }
  if (i == at && argv[i] != kNocfgSwitch) scan.ignored.push_back(at);
  if (i < argc && argv[i] == kNocfgSwitch) line.nocfg = true;
  ++i;
  return std::nullopt;
}

// The arguments the scan acts on wherever they stand (from argv[2] on, an
// operand of its own is still a switch to it).
constexpr std::string_view kScannedSwitches[] = {kUsageSwitch, "/m", "/s"};

// The scan would ignore argv[1] and everything after it: no switch it acts on
// stands from argv[2] on (argv[1] is a long option, no switch).
bool scan_ignores_all(int argc, const char* const* argv) {
  for (int i = 2; i < argc; ++i) {
    for (const std::string_view name : kScannedSwitches) {
      if (argv[i] == name) return false;
    }
  }
  return true;
}

// A message of the scan (which begins with its line break) as one line on
// standard error.
void refuse_on_stderr(std::string_view message) {
  if (!message.empty() && message.front() == '\n') message.remove_prefix(1);
  devices().backend().write_stderr(cp437_to_utf8(message) + "\n");
}

}  // namespace

std::optional<CheckOption> read_base_option(int argc, const char* const* argv,
                                            std::string_view option) {
  if (argc < 2 || argv[1] != option || !scan_ignores_all(argc, argv)) return std::nullopt;
  CheckOption check;
  const OperationSwitch& merge = kOperations[0];
  if (argc < merge.min_argc) {
    refuse_on_stderr(std::string_view(merge.missing));
    check.end_status = merge.status;
  } else if (std::strlen(argv[2]) >= kBaseField) {
    refuse_on_stderr(std::string_view(kBaseTooLong));
    check.end_status = merge.status;
  } else {
    check.base = argv[2];
  }
  return check;
}

std::optional<CheckOption> read_check_option(int argc, const char* const* argv) {
  return read_base_option(argc, argv, kCheckOption);
}

std::optional<CheckOption> read_repair_option(int argc, const char* const* argv) {
  return read_base_option(argc, argv, kRepairOption);
}

std::optional<int> answer_system_option(int argc, const char* const* argv) {
  if (argc < 2) return std::nullopt;
  if (argv[1] == kHelpOption) {
    print_usage_text();
    for (const char* text : kHelpMore) console_print("%s", text);
    console_print("\n");
    return kExitDone;
  }
  if (argv[1] == kVersionOption) {
    console_print("%s", kVersionLine);
    return kExitDone;
  }
  return std::nullopt;
}

CommandLineScan read_command_line(int argc, const char* const* argv) {
  CommandLineScan scan;
  int i = 1;
  while (i < argc) {
    scan.end_status = scan_pass(argc, argv, i, scan);
    if (scan.end_status) return scan;
  }
  if (!scan.line.interactive() && scan.line.nocfg) {
    scan.end_status = refuse(kNocfgRefused, kExitNocfgWithOperation);
    return scan;
  }
  read_long_options(argv, scan.ignored, scan.line);
  if (scan.line.recovery < 0) {
    scan.end_status = refuse(kRecoveryRange, kExitSplitArguments);
  } else if (scan.line.recovery > 0 && !scan.line.sums) {
    scan.end_status = refuse(kRecoveryWithoutSums, kExitSplitArguments);
  }
  return scan;
}

}  // namespace zolt
