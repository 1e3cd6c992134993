#include "ui/merge_screen.h"

#include <cstdio>

#include "engine/merge.h"
#include "platform/pc/console.h"
#include "platform/pc/helpers.h"
#include "ui/desk.h"
#include "ui/edit_field.h"
#include "ui/plain_lines.h"
#include "ui/report_lines.h"
#include "ui/state.h"

namespace zolt {

namespace {

constexpr int kPromptRow = 19;
constexpr int kNameRow = 20;
constexpr DeskRows kMergeRows{21, kNameRow, 22, 23};

constexpr const char* kBasePrompt = "Name Of The File (Whithout Extension): ";
constexpr const char* kOutputPrompt = "Nocfg: Give The Output File (Whith Extension): ";

// A line at (3, row) in the prompt colours; a name in it as its glyphs.
void show_line(int row, const std::string& text) {
  gotoxy(kReportColumn, row);
  use_prompt_colours();
  cputs_shown(text);
}

OperationEnd refuse(const Refusal& refusal) {
  const std::string line = refusal.line();
  show_line(kNameRow, line);
  plain_lines().refusal(line);
  return OperationEnd::kRefused;
}

// Auto-stop mode: the output name typed over the first prompt.
bool ask_output_name() {
  cursor_on();
  show_line(kPromptRow, kOutputPrompt);
  return gets_file(file_tmp1) == 0;
}

MergeMode merge_mode() {
  return nocfg != 0 ? MergeMode::kAutoStop : MergeMode::kControlFile;
}

// Once the base name is known: the checks, the output name, the join.
OperationEnd merge_base() {
  cursor_off();
  const MergeMode mode = merge_mode();
  const MergeCheck check = check_merge_source(file_ma, mode);
  std::snprintf(file, sizeof file, "%s", check.source.first_file.c_str());
  if (check.refusal) return refuse(*check.refusal);
  if (mode == MergeMode::kAutoStop && !ask_output_name()) return OperationEnd::kLeft;
  DeskReport report(kMergeRows);
  const Outcome outcome = merge_file(file_ma, mode, file_tmp1, report);
  const OperationEnd end = end_of(outcome);
  if (end == OperationEnd::kRefused) return refuse(*outcome.refusal);
  return end;
}

}  // namespace

OperationEnd merge() {
  cursor_on();
  show_line(kPromptRow, kBasePrompt);
  if (cmdline == 0 && gets_file_noext(file_ma) != 0) {
    desk();
    return OperationEnd::kLeft;
  }
  const OperationEnd end = merge_base();
  if (end != OperationEnd::kLeft) inputp();
  desk();
  return end;
}

}  // namespace zolt
