// The long options: every word that begins with "--" is one, wherever it
// stands, except the operands of `/s` (the two words after it), of `/m` and
// of the options that name a base (the word after each). They are taken out
// of the command line before the switches are scanned, and none is ignored:
// an unknown one, or one that does not go with the run asked, ends the run
// before anything is written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolt {

// The runs a command line may ask for, as bits: which options go with which.
enum RunKind : unsigned {
  kRunSplit = 1U << 0,       // `/s FILE SIZE`
  kRunSplitStdin = 1U << 1,  // `/s - SIZE`: the source read from standard input
  kRunDesk = 1U << 2,        // no `/s` or `/m`: the desk, for its splits and merges
  kRunMerge = 1U << 3,       // `/m BASE`
  kRunCheck = 1U << 4,       // `--check BASE`
  kRunRepair = 1U << 5,      // `--repair BASE`
  kRunAlone = 1U << 6,       // `--help`, `--version`: no other word
};

// What the long options set.
struct OptionValues {
  bool sums = true;  // `--no-sums` makes it false
  // `--recovery=N`: the recovery parts each split writes (0: none; -1: a
  // count that is no number from 1 to 64).
  int recovery = 0;
  bool replace = false;               // `--replace`: a split may go over another file's set
  std::optional<std::string> output;  // `--output=PLACE`: where the merges put the join
  std::optional<std::string> name;    // `--name=NAME`: the name of a source read from a pipe
  std::optional<std::string> check;   // `--check BASE` (empty: no base given)
  std::optional<std::string> repair;  // `--repair BASE` (empty: no base given)
  bool help = false;
  bool version = false;
};

struct LongOption {
  std::string_view name;  // with its "--"
  bool takes_operand;     // as `--name=VALUE`, or as the next word
  unsigned runs;          // the RunKind bits of the runs it goes with
  void (*take)(OptionValues& values, std::string_view operand);
};

// The count `--recovery=N` gives: N written in decimal digits alone, from 1
// to 64; -1 for anything else.
int recovery_count(std::string_view text);

inline constexpr std::string_view kHelpOption = "--help";
inline constexpr std::string_view kVersionOption = "--version";
inline constexpr std::string_view kCheckOption = "--check";
inline constexpr std::string_view kRepairOption = "--repair";

// The command line with its long options taken out.
struct TakenOptions {
  std::vector<std::string> rest;  // argv[0], then every word that is no long option, in order
  OptionValues values;
  std::vector<const LongOption*> given;  // each option given, in the order given
  // Set: the run ends here, with this line (CP437, no line break) and the
  // status of a refused option.
  std::optional<std::string> refusal;
};

// Takes the long options out of argv[1..argc-1] (CP437).
TakenOptions take_long_options(int argc, const char* const* argv);

// The run the rest of a command line asks for, once its switches are
// scanned: `operation_switch` is "/s", "/m" or empty for the desk; `file` the
// split's source. An option that names a base is the run itself.
unsigned run_of(const TakenOptions& taken, std::string_view operation_switch,
                std::string_view file);

// The refusal line of the first option given that does not go with `run`
// (or of a word besides `--help`, `--version`, `--check BASE`, `--repair
// BASE`); nullopt when every one does.
std::optional<std::string> misplaced_option(const TakenOptions& taken, unsigned run);

}  // namespace zolt
