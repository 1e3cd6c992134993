/*
 * Separates the long options from the other words, then judges whether they suit the run asked
 * for. take_long_options goes through the words once; an option found in the kLongOptions table
 * stores its value through its own function and is noted in the given list. The caller then names
 * the run with run_of, which for a split or merge needs the switch and file scanned from the
 * remaining words, and passes it to misplaced_option. Refusals come back as text; nothing is
 * printed here.
 */
#include "shell/long_options.h"

#include <cstddef>

#include "engine/set_layout.h"

namespace zolt {

namespace {

constexpr std::string_view kOptionStart = "--";
constexpr unsigned kSplitRuns = kRunSplit | kRunSplitStdin | kRunDesk;

void take_no_sums(OptionValues& v, std::string_view) {
  v.sums = false;
}
// A bad count is kept as -1 instead of being refused here; read_command_line refuses it after the
// switches are scanned.
void take_recovery(OptionValues& v, std::string_view n) {
  v.recovery = recovery_count(n);
}
void take_replace(OptionValues& v, std::string_view) {
  v.replace = true;
}
void take_output(OptionValues& v, std::string_view place) {
  v.output = std::string(place);
}
void take_name(OptionValues& v, std::string_view name) {
  v.name = std::string(name);
}
void take_check(OptionValues& v, std::string_view base) {
  v.check = std::string(base);
}
void take_repair(OptionValues& v, std::string_view base) {
  v.repair = std::string(base);
}
void take_help(OptionValues& v, std::string_view) {
  v.help = true;
}
void take_version(OptionValues& v, std::string_view) {
  v.version = true;
}

constexpr LongOption kLongOptions[] = {
    {"--no-sums", false, kSplitRuns, take_no_sums},
    {"--recovery", true, kSplitRuns, take_recovery},
    {"--replace", false, kSplitRuns, take_replace},
    {"--name", true, kRunSplitStdin, take_name},
    {"--output", true, kRunDesk | kRunMerge, take_output},
    {kCheckOption, true, kRunCheck, take_check},
    {kRepairOption, true, kRunRepair, take_repair},
    {kHelpOption, false, kRunAlone, take_help},
    {kVersionOption, false, kRunAlone, take_version},
};

// The switches whose operands are never options, and how many words each takes.
struct OperandSwitch {
  std::string_view name;
  int operands;
};
constexpr OperandSwitch kOperandSwitches[] = {{"/s", 2}, {"/m", 1}};

// How each run is named in a refusal.
struct RunName {
  unsigned run;
  const char* name;
};
constexpr RunName kRunNames[] = {
    {kRunSplit, "/s"}, {kRunSplitStdin, "/s -"}, {kRunDesk, "The Desk"},
    {kRunMerge, "/m"}, {kRunCheck, "--check"},   {kRunRepair, "--repair"},
};

constexpr const char* kPointer = " (See zolt --help)...";
constexpr std::string_view kStdinSource = "-";

// The first name answers for a bit without an entry; kRunAlone is the only RunKind bit like that,
// and misplaced_option returns before asking for it.
const char* run_name(unsigned run) {
  for (const RunName& r : kRunNames) {
    if (r.run == run) return r.name;
  }
  return kRunNames[0].name;
}

// The option `word` names, by the name before any '='; nullptr for none.
const LongOption* option_named(std::string_view word) {
  // Without '=' find gives npos and the whole word is the name; "--check=BIG" gives "--check".
  const std::string_view name = word.substr(0, word.find('='));
  for (const LongOption& option : kLongOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

int operands_of_switch(std::string_view word) {
  for (const OperandSwitch& s : kOperandSwitches) {
    if (s.name == word) return s.operands;
  }
  return 0;
}

// Reads the option at argv[i] (and its operand, when given apart) into
// `taken`; moves i past what it read. False when it is refused.
bool take_option(int argc, const char* const* argv, int& i, TakenOptions& taken) {
  const std::string_view word = argv[i];
  const LongOption* option = option_named(word);
  if (option == nullptr) {
    taken.refusal = std::string(word) + ": Unknown Option" + kPointer;
    return false;
  }
  const bool with_value = word.size() > option->name.size();  // `=` follows the name
  if (with_value && !option->takes_operand) {
    taken.refusal = std::string(option->name) + " Takes No Value" + kPointer;
    return false;
  }
  std::string_view operand;
  // A value after '=' may be empty: "--name=" passes an empty operand, while "--name" as the last
  // word is refused.
  if (with_value) {
    operand = word.substr(option->name.size() + 1);
  } else if (option->takes_operand && i + 1 < argc) {
    // The next word is taken whatever it begins with, even "--".
    operand = argv[++i];
  } else if (option->takes_operand && option->runs != kRunCheck && option->runs != kRunRepair) {
    // A base left out is the merge's own missing-base stop, told later.
    taken.refusal = std::string(option->name) + " Needs A Value" + kPointer;
    return false;
  }
  // A --check or --repair that ends the line arrives with an empty operand, so its field is still
  // set and run_of still selects that run.
  option->take(taken.values, operand);
  taken.given.push_back(option);
  ++i;
  return true;
}

}  // namespace

int recovery_count(std::string_view text) {
  // Two digits hold every count up to the most.
  constexpr std::size_t kMostDigits = 2;
  static_assert(kMostRecoveryParts < 100);
  // The length test keeps n at 99 or less. "08" gives 8, while "008" and "00" give -1.
  if (text.empty() || text.size() > kMostDigits) return -1;
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= kMostRecoveryParts ? n : -1;
}

TakenOptions take_long_options(int argc, const char* const* argv) {
  TakenOptions taken;
  if (argc > 0) taken.rest.emplace_back(argv[0]);
  int i = 1;
  while (i < argc) {
    const std::string_view word = argv[i];
    if (word.starts_with(kOptionStart)) {
      if (!take_option(argc, argv, i, taken)) return taken;
      continue;
    }
    // A switch and its operands, kept as they are for the scan.
    const int last = i + operands_of_switch(word);
    // With "/s --big 100 --replace" the first three words go to rest and only --replace is read as
    // an option. The word at i is itself copied, so the pass moves on even when it takes no
    // operands.
    for (; i <= last && i < argc; ++i) taken.rest.emplace_back(argv[i]);
  }
  return taken;
}

unsigned run_of(const TakenOptions& taken, std::string_view operation_switch,
                std::string_view file) {
  const OptionValues& v = taken.values;
  // The option runs are tested before the switches. With --check and --repair both given, check is
  // chosen and misplaced_option then refuses --repair.
  if (v.help || v.version) return kRunAlone;
  if (v.check) return kRunCheck;
  if (v.repair) return kRunRepair;
  if (operation_switch == "/m") return kRunMerge;
  if (operation_switch == "/s") return file == kStdinSource ? kRunSplitStdin : kRunSplit;
  return kRunDesk;
}

std::optional<std::string> misplaced_option(const TakenOptions& taken, unsigned run) {
  if (run == kRunAlone) {
    // rest may hold only the program's name here; a repeated --help counts twice in given and is
    // refused.
    if (taken.given.size() == 1 && taken.rest.size() <= 1) return std::nullopt;
    const std::string_view alone = taken.values.help ? kHelpOption : kVersionOption;
    return std::string(alone) + " Stands Alone" + kPointer;
  }
  const char* asked = run_name(run);
  for (const LongOption* option : taken.given) {
    if ((option->runs & run) == 0) {
      return std::string(option->name) + " Does Not Go With " + asked + kPointer;
    }
  }
  const bool base_run = run == kRunCheck || run == kRunRepair;
  // rest[0] is the program's name, so rest[1] is the first stray word.
  if (base_run && taken.rest.size() > 1) {
    return taken.rest[1] + " Does Not Go With " + asked + kPointer;
  }
  return std::nullopt;
}

}  // namespace zolt
