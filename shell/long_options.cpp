#include "shell/long_options.h"

#include <cstddef>

#include "engine/set_layout.h"

namespace zolt {

namespace {

// The option `argument` names (`--name` or `--name=VALUE`), nullptr for none.
const LongOption* long_option_of(std::string_view argument, std::span<const LongOption> options) {
  for (const LongOption& option : options) {
    if (!argument.starts_with(option.name)) continue;
    const std::string_view rest = argument.substr(option.name.size());
    if (rest.empty() || (option.takes_operand && rest.front() == '=')) return &option;
  }
  return nullptr;
}

// The first argument a long option may stand at after `/s FILE SIZE`.
constexpr int kFirstAfterSplitOperands = 4;

}  // namespace

std::vector<int> unread_arguments(const char* const* argv, const std::vector<int>& ignored,
                                  std::span<const LongOption> options) {
  std::vector<int> unread;
  for (std::size_t k = 0; k < ignored.size(); ++k) {
    const std::string_view argument = argv[ignored[k]];
    const LongOption* option = long_option_of(argument, options);
    if (option == nullptr) {
      unread.push_back(ignored[k]);
      continue;
    }
    const bool operand_apart = option->takes_operand && argument == option->name;
    if (operand_apart && k + 1 < ignored.size() && ignored[k + 1] == ignored[k] + 1) ++k;
  }
  return unread;
}

int recovery_count(std::string_view text) {
  // Two digits hold every count up to the most.
  constexpr std::size_t kMostDigits = 2;
  static_assert(kMostRecoveryParts < 100);
  if (text.empty() || text.size() > kMostDigits) return -1;
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= kMostRecoveryParts ? n : -1;
}

void read_long_options(const char* const* argv, const std::vector<int>& ignored, CommandLine& line,
                       std::span<const LongOption> options) {
  if (line.operation == Operation::kMerge) return;
  const int first = line.operation == Operation::kSplit ? kFirstAfterSplitOperands : 1;
  for (std::size_t k = 0; k < ignored.size(); ++k) {
    if (ignored[k] < first) continue;
    const std::string_view argument = argv[ignored[k]];
    const LongOption* option = long_option_of(argument, options);
    if (option == nullptr) continue;
    std::string_view operand;
    if (option->takes_operand && argument.size() > option->name.size()) {
      operand = argument.substr(option->name.size() + 1);  // after the '='
    } else if (option->takes_operand && k + 1 < ignored.size() &&
               ignored[k + 1] == ignored[k] + 1) {
      operand = argv[ignored[++k]];
    }
    if (option->take != nullptr) option->take(line, operand);
  }
}

}  // namespace zolt
