// The terminal's key sequences and the PC scan codes they stand for: the
// tables the input decoder looks its keys up in.
#pragma once

#include <cstdint>
#include <optional>

namespace zolt {

// The scan code of the final letter of a CSI or SS3 sequence (ESC [ A is Up,
// ESC O P is F1; parameters play no part), or none.
std::optional<std::uint8_t> letter_scan(char final);
// The scan code of a CSI n ~ sequence (ESC [ 3 ~ is Delete), or none.
std::optional<std::uint8_t> tilde_scan(int number);
// The Linux console's F1-F5, ESC [ [ A to ESC [ [ E.
// Precondition: 'A' <= letter <= 'E'.
std::uint8_t linux_function_key(char letter);

}  // namespace zolt
