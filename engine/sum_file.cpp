#include "engine/sum_file.h"

#include <cstdio>
#include <string>

#include "engine/failures.h"
#include "platform/files/folder_bounds.h"
#include "platform/files/names.h"
#include "platform/files/stream.h"
#include "platform/model/cp437.h"

namespace zolt {

namespace {

constexpr char kEscape = '\\';
constexpr char kBinaryMark = '*';
constexpr std::size_t kHexLength = 2 * kDigestSize;
constexpr std::size_t kPartDigits = 3;
constexpr std::string_view kRecoveryMark = ".r";
constexpr std::size_t kRecoveryDigits = 2;

// The characters a name's line escapes, and their escaped letters.
struct Escaped {
  char raw;
  char letter;
};
constexpr Escaped kEscapes[] = {{'\\', '\\'}, {'\n', 'n'}, {'\r', 'r'}};

bool needs_escape(std::string_view name) {
  for (const Escaped& e : kEscapes) {
    if (name.find(e.raw) != std::string_view::npos) return true;
  }
  return false;
}

void append_escaped(std::string& out, std::string_view name) {
  for (const char c : name) {
    const Escaped* found = nullptr;
    for (const Escaped& e : kEscapes) {
      if (e.raw == c) found = &e;
    }
    if (found == nullptr) {
      out.push_back(c);
    } else {
      out.push_back(kEscape);
      out.push_back(found->letter);
    }
  }
}

// The name of an escaped line made plain; nullopt for an escape it does not know.
std::optional<std::string> unescaped(std::string_view name) {
  std::string plain;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != kEscape) {
      plain.push_back(name[i]);
      continue;
    }
    if (++i == name.size()) return std::nullopt;
    const Escaped* found = nullptr;
    for (const Escaped& e : kEscapes) {
      if (e.letter == name[i]) found = &e;
    }
    if (found == nullptr) return std::nullopt;
    plain.push_back(found->raw);
  }
  return plain;
}

std::optional<SumLine> parse_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const bool escaped = !line.empty() && line.front() == kEscape;
  if (escaped) line.remove_prefix(1);
  if (line.size() < kHexLength + 3 || line[kHexLength] != ' ') return std::nullopt;
  if (line[kHexLength + 1] != ' ' && line[kHexLength + 1] != kBinaryMark) return std::nullopt;
  const std::optional<Digest> digest = digest_from_hex(line.substr(0, kHexLength));
  if (!digest) return std::nullopt;
  const std::string_view written = line.substr(kHexLength + 2);
  std::optional<std::string> name = escaped ? unescaped(written) : std::string(written);
  if (!name || name->empty()) return std::nullopt;
  std::optional<std::string> cp437 = utf8_to_cp437(*name);
  if (!cp437) return std::nullopt;
  return SumLine{std::move(*cp437), *digest};
}

// The part number `name` gives as a data part of `stem` ("BIG."), else nullopt.
std::optional<int> data_part_number(std::string_view name, std::string_view stem) {
  if (name.size() != stem.size() + kPartDigits) return std::nullopt;
  if (!equal_ignoring_case(name.substr(0, stem.size()), stem)) return std::nullopt;
  int number = 0;
  for (const char c : name.substr(stem.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

// The recovery part number (1 to 64) `name` gives of `stem` ("BIG"), else nullopt.
std::optional<int> recovery_number(std::string_view name, std::string_view stem) {
  if (name.size() != stem.size() + kRecoveryMark.size() + kRecoveryDigits) return std::nullopt;
  if (!equal_ignoring_case(name.substr(0, stem.size()), stem)) return std::nullopt;
  if (!equal_ignoring_case(name.substr(stem.size(), kRecoveryMark.size()), kRecoveryMark)) {
    return std::nullopt;
  }
  int number = 0;
  for (const char c : name.substr(stem.size() + kRecoveryMark.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > kLastRecoveryPart) return std::nullopt;
  return number;
}

}  // namespace

void make_sum_name(const char* base, char (&out)[kPartNameRoom]) {
  std::snprintf(out, sizeof out, "%.8s.sum", base);
}

void make_sum_lookup_name(const char* base, char (&out)[kPartNameRoom]) {
  std::snprintf(out, sizeof out, "%.8s.SUM", base);
}

bool names_sum_file(const char* name, const char* base) {
  char own[kPartNameRoom];
  make_sum_name(base, own);
  return equal_ignoring_case(split_path(name).leaf, split_path(own).leaf);
}

std::string sum_file_text(const std::vector<SumLine>& lines) {
  std::string text;
  for (const SumLine& line : lines) {
    const std::string name = cp437_to_utf8(line.name);
    const bool escape = needs_escape(name);
    if (escape) text.push_back(kEscape);
    text.append(digest_hex(line.digest));
    text.append("  ");
    if (escape) {
      append_escaped(text, name);
    } else {
      text.append(name);
    }
    text.push_back('\n');
  }
  return text;
}

std::optional<std::vector<SumLine>> parse_sum_lines(std::string_view text) {
  if (text.size() > kSumFileMaxSize) return std::nullopt;
  std::vector<SumLine> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    std::optional<SumLine> parsed = parse_line(line);
    if (!parsed) return std::nullopt;
    lines.push_back(std::move(*parsed));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

std::optional<SumSet> sum_set(const std::vector<SumLine>& lines, const char* base) {
  char part[kPartNameRoom];
  make_part_name(base, 0, part);
  const std::string_view part_leaf = split_path(part).leaf;
  const std::string_view part_stem = part_leaf.substr(0, part_leaf.size() - kPartDigits);  // "BIG."
  const std::string_view recovery_stem = part_stem.substr(0, part_stem.size() - 1);
  SumSet set;
  bool recovery_begun = false;
  for (const SumLine& line : lines) {
    const std::optional<int> number = data_part_number(line.name, part_stem);
    if (!recovery_begun && number && *number == static_cast<int>(set.parts.size()) &&
        *number <= kLastPartNumber) {
      set.parts.push_back(line.digest);
      continue;
    }
    const std::optional<int> recovery = recovery_number(line.name, recovery_stem);
    if (!recovery || set.parts.empty()) return std::nullopt;
    for (const SumSet::Recovery& listed : set.recovery) {
      if (listed.number == *recovery) return std::nullopt;
    }
    recovery_begun = true;
    set.recovery.push_back(SumSet::Recovery{*recovery, line.name, line.digest});
  }
  if (set.parts.empty()) return std::nullopt;
  return set;
}

bool unread_for_want_of_room(const SumFileRead& read) {
  return read.state == SumState::kDamaged && descriptors_or_memory_ran_out(read.error);
}

SumFileRead read_sum_file(const char* base) {
  SumFileRead read;
  char name[kPartNameRoom];
  make_sum_lookup_name(base, name);
  const std::string folder(split_path(base).folder);
  read.name = name;
  Stream stream;
  const FolderEntry entry = inspect_for_reading_in_folder(folder.c_str(), read.name.c_str(), &stream);
  if (entry.kind == EntryKind::kMissing) return read;
  read.state = SumState::kDamaged;
  if (entry.kind != EntryKind::kFile || entry.read_error != 0 || !stream) {
    read.error = entry.read_error;
    return read;
  }
  // One byte more than a whole sum file may hold tells one that is too large.
  std::string text(kSumFileMaxSize + 1, '\0');
  const std::size_t got = stream.read(text.data(), text.size());
  if (stream.failed()) {
    read.error = stream.error();
    return read;
  }
  text.resize(got);
  const std::optional<std::vector<SumLine>> lines = parse_sum_lines(text);
  if (!lines) return read;
  std::optional<SumSet> set = sum_set(*lines, base);
  if (!set) return read;
  read.set = std::move(*set);
  read.identity = entry.identity;
  read.state = SumState::kRead;
  return read;
}

}  // namespace zolt
