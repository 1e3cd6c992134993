#include "platform/files/dos.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/name_index.h"
#include "platform/files/names.h"
#include "platform/model/cp437.h"

namespace zolt {

namespace {

constexpr std::size_t kNamePartLength = 8;
constexpr std::size_t kExtensionLength = 3;
constexpr int kNoMatch = -1;

}  // namespace

// One entry that matched at findfirst time.
struct DirectoryEntry {
  std::string name;  // CP437
  std::uint32_t size = 0;
  std::uint8_t attrib = 0;
  FileIdentity identity;
};

// The matches of one search, in directory order, and the next one to hand out.
struct DirectorySnapshot {
  std::vector<DirectoryEntry> entries;
  std::size_t next = 0;
};

namespace {

// A name split the DOS way: the part before the first '.', cut to 8, and the
// part after it, cut to 3 (empty when there is no dot).
struct DosParts {
  std::string_view name;
  std::string_view extension;
};

DosParts cut_8_3(std::string_view whole) {
  const std::size_t dot = whole.find('.');
  DosParts parts;
  parts.name = whole.substr(0, dot).substr(0, kNamePartLength);
  if (dot != std::string_view::npos) {
    parts.extension = whole.substr(dot + 1).substr(0, kExtensionLength);
  }
  return parts;
}

// One part against its pattern: '*' takes the rest, '?' exactly one character.
bool part_matches(std::string_view pattern, std::string_view text) {
  std::size_t i = 0;
  for (; i < pattern.size(); ++i) {
    if (pattern[i] == '*') return true;
    if (i >= text.size()) return false;
    if (pattern[i] != '?' && ascii_lower(pattern[i]) != ascii_lower(text[i])) return false;
  }
  return i == text.size();
}

// A size that does not fit in 32 bits reads as the largest one, never as a
// small number: a wrapped size would pass a huge file off as a tiny one.
std::uint32_t clamp_size(off_t size) {
  constexpr auto kLargest = std::numeric_limits<std::uint32_t>::max();
  if (size < 0) return 0;
  const auto wide = static_cast<std::uint64_t>(size);
  return wide > kLargest ? kLargest : static_cast<std::uint32_t>(wide);
}

bool is_hidden(std::string_view name) {
  return !name.empty() && name.front() == '.';
}

std::uint8_t attributes_of(std::string_view name, const struct stat& st) {
  std::uint8_t attrib = kAttrArchive;
  if (is_hidden(name)) attrib |= kAttrHidden;
  if ((st.st_mode & S_IWUSR) == 0) attrib |= kAttrReadOnly;
  return attrib;
}

// What one search looks for: the name pattern and the attribute mask.
struct SearchRequest {
  const char* leaf_pattern;
  int attributes;
};

// A type the folder read gave that no link can hide: such an entry is not a
// regular file, and is known without a stat.
bool is_other_than_file(unsigned char type) {
  return type != DT_REG && type != DT_LNK && type != DT_UNKNOWN;
}

// The candidate as a search result, when its name converts to CP437 and fits
// the record, it matches, and it is a regular file (links followed). The name
// is tested first, so only the names that match cost a stat, and of those
// only the ones the folder read did not already tell apart.
std::optional<DirectoryEntry> entry_of(const std::string& os_directory, const IndexedName& name,
                                       const SearchRequest& request) {
  if (name.dos_name.empty()) return std::nullopt;
  if (is_hidden(name.dos_name) && (request.attributes & kAttrHidden) == 0) return std::nullopt;
  if (!dos_name_matches(request.leaf_pattern, name.dos_name.c_str())) return std::nullopt;
  if (is_other_than_file(name.type)) return std::nullopt;
  struct stat st {};
  const std::string path = os_directory + name.os_name;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return DirectoryEntry{
      name.dos_name, clamp_size(st.st_size), attributes_of(name.dos_name, st),
      FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}};
}

bool has_wildcards(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

// The literal start of a pattern's name part, folded: every name the
// pattern matches begins with it. It stops at the first wildcard and at the
// first character beyond ASCII (more than one UTF-8 name converts to some of
// those); a pattern whose name part is empty matches only names that begin
// with a dot.
std::string literal_prefix(std::string_view leaf_pattern) {
  const std::string_view name = cut_8_3(leaf_pattern).name;
  if (name.empty()) return ".";
  std::string prefix;
  for (char c : name) {
    if (c == '*' || c == '?' || static_cast<unsigned char>(c) >= 0x80) break;
    prefix.push_back(ascii_lower(c));
  }
  return prefix;
}

// The matches of `request` in `directory` (CP437, empty for the current one),
// in directory order. A pattern without wildcards tests only the names whose
// cut and folded form is its own; any other, by key, the names that begin
// with its literal start; by walk, every name of the directory.
std::vector<DirectoryEntry> read_matches(SearchRoute route, const std::string& directory,
                                         const SearchRequest& request) {
  std::vector<DirectoryEntry> matches;
  const std::string os_directory = cp437_to_utf8(directory);
  const std::string_view leaf = request.leaf_pattern;
  const auto add = [&](const IndexedName& name) {
    std::optional<DirectoryEntry> entry = entry_of(os_directory, name, request);
    if (entry) matches.push_back(std::move(*entry));
  };
  if (route == SearchRoute::kByWalk) {
    visit_names(os_directory, "", add);
  } else if (has_wildcards(leaf)) {
    visit_names(os_directory, literal_prefix(leaf), add);
  } else {
    for (const IndexedName& name : names_with_dos_key(os_directory, dos_key(leaf))) add(name);
  }
  return matches;
}

void fill(ffblk* record, const DirectoryEntry& entry) {
  std::memset(record->ff_name, 0, sizeof record->ff_name);
  std::memcpy(record->ff_name, entry.name.data(), entry.name.size());
  record->ff_fsize = entry.size;
  record->ff_attrib = entry.attrib;
}

// A pattern without wildcards names one file, but through the 8.3 cut it also
// matches longer names (BIG.000 matches BIG.0001). The entry that is that
// whole name comes first, so that a caller asking for one file's size gets
// that file's; the others keep their directory order behind it.
void put_whole_name_first(std::vector<DirectoryEntry>& entries, std::string_view leaf) {
  if (has_wildcards(leaf)) return;
  std::stable_partition(entries.begin(), entries.end(), [leaf](const DirectoryEntry& e) {
    return equal_ignoring_case(e.name, leaf);
  });
}

}  // namespace

bool dos_name_matches(const char* pattern, const char* name) {
  const DosParts p = cut_8_3(pattern);
  const DosParts n = cut_8_3(name);
  return part_matches(p.name, n.name) && part_matches(p.extension, n.extension);
}

int findfirst(const char* pattern, ffblk* record, int attributes) {
  return findfirst_by(SearchRoute::kByKey, pattern, record, attributes);
}

int findfirst_by(SearchRoute route, const char* pattern, ffblk* record, int attributes) {
  const PathParts path = split_path(pattern);
  const std::string directory(path.folder);
  record->snapshot = std::make_shared<DirectorySnapshot>();
  record->snapshot->entries =
      read_matches(route, directory, {pattern + path.folder.size(), attributes});
  put_whole_name_first(record->snapshot->entries, path.leaf);
  return findnext(record);
}

void visit_listed(const char* cp437_path, const ListedEntryVisitor& visit) {
  const PathParts path = split_path(cp437_path);
  const std::string directory(path.folder);
  // The index keeps names by their folded ASCII start: a byte beyond ASCII
  // ends the prefix (more than one UTF-8 name converts to it).
  std::string prefix;
  for (const char c : path.leaf) {
    if (static_cast<unsigned char>(c) >= 0x80) break;
    prefix.push_back(ascii_lower(c));
  }
  visit_names(cp437_to_utf8(directory), prefix, [&](const IndexedName& name) {
    if (name.dos_name.empty()) return;
    ListedKind kind = ListedKind::kOther;
    if (name.type == DT_REG) kind = ListedKind::kFile;
    if (name.type == DT_LNK) kind = ListedKind::kLink;
    if (name.type == DT_UNKNOWN) kind = ListedKind::kUnknown;
    visit(directory + name.dos_name, kind);
  });
}

std::optional<FileIdentity> found_identity(const ffblk& record) {
  const DirectorySnapshot* snapshot = record.snapshot.get();
  if (snapshot == nullptr || snapshot->next == 0) return std::nullopt;
  return snapshot->entries[snapshot->next - 1].identity;
}

void stop_watching_folders() {
  index_stop_watching();
}

int findnext(ffblk* record) {
  DirectorySnapshot* snapshot = record->snapshot.get();
  if (snapshot == nullptr || snapshot->next >= snapshot->entries.size()) return kNoMatch;
  fill(record, snapshot->entries[snapshot->next++]);
  return 0;
}

}  // namespace zolt
