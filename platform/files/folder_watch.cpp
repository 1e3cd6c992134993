#include "platform/files/folder_watch.h"

#include <dirent.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace zolt {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
// The least slack given to a folder's timestamp, and the slack when the
// coarse clock's tick cannot be had.
constexpr std::int64_t kMinTimestampSlackNs = 10'000'000;
constexpr std::int64_t kFallbackTimestampSlackNs = 50'000'000;

constexpr std::uint32_t kNameChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
constexpr std::size_t kLargestReport = sizeof(inotify_event) + NAME_MAX + 1;
constexpr std::size_t kReportRoom = 16 * kLargestReport;

// File systems on which every change to a folder is made through this
// kernel, which then reports it (statfs magic numbers).
constexpr long kLocalFileSystems[] = {
    0xEF53,      // ext2, ext3, ext4
    0x01021994,  // tmpfs
    0x858458F6,  // ramfs
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0xF2F52010,  // f2fs
    0x2FC12FC1,  // zfs
    0x3153464A,  // jfs
    0x52654973,  // reiserfs
    0xCA451A4E,  // bcachefs
    0x794C7630,  // overlayfs
    0x4D44,      // vfat
    0x2011BAB0,  // exfat
    0x7366746E,  // ntfs3
    0x482B,      // hfsplus
};

std::atomic<bool> watched_at_once{false};

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

std::int64_t now_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return nanoseconds(t);
}

// A file system stamps a change with the kernel's coarse clock, so changes
// within one of its ticks may leave a folder's timestamp the same: names
// read within two ticks (at least 10 ms) of an outside change are read
// again before they are trusted.
std::int64_t timestamp_slack_ns() {
  static const std::int64_t slack = [] {
    timespec tick{};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) return kFallbackTimestampSlackNs;
    return std::max(2 * nanoseconds(tick), kMinTimestampSlackNs);
  }();
  return slack;
}

const char* os_path(const std::string& folder) {
  return folder.empty() ? "." : folder.c_str();
}

std::optional<FolderStamp> stamp_of(const std::string& folder) {
  struct stat st {};
  if (::stat(os_path(folder), &st) != 0) return std::nullopt;
  return FolderStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     nanoseconds(st.st_mtim)};
}

bool reports_every_change(const std::string& folder) {
  struct statfs fs {};
  if (::statfs(os_path(folder), &fs) != 0) return false;
  const long type = static_cast<long>(fs.f_type);
  return std::find(std::begin(kLocalFileSystems), std::end(kLocalFileSystems), type) !=
         std::end(kLocalFileSystems);
}

}  // namespace

void watch_folders_at_once(bool at_once) {
  watched_at_once.store(at_once);
}

FolderWatch::~FolderWatch() {
  if (queue_ >= 0) ::close(queue_);
}

bool FolderWatch::kernel_watch_due() const {
  return watched_at_once.load() || reads_ > kReadsByTimestamp || checks_ >= kChecksByTimestamp;
}

void FolderWatch::begin_read(const std::string& folder) {
  ++reads_;
  if (kernel_watch_due() && arm_kernel_watch(folder)) return;
  const std::optional<FolderStamp> now = looked_ ? looked_ : stamp_of(folder);
  looked_.reset();
  const FolderStamp stamp = now.value_or(FolderStamp{});
  read_ns_ = now_ns();
  if (!(stamp == stamp_)) outside_change_ns_ = stamp.modified_ns;
  stamp_ = stamp;
}

// The watch is set before the folder is read, so that no change made after
// the read began goes unreported; a change the read saw as well is told
// again, which changes nothing.
bool FolderWatch::arm_kernel_watch(const std::string& folder) {
  drop_kernel_watch();
  if (!reports_every_change(folder)) return false;
  if (queue_ < 0) queue_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (queue_ < 0) return false;
  watch_ = ::inotify_add_watch(queue_, os_path(folder),
                               kNameChanges | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  return watch_ >= 0;
}

void FolderWatch::drop_kernel_watch() {
  if (watch_ >= 0) ::inotify_rm_watch(queue_, watch_);
  watch_ = -1;
}

// A folder checked often enough is watched from a check on: the watch is
// set first and the timestamp looked at after, so a change made before the
// watch was set shows in the timestamp and every one after it is reported.
bool FolderWatch::catch_up(const std::string& folder, const FolderChangeSink& sink) {
  if (watch_ >= 0) return take_reports(sink);
  if (!stamp_trusted(folder)) return false;
  ++checks_;
  if (refused_ || !kernel_watch_due()) return true;
  if (!arm_kernel_watch(folder)) {
    refused_ = true;  // asked again at the next read only
    return true;
  }
  return stamp_trusted(folder);
}

// Reads the reports queued for this watch. A read that leaves room for one
// more report of any length has emptied the queue.
bool FolderWatch::take_reports(const FolderChangeSink& sink) {
  alignas(inotify_event) char reports[kReportRoom];
  bool holds = true;
  for (;;) {
    const ssize_t got = ::read(queue_, reports, sizeof reports);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return holds;  // EAGAIN: nothing more
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      inotify_event report{};
      std::memcpy(&report, reports + at, sizeof report);
      const char* name = reports + at + sizeof report;
      at += sizeof report + report.len;
      if ((report.mask & IN_Q_OVERFLOW) != 0) holds = false;
      if (report.wd != watch_) continue;  // a watch dropped earlier
      if ((report.mask & kFolderGone) != 0) holds = false;
      if ((report.mask & kNameChanges) == 0 || report.len == 0) continue;
      FolderChange change;
      change.added = (report.mask & (IN_CREATE | IN_MOVED_TO)) != 0;
      change.renamed_over = (report.mask & IN_MOVED_TO) != 0;
      change.name = std::string_view(name, ::strnlen(name, report.len));
      change.type = (report.mask & IN_ISDIR) != 0 ? DT_DIR : DT_UNKNOWN;
      sink(change);
    }
    if (static_cast<std::size_t>(got) <= sizeof reports - kLargestReport) return holds;
  }
}

bool FolderWatch::stamp_trusted(const std::string& folder) {
  looked_ = stamp_of(folder);
  return looked_ && *looked_ == stamp_ && read_ns_ - outside_change_ns_ > timestamp_slack_ns();
}

void FolderWatch::note_own_change(const std::string& folder) {
  if (watch_ >= 0) return;
  if (const std::optional<FolderStamp> now = stamp_of(folder)) stamp_ = *now;
}

}  // namespace zolt
