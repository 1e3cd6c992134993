#include "ui/merge_screen.h"

#include <cstdio>
#include <utility>

#include "engine/merge.h"
#include "engine/merge_stream.h"
#include "platform/pc/console.h"
#include "platform/pc/helpers.h"
#include "ui/desk.h"
#include "ui/edit_field.h"
#include "ui/plain_lines.h"
#include "ui/report_lines.h"

namespace zolt {

namespace {

constexpr int kPromptRow = 19;
constexpr int kNameRow = 20;
constexpr DeskRows kMergeRows{21, kNameRow, 22, 23, 23};

constexpr const char* kBasePrompt = "Name Of The File (Whithout Extension): ";
constexpr const char* kOutputPrompt = "Nocfg: Give The Output File (Whith Extension): ";

// The base name of the parts (`file_ma`) and, in auto-stop mode, the output
// name (`file_tmp1`), as typed at the prompts or given on the command line.
struct MergeFields {
  char base[kBaseField] = {};
  char output[kFileField] = {};
};

// A line at (3, row) in the prompt colours; a name in it as its glyphs.
void show_line(int row, const std::string& text) {
  gotoxy(kReportColumn, row);
  use_prompt_colours();
  cputs_shown(text);
}

OperationEnd refuse(const Refusal& refusal) {
  const std::string line = refusal.line();
  show_line(kNameRow, line);
  plain_lines().refusal(line, refusal.detail);
  return OperationEnd::kRefused;
}

// Auto-stop mode: the output name typed over the first prompt.
bool ask_output_name(MergeFields& fields) {
  cursor_on();
  show_line(kPromptRow, kOutputPrompt);
  return gets_file(fields.output) == 0;
}

MergeMode merge_mode(const CommandLine& line) {
  return line.nocfg ? MergeMode::kAutoStop : MergeMode::kControlFile;
}

// The base-name prompt, or the command line's base name; false when the
// user left the prompt with Esc.
bool take_base_name(const CommandLine& line, MergeFields& fields) {
  cursor_on();
  show_line(kPromptRow, kBasePrompt);
  if (line.interactive()) return gets_file_noext(fields.base) == 0;
  std::snprintf(fields.base, sizeof fields.base, "%s", line.base.c_str());
  return true;
}

// Once the base name is known: the checks, the output name, the join.
OperationEnd merge_base(const CommandLine& line, MergeFields& fields) {
  cursor_off();
  const MergeMode mode = merge_mode(line);
  MergeCheck check = check_merge_source(fields.base, mode);
  if (check.refusal) return refuse(*check.refusal);
  if (mode == MergeMode::kAutoStop && !ask_output_name(fields)) return OperationEnd::kLeft;
  DeskReport report(kMergeRows);
  // In control-file mode the join goes where --output sends it, if anywhere.
  const char* output = mode == MergeMode::kAutoStop ? fields.output : line.output.c_str();
  const Outcome outcome =
      line.joined_stream ? merge_to_stream(std::move(check), *line.joined_stream, report)
                         : merge_file(std::move(check), output, report, line.merge_proof_threads);
  const OperationEnd end = end_of(outcome);
  if (end == OperationEnd::kRefused) return refuse(*outcome.refusal);
  return end;
}

}  // namespace

OperationEnd merge(const CommandLine& line) {
  MergeFields fields;
  if (!take_base_name(line, fields)) {
    desk(line);
    return OperationEnd::kLeft;
  }
  const OperationEnd end = merge_base(line, fields);
  if (end != OperationEnd::kLeft && !plain_lines().no_screen()) inputp();
  desk(line);
  return end;
}

}  // namespace zolt
