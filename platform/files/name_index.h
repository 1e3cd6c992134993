// The names of the folders a run works in, read once and found by key in
// constant time: by the name folded to lower case, and by its folded 8.3 form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zolt {

// One name of a folder: the OS name (UTF-8) and, when it converts and fits a
// search record, its CP437 form (empty otherwise: a search never yields it).
struct IndexedName {
  std::string os_name;
  std::string dos_name;
};

// A folder is named by its OS path up to and including its last '/', or empty
// for the current one. Each call first checks the folder (one stat): a folder
// changed by anyone but this run, or another folder now behind the same path,
// is read again; so is one whose last outside change is too recent for its
// timestamp to tell a later change apart. An unreadable folder has no names.

// The names equal to `os_leaf` ignoring ASCII case, in folder order.
std::vector<std::string> names_folding_to(const std::string& folder, std::string_view os_leaf);
// The names whose CP437 form cuts and folds to `key` (see dos_key), in folder order.
std::vector<IndexedName> names_with_dos_key(const std::string& folder, std::string_view key);
// Every name of the folder, in folder order, and empty entries (both names
// empty) where names were removed. Valid until the next call of this file.
const std::vector<IndexedName>& all_names(const std::string& folder);

// A CP437 name cut the DOS way (the part before its first '.' to 8, the part
// after it to 3) and folded, as "name.ext": two names match each other
// without wildcards exactly when their keys are equal.
std::string dos_key(std::string_view cp437_name);

// Tell the index of an OS path this run has just created, removed or renamed,
// so that its folder need not be read again. Harmless for a folder not indexed.
void index_note_created(const std::string& os_path);
void index_note_removed(const std::string& os_path);
void index_note_renamed(const std::string& os_from, const std::string& os_to);

}  // namespace zolt
