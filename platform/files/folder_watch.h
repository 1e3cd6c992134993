// Whether the names read from a folder still hold, and what changed in it
// since they were read. On a local file system the kernel reports each
// change as it is made (inotify), so a check looks nothing up. Elsewhere
// (network and user-space file systems, whose changes made by other machines
// the kernel cannot report, or when no watch can be had) each check looks at
// the folder's timestamp: one stat.
//
// A kernel watch costs the run one of the kernel's grace periods when it
// ends (its descriptor closed at exit waits for the watch to be torn down:
// milliseconds on a busy machine, more than a short run spends on all its
// work). So a folder is checked by its timestamp at first, and watched by the
// kernel once it has been read a third time (it changes under the run) or
// checked kChecksByTimestamp times (the run goes on looking).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zolt {

// One name added to or removed from a watched folder.
struct FolderChange {
  bool added = false;
  // Added by a rename, which may have put it over an entry of that name.
  bool renamed_over = false;
  std::string_view name;
  unsigned char type = 0;  // as a folder read gives it (DT_UNKNOWN when not known)
};
using FolderChangeSink = std::function<void(const FolderChange&)>;

// A folder's state as its timestamp tells it apart.
struct FolderStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FolderStamp&) const = default;
};

// Watches one folder, named by its OS path up to its last '/' (empty for the
// current one). Neither copied nor moved: it owns a kernel descriptor.
//
// A relative path is taken to name the same folder for as long as it is
// watched: the program never changes its current folder. Whoever does (a
// test moving between temporary folders) forgets the watched folders first
// (index_forget_all in name_index.h).
// The reads and the checks of a folder by its timestamp before the kernel
// watches it. The checks allow for a short run's fixed look-ups (a split
// looks up each of the 64 recovery names of its base up to three times).
inline constexpr int kReadsByTimestamp = 2;
inline constexpr int kChecksByTimestamp = 256;

// Tests: every folder watched by the kernel from its first read (true), or
// as above (false, the default).
void watch_folders_at_once(bool at_once);

class FolderWatch {
 public:
  FolderWatch() = default;
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // The folder is about to be read: from now on its changes are caught.
  void begin_read(const std::string& folder);
  // True when the names read still hold once `sink` has been told every
  // change reported since the last call; false when the folder must be read
  // again: another folder is now behind the path, the reports were lost, or,
  // by timestamp, anything changed that this run did not tell.
  bool catch_up(const std::string& folder, const FolderChangeSink& sink);
  // This run has just changed the folder itself (by timestamp: its new stamp
  // is explained; reported changes need nothing).
  void note_own_change(const std::string& folder);
  // Changes are no longer caught: the kernel's watch, if any, is dropped now.
  // Whoever stops must read the folder again before trusting its names.
  void stop() { drop_kernel_watch(); }

  // Tests: the way the last read is watched.
  bool reported_by_kernel() const { return watch_ >= 0; }

 private:
  bool kernel_watch_due() const;
  bool arm_kernel_watch(const std::string& folder);
  void drop_kernel_watch();
  bool take_reports(const FolderChangeSink& sink);
  bool stamp_trusted(const std::string& folder);

  int reads_ = 0;         // begin_read calls so far
  int checks_ = 0;        // checks by timestamp so far that found the names held
  bool refused_ = false;  // the kernel gave no watch when asked
  int queue_ = -1;        // the inotify descriptor, once opened
  int watch_ = -1;        // the watch on the folder; -1: checked by timestamp
  // By timestamp: the folder as read, the last look at it, and when it was
  // read and last changed from outside.
  FolderStamp stamp_;
  std::optional<FolderStamp> looked_;
  std::int64_t outside_change_ns_ = 0;
  std::int64_t read_ns_ = 0;
};

}  // namespace zolt
