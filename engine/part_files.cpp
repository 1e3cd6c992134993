#include "engine/part_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "engine/failures.h"
#include "platform/files/dos.h"
#include "platform/files/names.h"
#include "platform/files/stream.h"
#include "platform/files/stream_create.h"
#include "platform/files/stream_create.h"

namespace zolt {

namespace {

constexpr int kLowByte = 255;
constexpr std::size_t kPartDigits = 3;
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// `name` is the control file's name or a part's name (0 to last_part) of
// `base`, ignoring case.
bool is_own_name(const char* name, const char* base, int last_part) {
  char own[kPartNameRoom];
  make_control_name(base, own);
  if (equal_ignoring_case(name, own)) return true;
  make_part_name(base, 0, own);
  const std::size_t length = std::strlen(own);
  const std::size_t stem = length - kPartDigits;
  if (std::strlen(name) != length) return false;
  if (!equal_ignoring_case(std::string_view(name, stem), std::string_view(own, stem))) {
    return false;
  }
  int number = 0;
  for (std::size_t i = stem; i < length; ++i) {
    if (!is_digit(name[i])) return false;
    number = number * 10 + (name[i] - '0');
  }
  return number <= last_part;
}

}  // namespace

// As "%.8s.%3i" of the base and the number's low byte would write it, with
// every space then made '0' (in the base too), without a formatted print:
// a split makes a part's name three times.
void make_part_name(const char* base, int num, char (&out)[kPartNameRoom]) {
  constexpr std::size_t kBaseKept = 8;
  std::size_t at = 0;
  for (; at < kBaseKept && base[at] != '\0'; ++at) out[at] = base[at] == ' ' ? '0' : base[at];
  const int low = num & kLowByte;
  out[at++] = '.';
  out[at++] = static_cast<char>('0' + low / 100);
  out[at++] = static_cast<char>('0' + low / 10 % 10);
  out[at++] = static_cast<char>('0' + low % 10);
  out[at] = '\0';
}

std::string part_name(const char* base, int num) {
  char name[kPartNameRoom];
  make_part_name(base, num, name);
  return name;
}

void make_control_name(const char* base, char (&out)[kPartNameRoom]) {
  std::snprintf(out, sizeof out, "%.8s.cfg", base);
}

PartFile create_part(const char* base, int number) {
  PartFile part;
  make_part_name(base, number, part.name);
  part.stream = Stream::create_fresh(part.name, &part.spelled);
  return part;
}

namespace {

// The creation failure of a name the split cannot take, told as what stands
// there when it is a FIFO, a device or a socket (the system's "File exists"
// would not say why).
Failure place_failure(const char* name, int error) {
  Failure failure = creation_failure(name, error);
  const char* kind = nullptr;
  switch (error == EEXIST ? special_entry(name) : SpecialEntry::kNone) {
    case SpecialEntry::kFifo: kind = "a FIFO"; break;
    case SpecialEntry::kDevice: kind = "a device"; break;
    case SpecialEntry::kSocket: kind = "a socket"; break;
    case SpecialEntry::kNone: break;
  }
  if (kind != nullptr) {
    failure.reason = std::string(name) + ": " + kind +
                     " stands under this name, which the split never removes";
  }
  return failure;
}

}  // namespace

std::optional<Failure> check_part_places(const char* base, const char* control, int last) {
  if (const int error = create_refusal(control)) return place_failure(control, error);
  for (int number = 0; number <= last; ++number) {
    char name[kPartNameRoom];
    make_part_name(base, number, name);
    if (const int error = create_refusal(name)) return place_failure(name, error);
  }
  return std::nullopt;
}

std::optional<Failure> check_place(const char* name) {
  if (const int error = create_refusal(name)) return place_failure(name, error);
  return std::nullopt;
}

int exist(const char* name) {
  return Stream::open(name, "r").is_open() ? 1 : 0;
}

bool is_own_file(const char* name, const char* base, int last_part) {
  if (is_own_name(name, base, last_part)) return true;
  const NameFacts facts = name_facts(name);
  if (!facts.identity) return false;
  const std::string folder(split_path(base).folder);
  // A name whose own leaf is an own name may reach one of those very entries
  // through another spelling of the folder: every entry is then compared.
  const std::string leaf_here = folder + std::string(split_path(name).leaf);
  const bool every_entry = !facts.sole_name || is_own_name(leaf_here.c_str(), base, last_part);
  return own_file_is(*facts.identity, !every_entry, base, last_part);
}

bool own_file_is(const FileIdentity& identity, bool only_links, const char* base, int last_part) {
  // A look only at the entries that may be the file: links, entries of
  // unknown kind, and plain files unless the file has no other name.
  bool same = false;
  visit_listed(base, [&](const std::string& entry, ListedKind kind) {
    if (same || kind == ListedKind::kOther) return;
    if (kind == ListedKind::kFile && only_links) return;
    if (!is_own_name(entry.c_str(), base, last_part)) return;
    same = file_identity(entry.c_str()) == identity;
  });
  return same;
}

bool names_own_file(const char* name, const char* base, int last_part) {
  return is_own_name(name, base, last_part);
}

}  // namespace zolt
