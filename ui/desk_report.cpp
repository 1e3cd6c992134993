#include "ui/desk_report.h"

#include "engine/recovery_files.h"
#include "platform/pc/console.h"
#include "platform/pc/devices.h"
#include "platform/pc/helpers.h"
#include "ui/fatal_screen.h"
#include "ui/plain_lines.h"
#include "ui/report_lines.h"

namespace zolt {

void DeskReport::part_begun(int number, int last, const std::string& line) {
  gotoxy(kReportColumn, rows_.part);
  use_progress_colours();
  cputs_shown(line);
  plain_lines().part_begun(number, last);
  plain_lines().result(line, false);
  devices().refresh();
}

// Called as the copy advances, so it refreshes only when due, while a new part is shown at once.
void DeskReport::bytes_done(std::uint64_t done, std::uint64_t total) {
  plain_lines().bytes_done(done, total);
  devices().refresh_if_due();
}

// Each line at its row; the line beyond the gap in the prompt colours, as
// the merge's other notes.
void DeskReport::line(ReportLine kind, const std::string& text) {
  if (kind == ReportLine::kRebuilt) {
    rebuilt(text);
    return;
  }
  // A file of the set not taken: a note of the plain view (the desk's rows
  // hold the merge's own lines).
  if (kind == ReportLine::kWitness) {
    plain_lines().note(text);
    return;
  }
  switch (kind) {
    case ReportLine::kJoining:
      gotoxy(kReportColumn, rows_.joining);
      use_prompt_colours();
      break;
    case ReportLine::kWorkDone:
      plain_lines().end_progress();
      gotoxy(kReportColumn, rows_.work_done);
      use_result_colours();
      break;
    case ReportLine::kBeyondGap:
      gotoxy(kReportColumn, rows_.beyond_gap);
      use_prompt_colours();
      break;
    case ReportLine::kRebuilt:
    case ReportLine::kWitness:
      break;
  }
  cputs_shown(text);
  plain_lines().result(text, true);
  if (kind == ReportLine::kWorkDone) vide_buffer();
}

// One line for every part rebuilt, drawn again as each is told, in the
// prompt colours of the merge's other notes; the plain view has a line a part.
void DeskReport::rebuilt(const std::string& name) {
  if (more_rebuilt_ < 0) first_rebuilt_ = name;
  ++more_rebuilt_;
  gotoxy(kReportColumn, rows_.rebuilt);
  use_prompt_colours();
  cputs_shown(rebuilt_summary_line(first_rebuilt_, more_rebuilt_));
  plain_lines().note(rebuilt_line(name));
}

OperationEnd end_of(const Outcome& outcome) {
  // Comes first because stop_with never returns.
  plain_lines().end_progress();
  if (outcome.kind == OutcomeKind::kFailed) stop_with(*outcome.failure);
  return outcome.kind == OutcomeKind::kRefused ? OperationEnd::kRefused : OperationEnd::kDone;
}

}  // namespace zolt
