// The terminal's colour table: its questions, settings and restore.
#include "platform/terminal/terminal_palette.h"

#include <string_view>

namespace zolt {

namespace {

constexpr std::string_view kOsc = "\x1b]";
constexpr std::string_view kSt = "\x1b\\";
constexpr std::string_view kDeviceAttributesRequest = "\x1b[c";
constexpr std::string_view kLinuxReset = "\x1b]R";
constexpr std::string_view kLinuxSet = "\x1b]P";
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr int kBlueBit = 1;
constexpr int kRedBit = 4;
constexpr int kHueBits = 7;
constexpr int kNibble = 4;
constexpr int kNibbleMask = 0xF;

void append_hex_byte(std::string& out, int value) {
  out += kHexDigits[(value >> kNibble) & kNibbleMask];
  out += kHexDigits[value & kNibbleMask];
}

void append_xterm_entry(std::string& out, int index, const Rgb& c) {
  out += ';';
  out += std::to_string(index);
  out += ";rgb:";
  append_hex_byte(out, c.r);
  out += '/';
  append_hex_byte(out, c.g);
  out += '/';
  append_hex_byte(out, c.b);
}

void append_linux_entry(std::string& out, int index, const Rgb& c) {
  out += kLinuxSet;
  out += kHexDigits[index & kNibbleMask];
  append_hex_byte(out, c.r);
  append_hex_byte(out, c.g);
  append_hex_byte(out, c.b);
}

}  // namespace

PaletteSyntax palette_syntax_to_try(const Backend& env) {
  const bool multiplexed = !env.environment("TMUX").empty() || !env.environment("STY").empty();
  if (env.environment("TERM") == "linux") {
    return multiplexed ? PaletteSyntax::kNone : PaletteSyntax::kLinuxConsole;
  }
  return PaletteSyntax::kXterm;
}

std::string palette_query() {
  std::string out;
  for (int i = 0; i < kTerminalColours; ++i) {
    out += kOsc;
    out += "4;";
    out += std::to_string(i);
    out += ";?";
    out += kSt;
  }
  out += kDeviceAttributesRequest;
  return out;
}

int terminal_index_of_text_colour(int colour) {
  const int hue = colour & kHueBits;
  const int swapped = (hue & ~(kBlueBit | kRedBit)) | ((hue & kBlueBit) != 0 ? kRedBit : 0) |
                      ((hue & kRedBit) != 0 ? kBlueBit : 0);
  return (colour & ~kHueBits & kNibbleMask) | swapped;
}

std::string palette_setting(PaletteSyntax syntax, const TerminalColours& wanted,
                            const TerminalColours& shown, bool known) {
  std::string out;
  for (int i = 0; i < kTerminalColours; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (known && wanted[k] == shown[k]) continue;
    if (syntax == PaletteSyntax::kLinuxConsole) {
      append_linux_entry(out, i, wanted[k]);
    } else if (syntax == PaletteSyntax::kXterm) {
      if (out.empty()) out += "\x1b]4";
      append_xterm_entry(out, i, wanted[k]);
    }
  }
  if (syntax == PaletteSyntax::kXterm && !out.empty()) out += kSt;
  return out;
}

std::string palette_restore(PaletteSyntax syntax, const ReportedColours& reported) {
  if (syntax == PaletteSyntax::kLinuxConsole) return std::string(kLinuxReset);
  if (syntax != PaletteSyntax::kXterm) return {};
  std::string set;
  std::string reset;
  for (int i = 0; i < kTerminalColours; ++i) {
    const std::string& value = reported[static_cast<std::size_t>(i)];
    std::string& to = value.empty() ? reset : set;
    to += ';';
    to += std::to_string(i);
    if (!value.empty()) {
      to += ';';
      to += value;
    }
  }
  std::string out;
  if (!set.empty()) out += std::string(kOsc) + "4" + set + std::string(kSt);
  if (!reset.empty()) out += std::string(kOsc) + "104" + reset + std::string(kSt);
  return out;
}

}  // namespace zolt
