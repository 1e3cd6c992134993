// The terminal's colour table: its questions, settings and restore.
#include "platform/terminal/terminal_palette.h"

#include <cstdlib>
#include <string_view>

namespace zolt {

namespace {

constexpr std::string_view kOsc = "\x1b]";
constexpr std::string_view kSt = "\x1b\\";
constexpr std::string_view kBel = "\a";
constexpr std::string_view kDeviceAttributesRequest = "\x1b[c";
constexpr std::string_view kLinuxReset = "\x1b]R";
// Nothing ends this sequence, so what follows must be exactly seven hex digits: one for the entry,
// then two a channel.
constexpr std::string_view kLinuxSet = "\x1b]P";
constexpr char kHexDigits[] = "0123456789abcdef";
// Bits of a text colour: 1 is blue and 4 is red, so they lie at opposite ends of the three hue
// bits; the green bit between them and the bright bit above (8) mean the same in both orders.
constexpr int kBlueBit = 1;
constexpr int kRedBit = 4;
constexpr int kHueBits = 7;
constexpr int kNibble = 4;
constexpr int kNibbleMask = 0xF;
constexpr int kMaxByte = 255;
constexpr std::size_t kMaxHexDigits = 4;
constexpr int kHexBase = 16;
// How far a channel read back may lie from what was set: terminals keep 16
// bits a channel, some fewer.
constexpr int kReadBackTolerance = 2;

// A question ends with BEL: terminals answer in the question's form, and
// one (urxvt) answers a question ended by ST with a bare ESC.
void append_entry_query(std::string& out, int index) {
  out += kOsc;
  out += "4;";
  out += std::to_string(index);
  out += ";?";
  out += kBel;
}

// Gives -1 for a character that is no hex digit, which makes parse_channel turn down the whole
// channel.
int hex_value(char ch) {
  constexpr int kTen = 10;
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + kTen;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + kTen;
  return -1;
}

// One channel of "rgb:": 1 to 4 hex digits, scaled to 0-255.
std::optional<int> parse_channel(std::string_view digits) {
  // The empty case must go here: `full` would stay 0 and be divided by below. With at most 4
  // digits the products below also stay small, under 17 million.
  if (digits.empty() || digits.size() > kMaxHexDigits) return std::nullopt;
  long value = 0;
  long full = 0;
  for (const char ch : digits) {
    const int digit = hex_value(ch);
    if (digit < 0) return std::nullopt;
    value = value * kHexBase + digit;
    // The largest value this many digits can write: 15, 255, 4095, then 65535. The scale thus
    // follows the length the terminal chose, and all f's give 255 at any length.
    full = full * kHexBase + (kHexBase - 1);
  }
  // Adding half of `full` rounds to the nearest level: "8" gives (8 * 255 + 7) / 15 = 136, while
  // "8000" gives 128.
  return static_cast<int>((value * kMaxByte + full / 2) / full);
}

bool near_colour(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) <= kReadBackTolerance && std::abs(a.g - b.g) <= kReadBackTolerance &&
         std::abs(a.b - b.b) <= kReadBackTolerance;
}

// Always two digits, the leading zero kept; bits above the low eight are dropped. 205 becomes
// "cd".
void append_hex_byte(std::string& out, int value) {
  out += kHexDigits[(value >> kNibble) & kNibbleMask];
  out += kHexDigits[value & kNibbleMask];
}

// One entry per sequence: some terminals (st) take only the first entry of
// a sequence that sets several.
void append_xterm_entry(std::string& out, int index, const Rgb& c) {
  out += kOsc;
  out += "4;";
  out += std::to_string(index);
  out += ";rgb:";
  append_hex_byte(out, c.r);
  out += '/';
  append_hex_byte(out, c.g);
  out += '/';
  append_hex_byte(out, c.b);
  out += kSt;
}

// Entry 1 at {205, 0, 0} comes out as ESC ]P1cd0000. A single hex digit names the entry, so 14 is
// written "e".
void append_linux_entry(std::string& out, int index, const Rgb& c) {
  out += kLinuxSet;
  out += kHexDigits[index & kNibbleMask];
  append_hex_byte(out, c.r);
  append_hex_byte(out, c.g);
  append_hex_byte(out, c.b);
}

}  // namespace

// The multiplexer variables count only when TERM is "linux"; any other TERM, an empty one
// included, gives kXterm.
PaletteSyntax palette_syntax_to_try(const Backend& env) {
  const bool multiplexed = !env.environment("TMUX").empty() || !env.environment("STY").empty();
  if (env.environment("TERM") == "linux") {
    return multiplexed ? PaletteSyntax::kNone : PaletteSyntax::kLinuxConsole;
  }
  return PaletteSyntax::kXterm;
}

std::string palette_query() {
  std::string out;
  for (int i = 0; i < kTerminalColours; ++i) append_entry_query(out, i);
  out += kDeviceAttributesRequest;
  return out;
}

std::string palette_check_query() {
  std::string out;
  for (const int i : kCheckedEntries) append_entry_query(out, i);
  out += kDeviceAttributesRequest;
  return out;
}

bool palette_took(const TerminalColours& set, const ReportedColours& read_back) {
  for (const int i : kCheckedEntries) {
    const auto k = static_cast<std::size_t>(i);
    // A missing or malformed answer parses to nothing and counts as a failure, just as a wrong
    // colour does.
    const std::optional<Rgb> got = parse_reported_colour(read_back[k]);
    if (!got || !near_colour(*got, set[k])) return false;
  }
  return true;
}

std::optional<Rgb> parse_reported_colour(std::string_view value) {
  constexpr std::string_view kRgb = "rgb:";
  if (!value.starts_with(kRgb)) return std::nullopt;
  value.remove_prefix(kRgb.size());
  std::array<int, 3> channels{};
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const std::size_t slash = value.find('/');
    const bool last = c + 1 == channels.size();
    // A slash must follow the first two channels and none may follow the third, so both
    // "rgb:cd/00" and a value with a fourth channel are turned down.
    if (last != (slash == std::string_view::npos)) return std::nullopt;
    // For the last channel `slash` is npos, and substr then takes all that is left.
    const std::optional<int> level = parse_channel(value.substr(0, slash));
    if (!level) return std::nullopt;
    channels[c] = *level;
    value.remove_prefix(last ? value.size() : slash + 1);
  }
  return Rgb{channels[0], channels[1], channels[2]};
}

// clang-format off
const TerminalColours kXtermDefaultColours = {{
    {0, 0, 0},       {205, 0, 0},     {0, 205, 0},     {205, 205, 0},
    {0, 0, 238},     {205, 0, 205},   {0, 205, 205},   {229, 229, 229},
    {127, 127, 127}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
    {92, 92, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
}};
// clang-format on

TerminalColours shown_colours(const ReportedColours& reported) {
  TerminalColours shown = kXtermDefaultColours;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // A reply that does not parse is treated like one that never came: the default entry stays.
    if (const std::optional<Rgb> c = parse_reported_colour(reported[i])) shown[i] = *c;
  }
  return shown;
}

// Swaps bits 1 and 4 and keeps the others: 3 (cyan) becomes 6, and 12 (light red) has hue 4, which
// becomes 1, plus the bright bit 8, giving 9. Applying it twice gives the colour back. Bits above
// the low four are dropped.
int terminal_index_of_text_colour(int colour) {
  const int hue = colour & kHueBits;
  const int swapped = (hue & ~(kBlueBit | kRedBit)) | ((hue & kBlueBit) != 0 ? kRedBit : 0) |
                      ((hue & kRedBit) != 0 ? kBlueBit : 0);
  return (colour & ~kHueBits & kNibbleMask) | swapped;
}

// Both tables are already in the terminal's order; no index is translated here. With kNone the
// result is empty.
std::string palette_setting(PaletteSyntax syntax, const TerminalColours& wanted,
                            const TerminalColours& shown, bool known) {
  std::string out;
  for (int i = 0; i < kTerminalColours; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // `shown` is looked at only when `known` is true. The comparison is exact, without the
    // tolerance used for reading back.
    if (known && wanted[k] == shown[k]) continue;
    if (syntax == PaletteSyntax::kLinuxConsole) {
      append_linux_entry(out, i, wanted[k]);
    } else if (syntax == PaletteSyntax::kXterm) {
      append_xterm_entry(out, i, wanted[k]);
    }
  }
  return out;
}

// The Linux console's reset covers the whole table at once, so `reported` plays no part there.
std::string palette_restore(PaletteSyntax syntax, const ReportedColours& reported) {
  if (syntax == PaletteSyntax::kLinuxConsole) return std::string(kLinuxReset);
  if (syntax != PaletteSyntax::kXterm) return {};
  std::string out;
  for (int i = 0; i < kTerminalColours; ++i) {
    const std::string& value = reported[static_cast<std::size_t>(i)];
    out += kOsc;
    // A reported value goes back as text, never through Rgb, which would round a 16-bit channel to
    // 8 bits. Entry 1 reported as "rgb:cdcd/0000/0000" yields "4;1;rgb:cdcd/0000/0000";
    // unreported, it yields "104;1".
    out += value.empty() ? "104;" : "4;";
    out += std::to_string(i);
    if (!value.empty()) {
      out += ';';
      out += value;
    }
    out += kSt;
  }
  return out;
}

}  // namespace zolt
