#include "ui/split_screen.h"

#include <cstring>

#include "engine/split.h"
#include "platform/pc/console.h"
#include "platform/pc/helpers.h"
#include "ui/desk.h"
#include "ui/edit_field.h"
#include "ui/fatal_screen.h"
#include "ui/plain_lines.h"
#include "ui/report_lines.h"
#include "ui/state.h"

namespace zolt {

namespace {

constexpr int kNameRow = 6;
constexpr int kSelectedRow = 7;
constexpr int kSizeRow = 8;
constexpr DeskRows kSplitRows{10, 0, 11};  // the split has no joining line

constexpr const char* kNamePrompt = "Name Of The File (Whith Extension): ";
constexpr const char* kSizePrompt =
    "Taille De Chaque Fichier (En Octets, Si Disquette 1.44: disk ) : ";
constexpr const char* kSelectedLabel = "File Selected: ";

// The name prompt; false when the user left it with Esc.
bool ask_file_name() {
  cursor_on();
  gotoxy(kReportColumn, kNameRow);
  use_prompt_colours();
  cprintf("%s", kNamePrompt);
  if (cmdline != 0) return true;
  return gets_file(file) == 0;
}

void show_selected() {
  gotoxy(kReportColumn, kSelectedRow);
  use_prompt_colours();
  const std::string line = std::string(kSelectedLabel) + file;
  cputs_shown(line);
  plain_lines().result(line, true);
}

// The size prompt and its value; an invalid size ends the run.
void ask_split_size() {
  gotoxy(kReportColumn, kSizeRow);
  use_prompt_colours();
  cprintf("%s", kSizePrompt);
  use_progress_colours();
  if (cmdline == 0) gets(taille_s);
  taille = split_size_bytes(parse_split_size(taille_s)).value_or(0);
  cursor_off();
}

// The reason after the selected name (row 7) in the prompt colours.
OperationEnd refuse(const Refusal& refusal) {
  cursor_off();
  gotoxy(kReportColumn + static_cast<int>(std::strlen(kSelectedLabel) + refusal.subject.size()),
         kSelectedRow);
  use_prompt_colours();
  cprintf("%s", refusal.reason.c_str());
  plain_lines().refusal(refusal.line());
  return OperationEnd::kRefused;
}

// From the selected name on: the checks, the size, the copy.
OperationEnd split_selected() {
  if (const auto refusal = check_split_source(file)) return refuse(*refusal);
  ask_split_size();
  vide_buffer();
  DeskReport report(kSplitRows);
  const Outcome outcome = split_file(file, taille_s, report);
  const OperationEnd end = end_of(outcome);
  if (end == OperationEnd::kRefused) return refuse(*outcome.refusal);
  return end;
}

}  // namespace

OperationEnd split() {
  if (!ask_file_name()) {
    desk();
    return OperationEnd::kLeft;
  }
  show_selected();
  vide_buffer();
  const OperationEnd end = split_selected();
  inputp();
  desk();
  return end;
}

}  // namespace zolt
