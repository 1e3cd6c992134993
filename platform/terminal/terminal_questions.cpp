/*
 * Turns the terminal's answers into drawing decisions with a small state machine driven by input
 * events. ask() returns the queries and registers the expected answers with the decoder in the
 * order they are written. take() stores colour and cursor answers as they come; a device
 * attributes answer closes a round and moves the palette probe from asking to checking, or back to
 * none. Whenever the palette or cursor restore changes, both are joined again into
 * decisions_.restore, before any bytes that change the table are returned.
 */
#include "platform/terminal/terminal_questions.h"

#include <algorithm>
#include <string_view>

#include "platform/model/input_decoder.h"
#include "platform/terminal/sgr_colour.h"

namespace zolt {

namespace {

// DECRQSS for the cursor style (DECSCUSR), and the device attributes that
// tell when no answer is coming.
constexpr std::string_view kCursorStyleQuery = "\x1bP$q q\x1b\\";
constexpr std::string_view kDeviceAttributesQuery = "\x1b[c";
constexpr std::string_view kCsi = "\x1b[";

// A reported cursor style: a number, then " q" (xterm's steady block: "2 q").
bool is_cursor_style(std::string_view text) {
  constexpr std::string_view kFinal = " q";
  if (!text.ends_with(kFinal)) return false;
  text.remove_suffix(kFinal.size());
  // all_of holds for an empty range, so without the first test a bare " q" would pass as a style.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// `count` questions of kind `query` written at `now_ms`.
void expect(InputDecoder& decoder, Query query, int count, std::uint64_t now_ms) {
  for (int i = 0; i < count; ++i) decoder.expect_answer(query, now_ms);
}

}  // namespace

TerminalQuestions::TerminalQuestions(InputDecoder& decoder, const Palette& colours)
    : decoder_(decoder), colours_(colours) {}

std::string TerminalQuestions::ask(const Terminal& terminal, std::uint64_t now_ms) {
  // A call without a view leaves asked_ unset, so a later call with one can still ask.
  if (asked_ || !terminal.view) return {};
  asked_ = true;
  if (terminal.syntax == PaletteSyntax::kLinuxConsole) {
    if (!terminal.true_colour) {
      palette_restore_ = palette_restore(PaletteSyntax::kLinuxConsole, {});
      update_restore();
      decisions_.palette = PaletteSyntax::kLinuxConsole;
    }
    return {};
  }
  if (!terminal.keyboard) return {};
  cursor_asked_ = true;
  std::string questions(kCursorStyleQuery);
  const bool ask_palette = !terminal.true_colour && terminal.syntax == PaletteSyntax::kXterm;
  if (ask_palette) palette_probe_ = PaletteProbe::kAsking;
  // palette_query() already ends with the device attributes query, so either branch sends just
  // one, matching the single answer expected below.
  questions += ask_palette ? palette_query() : std::string(kDeviceAttributesQuery);
  expect(decoder_, Query::kStatusString, 1, now_ms);
  if (ask_palette) expect(decoder_, Query::kColour, kTerminalColours, now_ms);
  expect(decoder_, Query::kDeviceAttributes, 1, now_ms);
  return questions;
}

std::string TerminalQuestions::take(const InputEvent& event, std::uint64_t now_ms) {
  using Kind = InputEvent::Kind;
  if (event.kind == Kind::kColourReport) take_colour(event.colour.index, event.colour.value);
  if (event.kind == Kind::kStatusString) take_cursor_style(event.status.valid, event.status.text);
  if (event.kind == Kind::kDeviceAttributes) return take_device_attributes(now_ms);
  return {};
}

void TerminalQuestions::take_colour(int index, const std::string& value) {
  if (index < 0 || index >= kTerminalColours) return;
  const auto i = static_cast<std::size_t>(index);
  // The phase picks the array, so a check answer never overwrites an entry as it was found;
  // outside both phases the answer is dropped.
  if (palette_probe_ == PaletteProbe::kAsking) reported_[i] = value;
  if (palette_probe_ == PaletteProbe::kChecking) read_back_[i] = value;
}

void TerminalQuestions::take_cursor_style(bool valid, const std::string& text) {
  if (!cursor_asked_) return;
  // Cleared even for an invalid answer, so a second one is ignored.
  cursor_asked_ = false;
  if (!valid || !is_cursor_style(text)) return;
  // "2 q" becomes ESC [ 2 q, with its space kept: the sequence that sets that style.
  cursor_restore_ = std::string(kCsi) + text;
  update_restore();
  decisions_.cursor_styles = true;
}

std::string TerminalQuestions::take_device_attributes(std::uint64_t now_ms) {
  cursor_asked_ = false;  // answered before, or not at all
  if (palette_probe_ == PaletteProbe::kAsking) return end_palette_probe(now_ms);
  if (palette_probe_ == PaletteProbe::kChecking) return end_palette_check();
  return {};
}

std::string TerminalQuestions::end_palette_probe(std::uint64_t now_ms) {
  palette_probe_ = PaletteProbe::kNone;
  const bool answered = std::any_of(reported_.begin(), reported_.end(),
                                    [](const std::string& value) { return !value.empty(); });
  // With no entry reported the table stays untouched and decisions_.shown stays empty.
  if (!answered) return {};
  decisions_.shown = shown_colours(reported_);
  palette_restore_ = palette_restore(PaletteSyntax::kXterm, reported_);
  update_restore();
  trial_ = terminal_colours_of(colours_);
  read_back_ = {};
  palette_probe_ = PaletteProbe::kChecking;
  expect(decoder_, Query::kColour, static_cast<int>(kCheckedEntries.size()), now_ms);
  expect(decoder_, Query::kDeviceAttributes, 1, now_ms);
  // Passing false for `known` sets all 16 entries, so the empty table is not compared; the check
  // query follows so that it reads the new values.
  return palette_setting(PaletteSyntax::kXterm, trial_, {}, false) + palette_check_query();
}

std::string TerminalQuestions::end_palette_check() {
  palette_probe_ = PaletteProbe::kNone;
  if (palette_took(trial_, read_back_)) {
    decisions_.palette = PaletteSyntax::kXterm;
    return {};
  }
  // decisions_.palette stays kNone, and the same bytes remain in decisions_.restore.
  return palette_restore_;
}

void TerminalQuestions::update_restore() {
  decisions_.restore = palette_restore_ + cursor_restore_;
}

}  // namespace zolt
