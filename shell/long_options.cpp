#include "shell/long_options.h"

#include <cstddef>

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

}  // namespace zolt
