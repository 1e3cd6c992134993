#include "engine/split.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/control_file.h"
#include "engine/fatal.h"
#include "engine/part_files.h"
#include "engine/split_copy.h"
#include "platform/state.h"

namespace zolt {

namespace {

constexpr int kBaseLength = 8;
constexpr std::size_t kLineRoom = 64;
constexpr std::int64_t kLongMax = 2'147'483'647;
constexpr std::int64_t kLongMin = -2'147'483'648LL;

constexpr const char* kDiskWord = "disk";
constexpr const char* kNotExists = " Not Exists...";
constexpr const char* kOwnFile = " Is A Part Or The CFG Of This Split: Refused...";

bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A number shown as the 32-bit signed value its pattern stands for.
long as_signed(std::uint32_t value) {
  return static_cast<long>(static_cast<std::int32_t>(value));
}

std::string work_done_line(std::uint32_t sum) {
  char line[kLineRoom];
  std::snprintf(line, sizeof line, "Work Done!... (CRC=%li)", as_signed(sum));
  return line;
}

// The end of a copy that ran: the control file completed, then the checks of
// an incomplete or wrong copy, then the work-done line.
Outcome finish(const char* control, const SplitSums& sums, OperationReport& report) {
  if (!control_file_finish(control, sums.last_part)) {
    return Outcome::failed(creation_failure(control));
  }
  if (sums.last_part > kLastPartNumber) {
    return Outcome::failed(
        message_failure(FailureCause::kTooManyParts, "", "Out Of Handles (%i)", sums.last_part));
  }
  if (sums.crc_ent != sums.crc_sort || sums.write_failed) {
    return Outcome::failed(message_failure(FailureCause::kSumMismatch, "",
                                           "CRC Error !!! : %li %li", as_signed(sums.crc_ent),
                                           as_signed(sums.crc_sort)));
  }
  report.line(ReportLine::kWorkDone, work_done_line(sums.crc_sort));
  Outcome done;
  done.last_part = sums.last_part;
  done.sum = sums.crc_sort;
  return done;
}

}  // namespace

std::optional<Refusal> check_split_source(const char* source) {
  if (exist(source) == 0) return Refusal{source, kNotExists};
  char base[kBaseLength + 1];
  derive_base_name(source, base);
  if (is_own_file(source, base, kLastPartNumber)) return Refusal{source, kOwnFile};
  return std::nullopt;
}

Outcome split_file(const char* source, const char* size_text, OperationReport& report) {
  if (auto refusal = check_split_source(source)) return Outcome::refused(std::move(*refusal));
  const std::uint32_t size = parse_split_size(size_text);
  if (!is_valid_split_size(size)) {
    return Outcome::failed(message_failure(FailureCause::kInvalidSize, "",
                                           "%ld: File Split Size Is Invalid (Over/UnderFlow..).",
                                           as_signed(size)));
  }
  taille = size;
  derive_base_name(source, file_ma);
  sortie = Stream::open(source, "rb");
  if (!sortie) return Outcome::refused(Refusal{source, kNotExists});
  char field[kNameFieldSize] = {};
  std::strncpy(field, source, sizeof field - 1);
  char control[kPartNameRoom];
  make_control_name(file_ma, control);
  if (!control_file_begin(control, field)) {
    sortie.close();
    return Outcome::failed(creation_failure(control));
  }
  const SplitSums sums = copy_parts(source, report);
  sortie.close();
  if (sums.failure) return Outcome::failed(*sums.failure);
  return finish(control, sums, report);
}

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

bool is_valid_split_size(std::uint32_t size) {
  return size - kMinSplitSize <= kMaxSplitSize - kMinSplitSize;
}

void derive_base_name(const char* name, char* base) {
  int n = 0;
  while (n < kBaseLength && name[n] != '\0' && name[n] != '.') {
    base[n] = name[n];
    ++n;
  }
  base[n] = '\0';
}

}  // namespace zolt
