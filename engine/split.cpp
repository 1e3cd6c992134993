#include "engine/split.h"

#include <cstdint>
#include <cstring>

#include "engine/control_file.h"
#include "engine/fatal.h"
#include "engine/part_files.h"
#include "engine/report_lines.h"
#include "engine/split_copy.h"
#include "platform/console.h"
#include "platform/helpers.h"
#include "platform/state.h"
#include "ui/desk.h"
#include "ui/edit_field.h"

namespace zolt {

namespace {

constexpr int kNameRow = 6;
constexpr int kSelectedRow = 7;
constexpr int kSizeRow = 8;
constexpr int kResultRow = 11;
constexpr int kBaseLength = 8;
constexpr std::int64_t kLongMax = 2'147'483'647;
constexpr std::int64_t kLongMin = -2'147'483'648LL;

constexpr const char* kNamePrompt = "Name Of The File (Whith Extension): ";
constexpr const char* kSizePrompt =
    "Taille De Chaque Fichier (En Octets, Si Disquette 1.44: disk ) : ";
constexpr const char* kSelectedLabel = "File Selected: ";
constexpr const char* kDiskWord = "disk";
constexpr const char* kNotExists = " Not Exists...";
constexpr const char* kOwnFile = " Is A Part Or The CFG Of This Split: Refused...";

bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Steps 1-2: the name prompt; false when the user left it with Esc.
bool ask_file_name() {
  cursor_on();
  gotoxy(kReportColumn, kNameRow);
  use_prompt_colours();
  cprintf("%s", kNamePrompt);
  if (cmdline != 0) return true;
  return gets_file(file) == 0;
}

// Steps 5-7: the size prompt, its value, and the range check (a fatal stop).
void ask_split_size() {
  gotoxy(kReportColumn, kSizeRow);
  use_prompt_colours();
  cprintf("%s", kSizePrompt);
  use_progress_colours();
  if (cmdline == 0) gets(taille_s);
  taille = parse_split_size(taille_s);
  cursor_off();
  if (taille - kMinSplitSize > kMaxSplitSize - kMinSplitSize) {
    fatal_message("%ld: File Split Size Is Invalid (Over/UnderFlow..).",
                  static_cast<long>(static_cast<std::int32_t>(taille)));
  }
}

// A short text after the selected name (row 7) in the prompt colours.
void refuse_source(const char* why) {
  cursor_off();
  gotoxy(kReportColumn + static_cast<int>(std::strlen(kSelectedLabel) + std::strlen(file)),
         kSelectedRow);
  use_prompt_colours();
  cprintf("%s", why);
}

// Step 14: the result line, then the fatal stops of an incomplete or wrong copy.
void report(const SplitSums& sums) {
  gotoxy(kReportColumn, kResultRow);
  use_result_colours();
  if (sums.last_part > kLastPartNumber) fatal_message("Out Of Handles (%i)", sums.last_part);
  const auto shown_ent = static_cast<long>(static_cast<std::int32_t>(sums.crc_ent));
  const auto shown_sort = static_cast<long>(static_cast<std::int32_t>(sums.crc_sort));
  cprintf("Work Done!... (CRC=%li)", shown_sort);
  if (sums.crc_ent != sums.crc_sort || sums.write_failed) {
    fatal_message("CRC Error !!! : %li %li", shown_ent, shown_sort);
  }
  vide_buffer();
}

// Steps 8-14 for an accepted source and size.
void cut_source() {
  vide_buffer();
  sortie = Stream::open(file, "rb");
  if (!sortie) {
    refuse_source(kNotExists);
    return;
  }
  make_control_name(file_ma, file_tmp1);
  if (!control_file_begin(file_tmp1, file)) fatal_creation_error(file_tmp1);
  const SplitSums sums = copy_parts();
  sortie.close();
  make_control_name(file_ma, file_tmp1);
  if (!control_file_finish(file_tmp1, sums.last_part)) fatal_creation_error(file_tmp1);
  report(sums);
}

}  // namespace

std::uint32_t parse_split_size(const char* text) {
  if (std::strcmp(text, kDiskWord) == 0) return kDiskSize;
  const char* p = text;
  while (is_white_space(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  std::int64_t value = 0;
  for (; is_digit(*p); ++p) {
    value = value * 10 + (*p - '0');
    if (value > kLongMax + 1) value = kLongMax + 1;  // beyond either limit; stays bounded
  }
  if (negative) value = -value;
  if (value > kLongMax) value = kLongMax;
  if (value < kLongMin) value = kLongMin;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

void derive_base_name(const char* name, char* base) {
  int n = 0;
  while (n < kBaseLength && name[n] != '\0' && name[n] != '.') {
    base[n] = name[n];
    ++n;
  }
  base[n] = '\0';
}

void split() {
  if (!ask_file_name()) {
    desk();
    return;
  }
  gotoxy(kReportColumn, kSelectedRow);
  use_prompt_colours();
  cprintf("%s%s", kSelectedLabel, file);
  vide_buffer();
  if (exist(file) == 0) {
    refuse_source(kNotExists);
  } else {
    // The base name only depends on the source name: a source that the split
    // would truncate as its control file or a part is refused before anything.
    derive_base_name(file, file_ma);
    if (is_own_file(file, file_ma, kLastPartNumber)) {
      refuse_source(kOwnFile);
    } else {
      ask_split_size();
      cut_source();
    }
  }
  inputp();
  desk();
}

}  // namespace zolt
