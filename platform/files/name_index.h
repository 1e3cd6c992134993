// The names of the folders a run works in, found by key in constant time: by
// the name folded to lower case, and by its folded 8.3 form.
//
// A folder is read once, and only the names its look-ups can need are kept:
// those that begin, ignoring ASCII case, with a prefix some look-up asked
// for (a name's part before its first dot, at most 8 bytes; the literal
// start of a search pattern). A look-up outside them adds its prefix and
// reads the folder again; a search with no literal start reads the whole
// folder for itself alone, keeping nothing. A name is folded only when it is
// kept, and converted to CP437 only when a search can match it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolt {

// One name of a folder: the OS name (UTF-8) and, when it converts and fits a
// search record, its CP437 form (empty otherwise: a search never yields it).
struct IndexedName {
  std::string os_name;
  std::string dos_name;
  unsigned char type = 0;  // the folder read's d_type (DT_UNKNOWN when not known)
};
using NameVisitor = std::function<void(const IndexedName&)>;

// A folder is named by its OS path up to and including its last '/', or empty
// for the current one. Each call first checks the folder (folder_watch.h): a
// folder changed by anyone but this run is brought up to date, and one that
// cannot be (another folder now behind the same path, changes that were not
// reported) is read again. An unreadable folder has no names.

// An entry found by its name: its OS name and its kind as the folder read
// gave it (d_type; DT_UNKNOWN when not known, as for a name a change added).
struct FoldedEntry {
  std::string os_name;
  unsigned char type = 0;
};
// The entries whose names equal `os_leaf` ignoring ASCII case, in folder
// order; nullopt when the folder could not be read (or `os_leaf` is empty):
// then no list would mean that no such entry is there, and errno tells why
// the folder could not be read (0: it was not tried).
std::optional<std::vector<FoldedEntry>> entries_folding_to(const std::string& folder,
                                                           std::string_view os_leaf);
// The names whose CP437 form cuts and folds to `key` (see dos_key), in folder order.
std::vector<IndexedName> names_with_dos_key(const std::string& folder, std::string_view key);
// Calls `visit` with every name of the folder that begins with
// `folded_prefix` ignoring ASCII case (every name when it is empty), in
// folder order, its CP437 form made.
void visit_names(const std::string& folder, std::string_view folded_prefix,
                 const NameVisitor& visit);

// A CP437 name cut the DOS way (the part before its first '.' to 8, the part
// after it to 3) and folded, as "name.ext": two names match each other
// without wildcards exactly when their keys are equal.
std::string dos_key(std::string_view cp437_name);

// Tell the index of an OS path this run has just created, removed or renamed,
// so that its folder need not be read again. Harmless for a folder not indexed.
void index_note_created(const std::string& os_path);
void index_note_removed(const std::string& os_path);
void index_note_renamed(const std::string& os_from, const std::string& os_to);

// This run's look-ups are over: every folder's watch is dropped now. The
// kernel ends a watch in the background, but one still set when its
// descriptor is closed (at the latest at exit) makes the close wait for the
// kernel's grace period, up to some 20 ms. A look-up after this reads its
// folder again.
void index_stop_watching();

// Tests: the names the index of `folder` keeps now (live ones), without
// checking the folder.
std::size_t index_kept_names(const std::string& folder);
// Tests: whether `folder` is watched by the kernel now (folder_watch.h).
bool index_watched_by_kernel(const std::string& folder);
// Tests: forgets every folder, as a new run starts.
void index_forget_all();

}  // namespace zolt
