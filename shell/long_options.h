// The long options: each is read where the argument scan passes over it, so
// it is no mistyped switch. One table; an option that takes an operand takes
// it as `--name=VALUE` or as the next argument.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "ui/command_line.h"

namespace zolt {

struct LongOption {
  std::string_view name;  // with its "--"
  bool takes_operand;
  // What the option sets in the command line, given its operand (empty for
  // one that takes none); nullptr: read elsewhere (--help, --version).
  void (*take)(CommandLine& line, std::string_view operand) = nullptr;
};

// The count `--recovery=N` gives: N written in decimal digits alone, from 1
// to 64; -1 for anything else.
int recovery_count(std::string_view text);

// Answered as the first argument (args.h); elsewhere passed over.
inline constexpr std::string_view kHelpOption = "--help";
inline constexpr std::string_view kVersionOption = "--version";

inline constexpr LongOption kLongOptions[] = {
    {kHelpOption, false},
    {kVersionOption, false},
    {"--no-sums", false, [](CommandLine& line, std::string_view) { line.sums = false; }},
    {"--recovery", true,
     [](CommandLine& line, std::string_view n) { line.recovery = recovery_count(n); }},
};

// Of the arguments the scan passed over (`ignored`: their indices in argv,
// rising), those that none of `options` reads: a switch mistyped (`/S`,
// `-s`) or a word out of place. An option's operand given apart is read with
// it when it follows at once.
std::vector<int> unread_arguments(const char* const* argv, const std::vector<int>& ignored,
                                  std::span<const LongOption> options = kLongOptions);

// Sets in `line` what the long options say, each read only where the scan
// passed over it and an option may stand: from the fourth argument on after
// `/s FILE SIZE`, anywhere in a run that starts the desk, nowhere with `/m`.
// Elsewhere the argument is what the scan made of it (in
// `zolt --no-sums /s F disk`, `/s` is the file).
void read_long_options(const char* const* argv, const std::vector<int>& ignored, CommandLine& line,
                       std::span<const LongOption> options = kLongOptions);

}  // namespace zolt
