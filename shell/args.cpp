#include "shell/args.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/model/cp437.h"
#include "platform/pc/console.h"
#include "platform/pc/devices.h"
#include "platform/files/names.h"
#include "platform/files/places.h"
#include "shell/long_options.h"
#include "ui/edit_field.h"
#include "ui/exit_status.h"

namespace zolt {

namespace {

constexpr std::string_view kUsageSwitch = "/?";
constexpr std::string_view kNocfgSwitch = "/nocfg";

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
    "\nSize : 3 To 4 100 000 000 Bytes: Digits, Then k K KiB, m M MiB, g G GiB (1024s)",
    "\n       Or KB, MB, GB (1000s); Or disk (1 440 000 Bytes, A Floppy Disk)",
    "\nZOLT /s file size [ --no-sums ] [ --recovery=N ] [ --replace ]",
    "\nZOLT /s - size --name=name [ ... ] : Split Standard Input, Stored As name",
    "\nZOLT /m base [ --output=place ] : --output=- Joins Onto Standard Output",
    "\nZOLT [ --no-sums ] [ --recovery=N ] [ --replace ] [ --output=folder ] [ /nocfg ]",
    "\n       : The Desk, For Its Splits And Merges",
    "\nZOLT --check base  |  ZOLT --repair base",
    "\n--no-sums : Write No Sum File (base.sum) Beside The Parts",
    "\n--recovery=N : Also Write N Recovery Parts, base.R01... (N From 1 To 64)",
    "\n--replace : Split Over The Set Of Another File With The Same Base",
    "\n--output=place : Join Into This Folder, Or Under This Name",
    "\n--check base : Check The Parts Against base.sum, Join Nothing",
    "\n--repair base : Rebuild Lost Or Changed Parts From The Recovery Parts",
    "\nLong Options Stand Anywhere But Among The Words After /s Or /m;",
    "\n--recovery, --output, --name Take The Next Word Too;",
    "\nAn Unknown Or Misplaced Long Option Is Refused (Status 3)",
    "\nA base May Follow Its Folder: /m /media/usb/BIG",
    "\n--help, --version : Alone",
    "\nExit Statuses : man zolt",
    kSeparator,
};

constexpr auto kInputWithoutName =
    "\n/s - Reads Standard Input: Give The Name To Store With --name=NAME..."_cp;

constexpr auto kInputIsTerminal =
    "\n/s - Reads Standard Input, Which Is A Terminal Here: Give It A Pipe Or A File..."_cp;

constexpr auto kNocfgRefused =
    "\nSorry, But You Can't Use -nocfg With /s Or /m : Only For IDE..."_cp;

// How long an operand counts for its field: the whole word (a size), or
// only its own name after any folder (a source's name as stored, a base).
std::size_t whole_length(std::string_view word) { return word.size(); }
std::size_t own_name_length(std::string_view word) { return split_path(word).leaf.size(); }

// A field of the command line that an operation fills from a fixed argument index.
struct Operand {
  std::string CommandLine::*field;
  std::size_t size;  // the room it is held to, with the terminator
  int index;
  const char* too_long;
  std::size_t (*length)(std::string_view word);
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
     {{&CommandLine::base, kBaseField, 2, kBaseTooLong, own_name_length}},
     1,
     1},
    {"/s",
     Operation::kSplit,
     4,
     kSplitMissing,
     kExitSplitArguments,
     {{&CommandLine::file, kFileField, 2, kFileTooLong, own_name_length},
      {&CommandLine::size, kFileField, 3, kSizeTooLong, whole_length}},
     2,
     2},
};

// Copies the operands into their fields of `line` and sets its operation; the
// message of the first that does not fit, nullptr when all fit.
const char* take_operands(const OperationSwitch& operation, const char* const* argv,
                          CommandLine& line) {
  for (int k = 0; k < operation.operand_count; ++k) {
    const Operand& operand = operation.operands[k];
    if (operand.length(argv[operand.index]) >= operand.size) return operand.too_long;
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

// A message of the scan (which begins with its line break) as one line on
// standard error.
void refuse_on_stderr(std::string_view message) {
  if (!message.empty() && message.front() == '\n') message.remove_prefix(1);
  devices().backend().write_stderr(cp437_to_utf8(message) + "\n");
}

}  // namespace

int refuse_option(const std::string& line) {
  devices().end_stdout_line();
  refuse_on_stderr(line);
  return kExitSplitArguments;
}

std::optional<int> refuse_base(const std::string& base) {
  const std::size_t length = own_name_length(base);
  if (length > 0 && length < kBaseField) return std::nullopt;
  const OperationSwitch& merge = kOperations[0];
  refuse_on_stderr(std::string_view(length == 0 ? merge.missing : kBaseTooLong));
  return merge.status;
}

int answer_system_option(const OptionValues& values) {
  if (values.help) {
    print_usage_text();
    for (const char* text : kHelpMore) console_print("%s", text);
    console_print("\n");
  } else {
    console_print("%s", kVersionLine);
  }
  return kExitDone;
}

CommandLineScan read_command_line(const TakenOptions& taken) {
  CommandLineScan scan;
  std::vector<const char*> argv;
  for (const std::string& word : taken.rest) argv.push_back(word.c_str());
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  int i = 1;
  while (i < argc) {
    scan.end_status = scan_pass(argc, argv.data(), i, scan);
    if (scan.end_status) return scan;
  }
  CommandLine& line = scan.line;
  if (!line.interactive() && line.nocfg) {
    scan.end_status = refuse(kNocfgRefused, kExitNocfgWithOperation);
    return scan;
  }
  const std::string_view asked = line.operation == Operation::kSplit   ? "/s"
                                 : line.operation == Operation::kMerge ? "/m"
                                                                       : "";
  if (const auto misplaced = misplaced_option(taken, run_of(taken, asked, line.file))) {
    scan.end_status = refuse_option(*misplaced);
    return scan;
  }
  const OptionValues& values = taken.values;
  line.sums = values.sums;
  line.recovery = values.recovery;
  line.replace = values.replace;
  line.output = values.output.value_or("");
  if (line.split_of_input()) {
    const std::string name = values.name.value_or("");
    if (!values.name || own_name_length(name) == 0) {
      scan.end_status = refuse(kInputWithoutName, kExitSplitArguments);
      return scan;
    }
    if (own_name_length(name) >= kFileField) {
      scan.end_status = refuse(kFileTooLong, kExitSplitArguments);
      return scan;
    }
    line.name = std::string(split_path(name).leaf);
    if (standard_input_is_terminal()) {
      scan.end_status = refuse(kInputIsTerminal, kExitSplitArguments);
      return scan;
    }
  }
  if (line.recovery < 0) {
    scan.end_status = refuse(kRecoveryRange, kExitSplitArguments);
  } else if (line.recovery > 0 && !line.sums) {
    scan.end_status = refuse(kRecoveryWithoutSums, kExitSplitArguments);
  }
  return scan;
}

CommandLineScan read_command_line(int argc, const char* const* argv) {
  const TakenOptions taken = take_long_options(argc, argv);
  if (taken.refusal) {
    CommandLineScan scan;
    scan.end_status = refuse_option(*taken.refusal);
    return scan;
  }
  return read_command_line(taken);
}

}  // namespace zolt
