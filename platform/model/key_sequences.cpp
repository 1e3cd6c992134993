/*
 * Maps the telling part of a terminal key sequence, a final letter or a number, to a PC scan code
 * through constant tables. The tables share one set of scan codes, and no state is kept between
 * calls. Two lookups search and return none for an unlisted key; the third indexes directly, so
 * its caller must check the range.
 */
#include "platform/model/key_sequences.h"

#include <array>
#include <cstddef>

namespace zolt {

namespace {

// PC scan codes of the extended keys.
enum Scan : std::uint8_t {
  kF1 = 59,
  kF2 = 60,
  kF3 = 61,
  kF4 = 62,
  kF5 = 63,
  kF6 = 64,
  kF7 = 65,
  kF8 = 66,
  kF9 = 67,
  kF10 = 68,
  // F11 does not follow F10's 68, so scan codes cannot be computed from the key's number.
  kF11 = 133,
  kF12 = 134,
  kHome = 71,
  kUp = 72,
  kPgUp = 73,
  kLeft = 75,
  kRight = 77,
  kEnd = 79,
  kDown = 80,
  kPgDn = 81,
  kInsert = 82,
  kDelete = 83,
};

struct LetterKey {
  char final;
  std::uint8_t scan;
};

// Final letters of CSI and SS3 sequences (parameters dropped).
constexpr std::array<LetterKey, 10> kLetterKeys = {{
    {'A', kUp},
    {'B', kDown},
    {'C', kRight},
    {'D', kLeft},
    {'H', kHome},
    {'F', kEnd},
    {'P', kF1},
    {'Q', kF2},
    {'R', kF3},
    {'S', kF4},
}};

struct TildeKey {
  int number;
  std::uint8_t scan;
};

// CSI n ~ forms.
constexpr std::array<TildeKey, 20> kTildeKeys = {{
    {1, kHome}, {2, kInsert}, {3, kDelete}, {4, kEnd},  {5, kPgUp}, {6, kPgDn}, {7, kHome},
    {8, kEnd},  {11, kF1},    {12, kF2},    {13, kF3},  {14, kF4},  {15, kF5},  {17, kF6},
    {18, kF7},  {19, kF8},    {20, kF9},    {21, kF10}, {23, kF11}, {24, kF12},
}};

// CSI [ A-E: the Linux console's F1-F5.
constexpr std::array<std::uint8_t, 5> kLinuxFunctionKeys = {kF1, kF2, kF3, kF4, kF5};

}  // namespace

std::optional<std::uint8_t> letter_scan(char final) {
  for (const auto& k : kLetterKeys) {
    if (k.final == final) return k.scan;
  }
  return std::nullopt;
}

std::optional<std::uint8_t> tilde_scan(int number) {
  // Gaps such as 16 and 22 match nothing; 1 and 7 both give Home.
  for (const auto& k : kTildeKeys) {
    if (k.number == number) return k.scan;
  }
  return std::nullopt;
}

std::uint8_t linux_function_key(char letter) {
  // Table order is the mapping: 'C' - 'A' is 2, which picks kF3, scan 61.
  return kLinuxFunctionKeys[static_cast<std::size_t>(letter - 'A')];
}

}  // namespace zolt
