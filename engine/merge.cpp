#include "engine/merge.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/control_file.h"
#include "engine/fatal.h"
#include "engine/part_files.h"
#include "engine/report_lines.h"
#include "platform/console.h"
#include "platform/helpers.h"
#include "platform/state.h"
#include "ui/desk.h"
#include "ui/edit_field.h"

namespace zolt {

namespace {

constexpr int kPromptRow = 19;
constexpr int kNameRow = 20;
constexpr int kProgressRow = 21;
constexpr int kResultRow = 22;
constexpr int kOpenExistingPart = 255;
constexpr std::uint8_t kAutoStopLastPart = 250;

constexpr const char* kBasePrompt = "Name Of The File (Whithout Extension): ";
constexpr const char* kOutputPrompt = "Nocfg: Give The Output File (Whith Extension): ";

// The refusals of a control file that cannot be trusted, shown at (3, 20) with its name.
struct Refusal {
  ControlRead reason;
  const char* text;
};
constexpr Refusal kRefusals[] = {
    {ControlRead::kUnreadable, "%s Not Exists..."},
    {ControlRead::kShort, "%s Is Not Complete (Split Not Finished?)..."},
    {ControlRead::kBadName, "%s Holds No Valid File Name..."},
    {ControlRead::kUnsafeName, "%s Names A File Out Of This Directory: Refused..."},
};
constexpr const char* kOwnOutput = "%s Is A Part Or The CFG: Refused...";

// A line at (3, row) in the prompt colours.
void show_line(int row, const char* format, const char* name) {
  gotoxy(kReportColumn, row);
  use_prompt_colours();
  cprintf(format, name);
}

const char* refusal_text(ControlRead reason) {
  for (const Refusal& r : kRefusals) {
    if (r.reason == reason) return r.text;
  }
  return kRefusals[0].text;
}

// Step 5, auto-stop mode: the output name typed over the first prompt.
bool ask_output_name() {
  cursor_on();
  show_line(kPromptRow, "%s", kOutputPrompt);
  return gets_file(file_tmp1) == 0;
}

// The size of the part open as `entree`: that of the open file itself. The
// search also matches names that differ in case, or through wildcards and the
// 8.3 cut, and another file's size would cut the output short; the directory
// entry that is the open file has the open file's size, without a clamp at
// 4 GiB and without looking through the directory for each part.
std::uint64_t part_size() {
  return entree.size().value_or(0);
}

// Steps 7-9: creates `output` and appends parts 0 to `last` (fewer when one is
// missing in auto-stop mode). Anything short of the whole output is a fatal stop.
void join_parts(const char* output, int last) {
  use_progress_colours();
  sortie = Stream::open(output, "wb");
  if (!sortie) fatal_creation_error(output);
  for (int n = 0; n <= last; ++n) {
    if (file_open(n, "rb", kOpenExistingPart) == kPartMissing) break;
    gotoxy(kReportColumn, kProgressRow);
    cprintf("File Number %i Of %i", n, last);
    if (nocfg != 0) cprintf(" At Maximum...");
    const std::uint64_t size = part_size();
    if (sortie.copy_from(entree, size) != size) fatal_creation_error(output);
    entree.close();
  }
  if (!sortie.close()) fatal_creation_error(output);
}

// Steps 4-10 once the base name is known. False when the user left with Esc.
bool merge_base() {
  cursor_off();
  std::snprintf(file, sizeof file, nocfg != 0 ? "%.8s.000" : "%.8s.CFG", file_ma);
  if (exist(file) == 0) {
    show_line(kNameRow, "%s Not Exists...", file);
    return true;
  }
  std::uint8_t last = kAutoStopLastPart;
  if (nocfg == 0) {
    const ControlRead read = control_file_read(file, file_tmp1, last);
    if (read != ControlRead::kOk) {
      show_line(kNameRow, refusal_text(read), file);
      return true;
    }
  } else if (!ask_output_name()) {
    return false;
  }
  if (is_own_file(file_tmp1, file_ma, last)) {
    show_line(kNameRow, kOwnOutput, file_tmp1);
    return true;
  }
  gotoxy(kReportColumn, kNameRow);
  use_prompt_colours();
  if (nocfg != 0) {
    cprintf("Name Of The Splitted File: %s , In Auto Stop Mode...", file_tmp1);
  } else {
    cprintf("Name Of The Splitted File: %s , In %i Part(s)", file_tmp1, last);
  }
  char output[kFileField];
  std::memcpy(output, file_tmp1, sizeof output);
  join_parts(output, last);
  gotoxy(kReportColumn, kResultRow);
  use_result_colours();
  cprintf("Work Done!...");
  vide_buffer();
  return true;
}

}  // namespace

void merge() {
  cursor_on();
  show_line(kPromptRow, "%s", kBasePrompt);
  if (cmdline == 0 && gets_file_noext(file_ma) != 0) {
    desk();
    return;
  }
  if (merge_base()) inputp();
  desk();
}

}  // namespace zolt
