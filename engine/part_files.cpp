#include "engine/part_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "engine/fatal.h"
#include "platform/state.h"
#include "platform/stream.h"

namespace zolt {

namespace {

constexpr int kCreatePart = 1;
constexpr int kOpenExistingPart = 255;
constexpr int kLowByte = 255;

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (ascii_lower(*a) != ascii_lower(*b)) return false;
  }
  return *a == *b;
}

// The same name ignoring case, or both names resolve to one existing file.
bool same_file(const char* name, const std::optional<FileIdentity>& identity, const char* other) {
  if (equal_ignoring_case(name, other)) return true;
  return identity && file_identity(other) == identity;
}

}  // namespace

void make_part_name(const char* base, int num, char (&out)[kPartNameRoom]) {
  std::snprintf(out, sizeof out, "%.8s.%3i", base, num & kLowByte);
  std::replace(out, out + std::strlen(out), ' ', '0');
}

void make_control_name(const char* base, char (&out)[kPartNameRoom]) {
  std::snprintf(out, sizeof out, "%.8s.cfg", base);
}

std::uint8_t file_open(int num, const char* mode, int ouf) {
  make_part_name(file_ma, num, file_tmp1);
  entree = Stream::open(file_tmp1, mode);
  if (entree) return 0;
  if ((ouf & kLowByte) == kCreatePart) fatal_creation_error(file_tmp1);
  if ((ouf & kLowByte) == kOpenExistingPart && nocfg == 0) fatal_not_found(file_tmp1);
  return kPartMissing;
}

int exist(const char* name) {
  return Stream::open(name, "r").is_open() ? 1 : 0;
}

bool is_own_file(const char* name, const char* base, int last_part) {
  const std::optional<FileIdentity> identity = file_identity(name);
  char other[kPartNameRoom];
  make_control_name(base, other);
  if (same_file(name, identity, other)) return true;
  for (int n = 0; n <= last_part; ++n) {
    make_part_name(base, n, other);
    if (same_file(name, identity, other)) return true;
  }
  return false;
}

}  // namespace zolt
