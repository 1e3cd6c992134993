#include "platform/files/name_index.h"

#include <dirent.h>
#include <cerrno>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/files/folder_watch.h"
#include "platform/files/names.h"
#include "platform/model/cp437.h"

namespace zolt {

namespace {

constexpr std::size_t kNamePartLength = 8;
constexpr std::size_t kExtensionLength = 3;
constexpr std::size_t kDosNameRoom = 256;  // a CP437 name must be shorter to be searched

// `name` begins with `folded_prefix` ignoring ASCII case. Nothing is copied:
// the test runs over every name of a folder as it is read.
bool begins_with(const char* name, std::string_view folded_prefix) {
  for (std::size_t i = 0; i < folded_prefix.size(); ++i) {
    if (name[i] == '\0' || ascii_lower(name[i]) != folded_prefix[i]) return false;
  }
  return true;
}

bool is_dot_entry(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// The prefix kept for a look-up of one name: its part before its first dot
// (a leading dot belongs to the part), cut to 8 bytes, so that the names one
// base gives (BASE.000, BASE.cfg, the source BASE.ZIP) share it.
std::string prefix_of_name(std::string_view folded_leaf) {
  const std::size_t dot = folded_leaf.find('.', 1);
  return std::string(folded_leaf.substr(0, std::min(dot, kNamePartLength)));
}

// The prefix every OS name has whose CP437 form cuts to `key`: the key's
// name part up to its first character beyond ASCII (whose UTF-8 form is not
// the only one that converts to it), or "." for a name that begins with a dot.
std::string prefix_of_key(std::string_view key) {
  const std::string_view name = key.substr(0, key.find('.'));
  if (name.empty()) return ".";
  const auto beyond_ascii = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  return std::string(
      name.substr(0, static_cast<std::size_t>(std::find_if(name.begin(), name.end(), beyond_ascii) -
                                              name.begin())));
}

// The names kept of one folder. Invariant: every name of the folder that
// begins with one of prefixes_ is an entry; by_folded_ holds the position of
// every live entry (one whose os_name is not empty) under its folded name,
// and nothing else; once has_dos_names_ is set, every live entry that
// converts has its CP437 name and by_dos_key_ holds it under its 8.3 key.
class FolderIndex {
 public:
  // Makes the index hold every name that begins with `prefix` (folded, not
  // empty) as the folder stands now.
  void refresh(const std::string& folder, const std::string& prefix);
  // Adds a name, unless it is known already or not kept. A name known
  // already that `replaced` (another entry renamed over it) takes the kind told.
  void add(std::string_view os_name, unsigned char type, bool replaced = false);
  void remove(std::string_view os_name);
  // This run has renamed an entry onto `os_name`: a regular file stands
  // there now, whatever stood before.
  void note_own_rename(std::string_view os_name);
  void note_own_change(const std::string& folder) { watch_.note_own_change(folder); }
  // The names are no longer kept up to date; the next look-up reads the folder.
  void stop_watching() {
    watch_.stop();
    read_ = false;
  }

  std::vector<FoldedEntry> folding_to(std::string_view os_leaf) const;
  // The CP437 names are made on the first search that needs them: finding a
  // name for opening needs only the folded one.
  std::vector<IndexedName> with_dos_key(std::string_view key);
  void visit(std::string_view folded_prefix, const NameVisitor& visit);
  std::size_t live() const { return by_folded_.size(); }
  bool watched_by_kernel() const { return watch_.reported_by_kernel(); }
  // The last read opened the folder: a name it does not hold is not there.
  bool listed() const { return listed_; }
  int list_error() const { return list_error_; }

 private:
  using Positions = std::unordered_multimap<std::string, std::size_t>;
  void read(const std::string& folder);
  bool keeps(const char* os_name) const;
  bool covers(std::string_view prefix) const;
  void cover(const std::string& prefix);
  // Adds a name without looking for it first. Precondition: not yet known.
  void insert(std::string os_name, unsigned char type);
  std::vector<std::size_t> positions_of(const Positions& map, const std::string& key) const;
  void erase_position(Positions& map, const std::string& key, std::size_t at);
  bool take_own_rename(std::string_view os_name);
  void give_dos_name(std::size_t at);
  void make_dos_names();

  std::vector<std::string> prefixes_;  // folded; none covers another
  std::vector<IndexedName> entries_;   // folder order; a removed entry is left empty
  std::vector<bool> converted_;        // the entry's CP437 name was made
  Positions by_folded_;
  Positions by_dos_key_;
  bool has_dos_names_ = false;  // every live entry has its CP437 name and key
  bool read_ = false;
  bool listed_ = false;
  int list_error_ = 0;  // why the folder could not be read
  // The names this run renamed onto since the kernel's watch was set, whose
  // reports are still to come: the report of an own rename tells nothing the
  // entry does not hold already, so it leaves the entry's kind as it is.
  std::unordered_multiset<std::string> own_renames_;
  FolderWatch watch_;
};

void FolderIndex::refresh(const std::string& folder, const std::string& prefix) {
  const bool holds = read_ && watch_.catch_up(folder, [this](const FolderChange& change) {
    if (change.added) {
      const bool own = change.renamed_over && take_own_rename(change.name);
      add(change.name, change.type, change.renamed_over && !own);
    } else {
      remove(change.name);
    }
  });
  const bool covered = covers(prefix);
  if (!covered) cover(prefix);
  if (!holds || !covered) read(folder);
}

bool FolderIndex::covers(std::string_view prefix) const {
  return std::any_of(prefixes_.begin(), prefixes_.end(), [prefix](const std::string& kept) {
    return prefix.substr(0, kept.size()) == kept;
  });
}

void FolderIndex::cover(const std::string& prefix) {
  std::erase_if(prefixes_, [&prefix](const std::string& kept) {
    return std::string_view(kept).substr(0, prefix.size()) == prefix;
  });
  prefixes_.push_back(prefix);
}

bool FolderIndex::keeps(const char* os_name) const {
  return std::any_of(prefixes_.begin(), prefixes_.end(),
                     [os_name](const std::string& prefix) { return begins_with(os_name, prefix); });
}

void FolderIndex::read(const std::string& folder) {
  entries_.clear();
  converted_.clear();
  by_folded_.clear();
  by_dos_key_.clear();
  has_dos_names_ = false;
  read_ = true;
  own_renames_.clear();  // their reports were of the watch set before
  watch_.begin_read(folder);
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  listed_ = dir != nullptr;
  list_error_ = dir == nullptr ? errno : 0;
  if (dir == nullptr) return;
  // A folder lists each name once.
  while (const dirent* d = ::readdir(dir)) {
    if (keeps(d->d_name) && !is_dot_entry(d->d_name)) insert(d->d_name, d->d_type);
  }
  ::closedir(dir);
}

void FolderIndex::add(std::string_view os_name, unsigned char type, bool replaced) {
  const std::string name(os_name);
  if (name.empty() || !keeps(name.c_str()) || is_dot_entry(name.c_str())) return;
  auto [first, last] = by_folded_.equal_range(folded(name));
  for (auto it = first; it != last; ++it) {
    IndexedName& known = entries_[it->second];
    if (known.os_name != name) continue;
    // Known already: made by this run and told of before, or replaced.
    if (replaced) known.type = type;
    return;
  }
  insert(name, type);
}

void FolderIndex::note_own_rename(std::string_view os_name) {
  add(os_name, DT_REG, true);
  if (watch_.reported_by_kernel()) own_renames_.emplace(os_name);
}

// The first report of a rename onto `os_name` since this run's own is the
// report of its own: an outside rename made before it was replaced by it,
// one made after it comes as a second report.
bool FolderIndex::take_own_rename(std::string_view os_name) {
  const auto it = own_renames_.find(std::string(os_name));
  if (it == own_renames_.end()) return false;
  own_renames_.erase(it);
  return true;
}

void FolderIndex::insert(std::string os_name, unsigned char type) {
  const std::size_t at = entries_.size();
  by_folded_.emplace(folded(os_name), at);
  entries_.push_back(IndexedName{std::move(os_name), {}, type});
  converted_.push_back(false);
  if (has_dos_names_) give_dos_name(at);
}

void FolderIndex::give_dos_name(std::size_t at) {
  if (converted_[at]) return;
  converted_[at] = true;
  IndexedName& entry = entries_[at];
  std::optional<std::string> dos = utf8_to_cp437(entry.os_name);
  if (!dos || dos->size() >= kDosNameRoom) return;
  entry.dos_name = std::move(*dos);
  by_dos_key_.emplace(dos_key(entry.dos_name), at);
}

void FolderIndex::make_dos_names() {
  if (has_dos_names_) return;
  by_dos_key_.reserve(entries_.size());
  for (std::size_t at = 0; at < entries_.size(); ++at) {
    if (!entries_[at].os_name.empty()) give_dos_name(at);
  }
  has_dos_names_ = true;
}

void FolderIndex::erase_position(Positions& map, const std::string& key, std::size_t at) {
  auto [first, last] = map.equal_range(key);
  for (auto it = first; it != last; ++it) {
    if (it->second == at) {
      map.erase(it);
      return;
    }
  }
}

void FolderIndex::remove(std::string_view os_name) {
  const std::string key = folded(os_name);
  for (std::size_t at : positions_of(by_folded_, key)) {
    IndexedName& entry = entries_[at];
    if (entry.os_name != os_name) continue;
    erase_position(by_folded_, key, at);
    if (!entry.dos_name.empty()) erase_position(by_dos_key_, dos_key(entry.dos_name), at);
    entry = IndexedName{};
    return;
  }
}

std::vector<std::size_t> FolderIndex::positions_of(const Positions& map,
                                                   const std::string& key) const {
  std::vector<std::size_t> positions;
  auto [first, last] = map.equal_range(key);
  for (auto it = first; it != last; ++it) positions.push_back(it->second);
  std::sort(positions.begin(), positions.end());
  return positions;
}

std::vector<FoldedEntry> FolderIndex::folding_to(std::string_view os_leaf) const {
  std::vector<FoldedEntry> found;
  for (std::size_t at : positions_of(by_folded_, folded(os_leaf))) {
    found.push_back(FoldedEntry{entries_[at].os_name, entries_[at].type});
  }
  return found;
}

std::vector<IndexedName> FolderIndex::with_dos_key(std::string_view key) {
  make_dos_names();
  std::vector<IndexedName> names;
  for (std::size_t at : positions_of(by_dos_key_, std::string(key))) {
    names.push_back(entries_[at]);
  }
  return names;
}

void FolderIndex::visit(std::string_view folded_prefix, const NameVisitor& visit) {
  for (std::size_t at = 0; at < entries_.size(); ++at) {
    if (entries_[at].os_name.empty() || !begins_with(entries_[at].os_name.c_str(), folded_prefix)) {
      continue;
    }
    give_dos_name(at);
    visit(entries_[at]);
  }
}

// The indexes of this run, by folder path. Only the main thread searches.
// Never destroyed: the kernel closes the watches' descriptors at exit.
std::map<std::string, FolderIndex>& indexes() {
  static auto& all = *new std::map<std::string, FolderIndex>;
  return all;
}

FolderIndex& current_index(const std::string& folder, const std::string& prefix) {
  FolderIndex& index = indexes()[folder];
  index.refresh(folder, prefix);
  return index;
}

// Every name of the folder, read for one search and kept nowhere.
void visit_whole_folder(const std::string& folder, const NameVisitor& visit) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  IndexedName name;
  while (const dirent* d = ::readdir(dir)) {
    if (is_dot_entry(d->d_name)) continue;
    name.os_name = d->d_name;
    name.type = d->d_type;
    std::optional<std::string> dos = utf8_to_cp437(name.os_name);
    name.dos_name = dos && dos->size() < kDosNameRoom ? std::move(*dos) : std::string();
    visit(name);
  }
  ::closedir(dir);
}

// Applies `change` to the index of the path's folder, when there is one.
template <typename Change>
void note(const std::string& os_path, Change change) {
  const PathParts path = split_path(os_path);
  const std::string folder(path.folder);
  auto it = indexes().find(folder);
  if (it == indexes().end() || path.leaf.empty()) return;
  change(it->second, path.leaf);
  it->second.note_own_change(folder);
}

}  // namespace

std::string dos_key(std::string_view cp437_name) {
  const std::size_t dot = cp437_name.find('.');
  std::string key = folded(cp437_name.substr(0, dot).substr(0, kNamePartLength));
  key += '.';
  if (dot != std::string_view::npos) {
    key += folded(cp437_name.substr(dot + 1).substr(0, kExtensionLength));
  }
  return key;
}

std::optional<std::vector<FoldedEntry>> entries_folding_to(const std::string& folder,
                                                           std::string_view os_leaf) {
  const std::string leaf = folded(os_leaf);
  errno = 0;
  if (leaf.empty()) return std::nullopt;
  const FolderIndex& index = current_index(folder, prefix_of_name(leaf));
  if (!index.listed()) {
    errno = index.list_error();
    return std::nullopt;
  }
  return index.folding_to(leaf);
}

std::vector<IndexedName> names_with_dos_key(const std::string& folder, std::string_view key) {
  const std::string prefix = prefix_of_key(key);
  if (prefix.empty()) {
    std::vector<IndexedName> names;
    visit_whole_folder(folder, [&names, key](const IndexedName& name) {
      if (!name.dos_name.empty() && dos_key(name.dos_name) == key) names.push_back(name);
    });
    return names;
  }
  return current_index(folder, prefix).with_dos_key(key);
}

void visit_names(const std::string& folder, std::string_view folded_prefix,
                 const NameVisitor& visit) {
  if (folded_prefix.empty()) {
    visit_whole_folder(folder, visit);
    return;
  }
  const std::string prefix(folded_prefix);
  current_index(folder, prefix).visit(prefix, visit);
}

void index_note_created(const std::string& os_path) {
  note(os_path, [](FolderIndex& index, std::string_view leaf) { index.add(leaf, DT_REG); });
}

void index_note_removed(const std::string& os_path) {
  note(os_path, [](FolderIndex& index, std::string_view leaf) { index.remove(leaf); });
}

void index_note_renamed(const std::string& os_from, const std::string& os_to) {
  const PathParts from = split_path(os_from);
  const PathParts to = split_path(os_to);
  const bool same_folder = from.folder == to.folder;
  if (!same_folder) index_note_removed(os_from);
  note(os_to, [&from, same_folder](FolderIndex& index, std::string_view leaf) {
    if (same_folder) index.remove(from.leaf);
    index.note_own_rename(leaf);
  });
}

std::size_t index_kept_names(const std::string& folder) {
  auto it = indexes().find(folder);
  return it == indexes().end() ? 0 : it->second.live();
}

bool index_watched_by_kernel(const std::string& folder) {
  auto it = indexes().find(folder);
  return it != indexes().end() && it->second.watched_by_kernel();
}

void index_stop_watching() {
  for (auto& [folder, index] : indexes()) index.stop_watching();
}

void index_forget_all() {
  indexes().clear();
}

}  // namespace zolt
