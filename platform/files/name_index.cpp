#include "platform/files/name_index.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/files/names.h"
#include "platform/model/cp437.h"

namespace zolt {

namespace {

constexpr std::size_t kNamePartLength = 8;
constexpr std::size_t kExtensionLength = 3;
constexpr std::size_t kDosNameRoom = 256;  // a CP437 name must be shorter to be searched
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
// The least slack given to a folder's timestamp, and the slack when the
// coarse clock's tick cannot be had.
constexpr std::int64_t kMinTimestampSlackNs = 10'000'000;
constexpr std::int64_t kFallbackTimestampSlackNs = 50'000'000;

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

std::int64_t now_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return nanoseconds(t);
}

// A file system stamps a change with the kernel's coarse clock, so changes
// within one of its ticks may leave a folder's timestamp the same: an index
// read within two ticks (at least 10 ms) of an outside change is read again
// before it is trusted.
std::int64_t timestamp_slack_ns() {
  static const std::int64_t slack = [] {
    timespec tick{};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) return kFallbackTimestampSlackNs;
    return std::max(2 * nanoseconds(tick), kMinTimestampSlackNs);
  }();
  return slack;
}

// What tells one state of a folder from another.
struct FolderStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FolderStamp&) const = default;
};

std::optional<FolderStamp> stamp_of(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) return std::nullopt;
  return FolderStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     nanoseconds(st.st_mtim)};
}

// The names of one folder. Invariant: by_folded_ holds the position of every
// live entry (one whose os_name is not empty) under its folded name, and
// nothing else; once has_dos_names_ is set, every live entry that converts
// has its CP437 name and by_dos_key_ holds it under its 8.3 key likewise.
class FolderIndex {
 public:
  // Reads the folder; an unreadable one is empty.
  void read(const std::string& folder, const FolderStamp& stamp);
  // True when the names may be used as they are for a folder now stamped `now`.
  bool trusted(const std::optional<FolderStamp>& now) const;
  // Adds a name, unless it is known already (a file created again or truncated).
  void add(std::string_view os_name);
  void remove(std::string_view os_name);
  // This run changed the folder itself: its new stamp is explained.
  void restamp(const std::optional<FolderStamp>& now);

  std::vector<std::string> folding_to(std::string_view os_leaf) const;
  // The CP437 names are made on the first search that needs them: finding a
  // name for opening needs only the folded one.
  std::vector<IndexedName> with_dos_key(std::string_view key);
  const std::vector<IndexedName>& all();

 private:
  using Positions = std::unordered_multimap<std::string, std::size_t>;
  // Adds a name without looking for it first. Precondition: not yet known.
  void insert(std::string os_name);
  std::vector<std::size_t> positions_of(const Positions& map, const std::string& key) const;
  void erase_position(Positions& map, const std::string& key, std::size_t at);
  void give_dos_name(std::size_t at);
  void make_dos_names();

  std::vector<IndexedName> entries_;  // folder order; a removed entry is left empty
  Positions by_folded_;
  Positions by_dos_key_;
  bool has_dos_names_ = false;          // every live entry has its CP437 name and key
  FolderStamp stamp_;                   // the folder as this index knows it
  std::int64_t outside_change_ns_ = 0;  // the timestamp of the last change not made here
  std::int64_t read_ns_ = 0;            // when the folder was last read
};

void FolderIndex::read(const std::string& folder, const FolderStamp& stamp) {
  entries_.clear();
  by_folded_.clear();
  by_dos_key_.clear();
  has_dos_names_ = false;
  read_ns_ = now_ns();
  if (!(stamp == stamp_)) outside_change_ns_ = stamp.modified_ns;
  stamp_ = stamp;
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* d = ::readdir(dir)) names.emplace_back(d->d_name);
  ::closedir(dir);
  entries_.reserve(names.size());
  by_folded_.reserve(names.size());
  for (std::string& name : names) insert(std::move(name));  // a folder lists each name once
}

bool FolderIndex::trusted(const std::optional<FolderStamp>& now) const {
  return now && *now == stamp_ && read_ns_ - outside_change_ns_ > timestamp_slack_ns();
}

void FolderIndex::add(std::string_view os_name) {
  if (os_name.empty()) return;
  for (const std::string& same : folding_to(os_name)) {
    if (same == os_name) return;
  }
  insert(std::string(os_name));
}

void FolderIndex::insert(std::string os_name) {
  const std::size_t at = entries_.size();
  by_folded_.emplace(folded(os_name), at);
  entries_.push_back(IndexedName{std::move(os_name), {}});
  if (has_dos_names_) give_dos_name(at);
}

void FolderIndex::give_dos_name(std::size_t at) {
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

void FolderIndex::restamp(const std::optional<FolderStamp>& now) {
  if (now) stamp_ = *now;
}

std::vector<std::size_t> FolderIndex::positions_of(const Positions& map,
                                                   const std::string& key) const {
  std::vector<std::size_t> positions;
  auto [first, last] = map.equal_range(key);
  for (auto it = first; it != last; ++it) positions.push_back(it->second);
  std::sort(positions.begin(), positions.end());
  return positions;
}

std::vector<std::string> FolderIndex::folding_to(std::string_view os_leaf) const {
  std::vector<std::string> names;
  for (std::size_t at : positions_of(by_folded_, folded(os_leaf))) {
    names.push_back(entries_[at].os_name);
  }
  return names;
}

std::vector<IndexedName> FolderIndex::with_dos_key(std::string_view key) {
  make_dos_names();
  std::vector<IndexedName> names;
  for (std::size_t at : positions_of(by_dos_key_, std::string(key))) {
    names.push_back(entries_[at]);
  }
  return names;
}

const std::vector<IndexedName>& FolderIndex::all() {
  make_dos_names();
  return entries_;
}

// The indexes of this run, by folder path. Only the main thread searches.
std::map<std::string, FolderIndex>& indexes() {
  static std::map<std::string, FolderIndex> all;
  return all;
}

// The index of `folder`, read again when it cannot be trusted as it is.
FolderIndex& current_index(const std::string& folder) {
  FolderIndex& index = indexes()[folder];
  const std::optional<FolderStamp> now = stamp_of(folder);
  if (!index.trusted(now)) index.read(folder, now.value_or(FolderStamp{}));
  return index;
}

// Applies `change` to the index of the path's folder, when there is one.
template <typename Change>
void note(const std::string& os_path, Change change) {
  const PathParts path = split_path(os_path);
  const std::string folder(path.folder);
  auto it = indexes().find(folder);
  if (it == indexes().end() || path.leaf.empty()) return;
  change(it->second, path.leaf);
  it->second.restamp(stamp_of(folder));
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

std::vector<std::string> names_folding_to(const std::string& folder, std::string_view os_leaf) {
  return current_index(folder).folding_to(os_leaf);
}

std::vector<IndexedName> names_with_dos_key(const std::string& folder, std::string_view key) {
  return current_index(folder).with_dos_key(key);
}

const std::vector<IndexedName>& all_names(const std::string& folder) {
  return current_index(folder).all();
}

void index_note_created(const std::string& os_path) {
  note(os_path, [](FolderIndex& index, std::string_view leaf) { index.add(leaf); });
}

void index_note_removed(const std::string& os_path) {
  note(os_path, [](FolderIndex& index, std::string_view leaf) { index.remove(leaf); });
}

void index_note_renamed(const std::string& os_from, const std::string& os_to) {
  const PathParts from = split_path(os_from);
  const PathParts to = split_path(os_to);
  if (from.folder == to.folder) {
    note(os_to, [&from](FolderIndex& index, std::string_view leaf) {
      index.remove(from.leaf);
      index.add(leaf);
    });
    return;
  }
  index_note_removed(os_from);
  index_note_created(os_to);
}

}  // namespace zolt
