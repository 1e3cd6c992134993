/*
 * Shows a running operation on the desk and passes the same events to the plain view. The rows
 * come from the caller, so split and merge share one report; end_of then turns the outcome into
 * what the caller acts on.
 */
#include "ui/desk_report.h"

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
  switch (kind) {
    case ReportLine::kJoining:
      gotoxy(kReportColumn, rows_.joining);
      use_prompt_colours();
      break;
    case ReportLine::kWorkDone:
      // The progress line has to end before the result is written to the plain view.
      plain_lines().end_progress();
      gotoxy(kReportColumn, rows_.work_done);
      use_result_colours();
      break;
    case ReportLine::kBeyondGap:
      gotoxy(kReportColumn, rows_.beyond_gap);
      use_prompt_colours();
      break;
  }
  cputs_shown(text);
  plain_lines().result(text, true);
  // Keys pressed during the copy must not answer the wait that follows.
  if (kind == ReportLine::kWorkDone) vide_buffer();
}

OperationEnd end_of(const Outcome& outcome) {
  // Comes first because stop_with never returns.
  plain_lines().end_progress();
  if (outcome.kind == OutcomeKind::kFailed) stop_with(*outcome.failure);
  return outcome.kind == OutcomeKind::kRefused ? OperationEnd::kRefused : OperationEnd::kDone;
}

}  // namespace zolt
