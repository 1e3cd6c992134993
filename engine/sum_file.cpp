/*
 * Turns names and digests into the text of a base's sum file and back, and handles that file on
 * disk. Reading takes two steps: parse_sum_lines checks the form of each line, then sum_set checks
 * that the names make up one set, while sum_text_of_base asks only whether they belong to the
 * base. Names are CP437 in memory and UTF-8 in the text.
 */
#include "engine/sum_file.h"

#include <cstdio>
#include <string>

#include "engine/failures.h"
#include "engine/set_layout.h"
#include "platform/files/commit_file.h"
#include "platform/files/folder_bounds.h"
#include "platform/files/names.h"
#include "platform/files/removal.h"
#include "platform/files/stream.h"
#include "platform/model/cp437.h"

namespace zolt {

namespace {

constexpr char kEscape = '\\';
constexpr char kBinaryMark = '*';
constexpr std::size_t kHexLength = 2 * kDigestSize;

// The characters a name's line escapes, and their escaped letters.
struct Escaped {
  char raw;
  char letter;
};
// Used in both directions: append_escaped looks up `raw` and unescaped looks up `letter`, so a
// pair added here changes writing and reading together.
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
  // Accepts lines that end in CR LF. No name written by sum_file_text is cut by this, since a
  // carriage return in a name is escaped.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const bool escaped = !line.empty() && line.front() == kEscape;
  if (escaped) line.remove_prefix(1);
  // The least a line can hold is the hex digits, two separator characters and one character of
  // name.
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

}  // namespace

std::string sum_file_text(const std::vector<SumLine>& lines) {
  std::string text;
  for (const SumLine& line : lines) {
    // Converted first, so escapes are judged on the bytes that are written. A name a\b gives a
    // line that opens with a backslash, then the hex, two spaces and a\\b; the leading backslash
    // tells parse_line to undo the escapes.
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

// One bad line, even a blank one, turns the whole text down. Empty text gives an empty list, not
// nullopt, and sum_set and sum_text_of_base refuse that themselves.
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
  const SetLayout layout(base);
  SumSet set;
  bool recovery_begun = false;
  for (const SumLine& line : lines) {
    const std::optional<int> number = layout.part_number(line.name);
    // Parts come first and in order, as the next number must equal the count so far. With 0 and 1
    // listed, 2 is accepted, while 3 or a second 1 falls through to the recovery check.
    if (!recovery_begun && number && *number == static_cast<int>(set.parts.size()) &&
        *number <= kLastPartNumber) {
      set.parts.push_back(line.digest);
      continue;
    }
    const std::optional<int> recovery = layout.recovery_index(line.name);
    if (!recovery || set.parts.empty()) return std::nullopt;
    // Recovery parts may leave gaps and stand in any order, but no number may come twice.
    for (const SumSet::Recovery& listed : set.recovery) {
      if (listed.number == *recovery) return std::nullopt;
    }
    recovery_begun = true;
    set.recovery.push_back(SumSet::Recovery{*recovery, line.name, line.digest});
  }
  if (set.parts.empty()) return std::nullopt;
  return set;
}

// Looser than sum_set: order, gaps and repeats do not matter, so an incomplete list of this base's
// names still counts as its sum file and can be removed by remove_old_sums.
bool sum_text_of_base(std::string_view text, const char* base) {
  const std::optional<std::vector<SumLine>> lines = parse_sum_lines(text);
  if (!lines || lines->empty()) return false;
  const SetLayout layout(base);
  for (const SumLine& line : *lines) {
    const std::optional<int> number = layout.part_number(line.name);
    if (number && *number <= kLastPartNumber) continue;
    if (!layout.recovery_index(line.name)) return false;
  }
  return true;
}

bool unread_for_want_of_room(const SumFileRead& read) {
  return read.state == SumState::kDamaged && descriptors_or_memory_ran_out(read.error);
}

SumFileRead read_sum_file(const char* base) {
  SumFileRead read;
  const SetLayout layout(base);
  read.name = layout.sum_lookup();
  Stream stream;
  const FolderEntry entry =
      inspect_for_reading_in_folder(layout.folder().c_str(), read.name.c_str(), &stream);
  if (entry.kind == EntryKind::kMissing) return read;
  // Set early, so that each return below reports damage unless the end is reached. `error` carries
  // the cause where opening or reading failed, and unread_for_want_of_room goes by it.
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

SumPlace inspect_sum_place(const char* base) {
  const std::string name = SetLayout(base).sum();
  Stream stream = Stream::open(name.c_str(), "rb");
  // A failed open does not yet mean a free place: an entry that has an identity but cannot be
  // opened is foreign. A failed read below is judged the same way, so kOurs is given only to text
  // that was read and recognised.
  if (!stream) return file_identity(name.c_str()) ? SumPlace::kForeign : SumPlace::kFree;
  if (!stream.is_regular()) return SumPlace::kForeign;
  // One byte more than a whole sum file may hold tells one that is too large.
  std::string text(kSumFileMaxSize + 1, '\0');
  const std::size_t got = stream.read(text.data(), text.size());
  if (stream.failed()) return SumPlace::kForeign;
  text.resize(got);
  return sum_text_of_base(text, base) ? SumPlace::kOurs : SumPlace::kForeign;
}

std::optional<Failure> remove_old_sums(const char* base) {
  const std::string name = SetLayout(base).sum();
  // Each removal takes one spelling, each looked at first.
  while (inspect_sum_place(base) == SumPlace::kOurs) {
    const std::optional<FileIdentity> identity = Stream::open(name.c_str(), "rb").identity();
    // A failed removal must end the loop, since the same file could be found as kOurs again on
    // every turn.
    if (!identity || !remove_own_file(name.c_str(), identity)) return creation_failure(name);
  }
  return std::nullopt;
}

std::optional<Failure> write_sum_file(const char* base, const std::vector<SumLine>& lines,
                                      FileFaults* faults) {
  const std::string text = sum_file_text(lines);
  const std::string name = SetLayout(base).sum();
  CommitFile file(faults);
  // Each step runs only if the one before it succeeded, and a short write counts as a failure, so
  // commit is reached only with the whole text written.
  const bool written = file.place(name.c_str(), "") == CommitPlace::kReady && file.create() &&
                       file.stream().write(text.data(), text.size()) == text.size() &&
                       file.commit();
  if (written) return std::nullopt;
  // Taken before abandon, so that the clean-up cannot change the error reported.
  const int error = file.error();
  file.abandon();
  return creation_or_memory_failure(name, error);
}

}  // namespace zolt
