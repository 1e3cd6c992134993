/*
 * Checks a set of parts and prints the outcome as plain lines, with an exit status to match.
 * check_set does the checking and hands back a refusal, a failure, or a verdict for each file. The
 * first two go to stderr and end the run there. Otherwise stdout gets one line per file, then the
 * notes, then a closing line that sums up what can be done with the set.
 */
#include "ui/check_lines.h"

#include <cstdio>
#include <string>

#include "engine/set_check.h"
#include "platform/model/cp437.h"
#include "platform/pc/devices.h"
#include "ui/exit_status.h"
#include "ui/plain_lines.h"

namespace zolt {

namespace {

// Room for the longest format in last_line: 79 fixed characters and four ints of at most 11 each
// make 123. Names are joined on as std::string, outside this buffer, so their length does not
// count.
constexpr std::size_t kLineRoom = 160;

struct VerdictText {
  PartVerdict verdict;
  const char* text;
};
// Each text starts with a blank because file_line puts it straight after the file's name.
constexpr VerdictText kVerdicts[] = {
    {PartVerdict::kWhole, " Is Whole..."},
    {PartVerdict::kChanged, " Has Changed Since The Split: Its Sum Is Not The SUM File's!"},
    {PartVerdict::kMissing, " Is Missing!"},
    {PartVerdict::kWrongSize, " Has Not The Size Of A Part!"},
    {PartVerdict::kUnreadable, " Cannot Be Read!"},
    {PartVerdict::kForeign, " Belongs To Another Set!"},
    {PartVerdict::kDamaged, " Is Damaged!"},
};
// A data part's sum told against the recovery parts' headers, where the sum
// file is not whole.
constexpr const char* kChangedByHeaders =
    " Has Changed Since The Split: Its Sum Is Not The Recovery Parts'!";

const char* verdict_text(PartVerdict verdict) {
  for (const VerdictText& v : kVerdicts) {
    if (v.verdict == verdict) return v.text;
  }
  return kVerdicts[0].text;
}

// The order of the tests matters: each branch relies on the ones before it having failed. With 1
// fault in 5 files, rebuildable from 2 recovery parts, the line is "1 File(s) Of 5 Not Whole:
// Rebuildable From 2 Recovery Part(s)...".
std::string last_line(const SetCheck& check) {
  char line[kLineRoom];
  const auto checked = static_cast<int>(check.files.size());
  if (check.faults == 0) {
    std::snprintf(line, sizeof line, "Every File Is Whole: %i Part(s) Proven By ", check.parts);
    return line + check.proven_by + "...";
  }
  const RebuildOutlook& outlook = check.outlook;
  // Tested before plain rebuildable, which would otherwise announce a rebuild from 0 recovery
  // parts.
  if (outlook.rebuildable && outlook.recovery_parts == 0) {
    std::snprintf(line, sizeof line,
                  "%i File(s) Of %i Not Whole: The Parts Are Whole, --repair Codes Their Recovery "
                  "Parts Again...",
                  check.faults, checked);
  } else if (outlook.rebuildable) {
    std::snprintf(line, sizeof line,
                  "%i File(s) Of %i Not Whole: Rebuildable From %i Recovery Part(s)...",
                  check.faults, checked, outlook.recovery_parts);
  } else if (check.parts_whole) {
    std::snprintf(line, sizeof line,
                  "%i File(s) Of %i Not Whole: The Parts Are Whole, The Set Merges As It Is...",
                  check.faults, checked);
  } else if (outlook.recovery_parts == 0) {
    std::snprintf(line, sizeof line, "%i File(s) Of %i Not Whole: Do NOT Merge This Set...",
                  check.faults, checked);
  } else {
    std::snprintf(line, sizeof line,
                  "%i File(s) Of %i Not Whole, Not Rebuildable From %i Recovery Part(s): "
                  "%i More Needed...",
                  check.faults, checked, outlook.recovery_parts, outlook.more_needed);
  }
  return line;
}

std::string file_line(const SetCheck& check, const CheckedFile& file) {
  // When the proof is not the sum file, a changed data part must not be told against the SUM file;
  // recovery parts keep the table's text.
  const bool by_headers = check.proven_by != check.sum_file;
  if (file.verdict == PartVerdict::kChanged && !file.recovery && by_headers) {
    return file.name + kChangedByHeaders;
  }
  return file.name + verdict_text(file.verdict);
}

void result(const std::string& cp437) {
  devices().write_plain_stdout(cp437_shown_as_utf8(cp437) + "\n");
}

}  // namespace

int check_lines(const std::string& base) {
  plain_lines().start(PlainMode::kStreams);
  PlainProgress progress;
  const CheckOutcome check = check_set(base.c_str(), 0, &progress);
  // Closes the progress display before any line of the outcome is written.
  plain_lines().end_progress();
  if (check.refusal) {
    std::string lines = cp437_shown_as_utf8(check.refusal->line()) + "\n";
    if (!check.refusal->detail.empty()) lines += cp437_shown_as_utf8(check.refusal->detail) + "\n";
    devices().backend().write_stderr(lines);
    return kExitRefused;
  }
  if (check.failure) {
    devices().backend().write_stderr(failure_lines(*check.failure));
    return kExitFatal;
  }
  for (const CheckedFile& file : check.files) result(file_line(check, file));
  for (const std::string& note : check.notes) result(note);
  result(last_line(check));
  if (check.faults == 0) return kExitDone;
  // Whole data parts alone do not soften the status: without a rebuildable outlook, faults give
  // kExitFatal even where last_line says the set merges as it is.
  return check.outlook.rebuildable ? kExitRepairable : kExitFatal;
}

}  // namespace zolt
