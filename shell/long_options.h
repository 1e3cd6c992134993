// The long options: each is read where the argument scan passes over it, so
// it is no mistyped switch. One table; an option that takes an operand takes
// it as `--name=VALUE` or as the next argument.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace zolt {

struct LongOption {
  std::string_view name;  // with its "--"
  bool takes_operand;
};

inline constexpr LongOption kLongOptions[] = {
    {"--help", false},
    {"--version", false},
};

// Of the arguments the scan passed over (`ignored`: their indices in argv,
// rising), those that none of `options` reads: a switch mistyped (`/S`,
// `-s`) or a word out of place. An option's operand given apart is read with
// it when it follows at once.
std::vector<int> unread_arguments(const char* const* argv, const std::vector<int>& ignored,
                                  std::span<const LongOption> options = kLongOptions);

}  // namespace zolt
