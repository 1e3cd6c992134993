#include "ui/split_screen.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/split.h"
#include "engine/split_stream.h"
#include "platform/pc/console.h"
#include "platform/pc/helpers.h"
#include "ui/desk.h"
#include "ui/edit_field.h"
#include "ui/fatal_screen.h"
#include "ui/plain_lines.h"
#include "ui/report_lines.h"

namespace zolt {

namespace {

constexpr int kNameRow = 6;
constexpr int kSelectedRow = 7;
constexpr int kSizeRow = 8;
constexpr int kDetailRow = 9;  // a refusal's reason once the size row is taken
constexpr int kRecoveryRow = 12;
constexpr const char* kRecoveryLine = "With %i Recovery Part%s Beside The Parts...";
constexpr std::size_t kRecoveryLineRoom = 64;
constexpr DeskRows kSplitRows{10, 0, 11};  // the split has no joining line

constexpr const char* kNamePrompt = "Name Of The File (Whith Extension): ";
constexpr const char* kSizePrompt =
    "Taille De Chaque Fichier (En Octets, Si Disquette 1.44: disk ) : ";
constexpr const char* kSelectedLabel = "File Selected: ";

// The file and the size the split works on (`file` and `taille_s`), as typed
// at the prompts or given on the command line.
// On the command line the file may be a path of any length: only its own
// name, which the control file stores, is held to the field.
struct SplitFields {
  std::string file;
  char size[kFileField] = {};
};

// The name prompt; false when the user left it with Esc.
bool ask_file_name(const CommandLine& line, SplitFields& fields) {
  cursor_on();
  gotoxy(kReportColumn, kNameRow);
  use_prompt_colours();
  cprintf("%s", kNamePrompt);
  if (!line.interactive()) {
    fields.file = line.split_of_input() ? line.name : line.file;
    return true;
  }
  char typed[kFileField] = {};
  const bool accepted = gets_file(typed) == 0;
  fields.file = typed;
  return accepted;
}

void show_selected(const SplitFields& fields) {
  gotoxy(kReportColumn, kSelectedRow);
  use_prompt_colours();
  const std::string shown = std::string(kSelectedLabel) + fields.file;
  cputs_shown(shown);
  plain_lines().result(shown, true);
}

// The size prompt and its value; an invalid size ends the run at the split.
void ask_split_size(const CommandLine& line, SplitFields& fields) {
  gotoxy(kReportColumn, kSizeRow);
  use_prompt_colours();
  cprintf("%s", kSizePrompt);
  use_progress_colours();
  if (line.interactive()) {
    console_read_line(fields.size);
  } else {
    std::snprintf(fields.size, sizeof fields.size, "%s", line.size.c_str());
  }
  cursor_off();
}

// The reason after the selected name (row 7) in the prompt colours, and
// what stands there, when told, on the first free row below it: `detail_row`.
OperationEnd refuse(const Refusal& refusal, int detail_row) {
  cursor_off();
  gotoxy(kReportColumn + static_cast<int>(std::strlen(kSelectedLabel) + refusal.subject.size()),
         kSelectedRow);
  use_prompt_colours();
  cprintf("%s", refusal.reason.c_str());
  if (!refusal.detail.empty()) {
    gotoxy(kReportColumn, detail_row);
    cputs_shown(refusal.detail);
  }
  plain_lines().refusal(refusal.line(), refusal.detail);
  return OperationEnd::kRefused;
}

// The line that tells the split writes recovery parts too, under the size.
void show_recovery(int count) {
  char text[kRecoveryLineRoom];
  std::snprintf(text, sizeof text, kRecoveryLine, count, count == 1 ? "" : "s");
  gotoxy(kReportColumn, kRecoveryRow);
  use_progress_colours();
  cprintf("%s", text);
}

// From the selected name on: the check (the one open of the source, which
// the copy then reads), the size, the copy.
OperationEnd split_selected(const CommandLine& line, SplitFields& fields) {
  SourceCheck check;
  if (!line.input) {
    check = check_split_source(fields.file.c_str());
    if (check.stop) return end_of(Outcome::failed(std::move(*check.stop)));
    if (check.refusal) return refuse(*check.refusal, kSizeRow);
  }
  ask_split_size(line, fields);
  vide_buffer();
  DeskReport report(kSplitRows);
  SplitTuning tuning;
  tuning.workers = line.split_workers;
  tuning.sums = line.sums;
  tuning.recovery = line.recovery;
  tuning.replace = line.replace;
  if (line.recovery > 0) show_recovery(line.recovery);
  // Standard input is read in order, as it comes; a file is split as checked.
  const Outcome outcome =
      line.input ? split_stream(*line.input, fields.file.c_str(), fields.size, report, tuning)
                 : split_file(std::move(*check.source), fields.size, report, tuning);
  const OperationEnd end = end_of(outcome);
  if (end == OperationEnd::kRefused) return refuse(*outcome.refusal, kDetailRow);
  return end;
}

}  // namespace

OperationEnd split(const CommandLine& line) {
  SplitFields fields;
  if (!ask_file_name(line, fields)) {
    desk(line);
    return OperationEnd::kLeft;
  }
  show_selected(fields);
  vide_buffer();
  const OperationEnd end = split_selected(line, fields);
  if (!plain_lines().no_screen()) inputp();
  desk(line);
  return end;
}

}  // namespace zolt
