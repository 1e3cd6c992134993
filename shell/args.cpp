#include "shell/args.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/model/cp437.h"
#include "platform/pc/console.h"
#include "ui/edit_field.h"

namespace zolt {

namespace {

constexpr std::string_view kUsageSwitch = "/?";
constexpr std::string_view kNocfgSwitch = "/nocfg";

constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kVersionOption = "--version";
constexpr const char* kVersionLine = "ZOLT 1.711\n";

constexpr int kUsageStatus = 1;
constexpr int kAnsweredStatus = 0;
constexpr int kNocfgRefusedStatus = 10;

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

// A long option, read only where the scan ignores the argument: from the
// fourth argument on after `/s FILE SIZE`, or anywhere in a run that starts
// the desk; elsewhere (in an operand's place, or with `/m`) it is what the
// scan makes of it. A name ending in '=' takes the rest of the argument as
// its value (empty for the others).
struct LongOption {
  std::string_view name;
  void (*take)(CommandLine& line, std::string_view value);
};

const LongOption kLongOptions[] = {
    {"--no-sums", [](CommandLine& line, std::string_view) { line.sums = false; }},
};

// The first argument a long option may stand at after `/s FILE SIZE`.
constexpr int kFirstAfterSplitOperands = 4;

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
     2,
     {{&CommandLine::base, kBaseField, 2, kBaseTooLong}},
     1,
     1},
    {"/s",
     Operation::kSplit,
     4,
     kSplitMissing,
     3,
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

int refuse(const char* message, int status) {
  printf("%s", message);
  return status;
}

void print_usage_text() {
  for (const char* text : kUsage) printf("%s", text);
}

int print_usage() {
  print_usage_text();
  return kUsageStatus;
}

// One pass of the scan at argv[i]; advances i. Returns the status when the
// run ends here. An operation switch found where it lacks its operands is
// refused as its own missing-argument error: for the switch at the pass's
// position that is the scan's own check, and for "/s" right after a "/m"
// (with too few arguments) it keeps the copy from reading past the list.
std::optional<int> scan_pass(int argc, const char* const* argv, int& i, CommandLine& line) {
  if (argv[i] == kUsageSwitch) return print_usage();
  for (const OperationSwitch& operation : kOperations) {
    if (i >= argc || argv[i] != operation.name) continue;
    if (argc < operation.min_argc) return refuse(operation.missing, operation.status);
    if (const char* too_long = take_operands(operation, argv, line)) {
      return refuse(too_long, operation.status);
    }
    i += operation.advance;
  }
  if (i < argc && argv[i] == kNocfgSwitch) line.nocfg = true;
  ++i;
  return std::nullopt;
}

// The long options among the arguments the scan left aside.
void read_long_options(int argc, const char* const* argv, CommandLine& line) {
  const int first = line.operation == Operation::kSplit  ? kFirstAfterSplitOperands
                    : line.operation == Operation::kNone ? 1
                                                         : argc;
  for (int k = first; k < argc; ++k) {
    const std::string_view argument = argv[k];
    for (const LongOption& option : kLongOptions) {
      const bool takes_value = option.name.back() == '=';
      if (takes_value ? argument.substr(0, option.name.size()) == option.name
                      : argument == option.name) {
        option.take(line, takes_value ? argument.substr(option.name.size()) : std::string_view());
      }
    }
  }
}

}  // namespace

std::optional<int> answer_system_option(int argc, const char* const* argv) {
  if (argc < 2) return std::nullopt;
  if (argv[1] == kHelpOption) {
    print_usage_text();
    printf("\n");
    return kAnsweredStatus;
  }
  if (argv[1] == kVersionOption) {
    printf("%s", kVersionLine);
    return kAnsweredStatus;
  }
  return std::nullopt;
}

CommandLineScan read_command_line(int argc, const char* const* argv) {
  CommandLineScan scan;
  int i = 1;
  while (i < argc) {
    scan.end_status = scan_pass(argc, argv, i, scan.line);
    if (scan.end_status) return scan;
  }
  if (!scan.line.interactive() && scan.line.nocfg) {
    scan.end_status = refuse(kNocfgRefused, kNocfgRefusedStatus);
    return scan;
  }
  read_long_options(argc, argv, scan.line);
  return scan;
}

}  // namespace zolt
