// DOS services: the directory search.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/files/stream.h"

namespace zolt {

inline constexpr int kAttrReadOnly = 0x01;
inline constexpr int kAttrHidden = 0x02;
inline constexpr int kAttrArchive = 0x20;

struct DirectorySnapshot;  // the entries findfirst saw, walked by findnext

// The directory-search record. Names are CP437.
struct ffblk {
  char ff_name[256]{};
  std::uint32_t ff_fsize = 0;
  std::uint8_t ff_attrib = 0;
  std::shared_ptr<DirectorySnapshot> snapshot;  // owned by the record
};

// Takes a snapshot of the current directory (the directory part of
// `pattern`, when it has one) and fills `record` with the first entry that
// matches the pattern the DOS way (name and extension cut to 8 and 3, * for
// the rest of a part, ? for one character, *.* also matches names without a
// dot, letters without regard to case). Mask 0x23: regular files and links to
// them, dot-files as hidden files; never directories, devices, pipes, sockets.
// Names that cannot be converted to CP437 are skipped.
// Returns 0 when a match was found, non-zero when none.
int findfirst(const char* pattern, ffblk* record, int attributes);
// The next match of the same snapshot; 0 when found, non-zero when none is left.
int findnext(ffblk* record);

// An entry's kind as the folder read tells it, without a look at the entry.
enum class ListedKind { kFile, kLink, kOther, kUnknown };
using ListedEntryVisitor = std::function<void(const std::string& cp437_name, ListedKind kind)>;
// Calls `visit` with every entry of the folder of `cp437_path` (the part up
// to its last '/', the current folder when none) whose CP437 name begins,
// ignoring ASCII case, with the leaf of `cp437_path`, as folder + name, in
// folder order. No entry is looked at: the kinds are the folder read's.
void visit_listed(const char* cp437_path, const ListedEntryVisitor& visit);

// The file the record's last match is (links followed), as the search found
// it: no second look-up for a caller comparing it with another file.
std::optional<FileIdentity> found_identity(const ffblk& record);

// How a search finds the names it tests: by key, from the names of the
// directory that cut and fold to the pattern's own (a pattern without
// wildcards) or that begin with the pattern's literal start (any other), or
// by walking every name. Both give the
// same matches in the same order; findfirst goes by key.
enum class SearchRoute { kByKey, kByWalk };
int findfirst_by(SearchRoute route, const char* pattern, ffblk* record, int attributes);

// The directories searched are read once per run and the names they need
// kept (see name_index.h): the files this run's streams create, remove and
// rename are told to the index as they go, and a change made by anyone else
// is seen by the next search (folder_watch.h).

// The run's file work is over: the folders read are no longer watched, so
// the program ends without waiting on the kernel (see name_index.h).
void stop_watching_folders();

// Matches a CP437 name against a DOS pattern (the rule findfirst uses).
bool dos_name_matches(const char* pattern, const char* name);

}  // namespace zolt
