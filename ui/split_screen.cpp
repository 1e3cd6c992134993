#include "ui/split_screen.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/split.h"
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
struct SplitFields {
  char file[kFileField] = {};
  char size[kFileField] = {};
};

// The name prompt; false when the user left it with Esc.
bool ask_file_name(const CommandLine& line, SplitFields& fields) {
  cursor_on();
  gotoxy(kReportColumn, kNameRow);
  use_prompt_colours();
  cprintf("%s", kNamePrompt);
  if (line.interactive()) return gets_file(fields.file) == 0;
  std::snprintf(fields.file, sizeof fields.file, "%s", line.file.c_str());
  return true;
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

// The reason after the selected name (row 7) in the prompt colours.
OperationEnd refuse(const Refusal& refusal) {
  cursor_off();
  gotoxy(kReportColumn + static_cast<int>(std::strlen(kSelectedLabel) + refusal.subject.size()),
         kSelectedRow);
  use_prompt_colours();
  cprintf("%s", refusal.reason.c_str());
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
  SourceCheck check = check_split_source(fields.file);
  if (check.stop) return end_of(Outcome::failed(std::move(*check.stop)));
  if (check.refusal) return refuse(*check.refusal);
  ask_split_size(line, fields);
  vide_buffer();
  DeskReport report(kSplitRows);
  SplitTuning tuning;
  tuning.workers = line.split_workers;
  tuning.sums = line.sums;
  tuning.recovery = line.recovery;
  if (line.recovery > 0) show_recovery(line.recovery);
  const Outcome outcome = split_file(std::move(*check.source), fields.size, report, tuning);
  const OperationEnd end = end_of(outcome);
  if (end == OperationEnd::kRefused) return refuse(*outcome.refusal);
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
