#include "platform/files/commit_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <optional>

#include "platform/files/commit_signals.h"
#include "platform/files/folder_bounds.h"
#include "platform/files/held_temporaries.h"
#include "platform/files/name_index.h"
#include "platform/files/names.h"
#include "platform/files/resolve_name.h"
#include "platform/model/cp437.h"

namespace zolt {

namespace {

constexpr mode_t kCreateMode = 0666;  // the umask takes its share
constexpr mode_t kPermissionBits = 0777;
constexpr int kCreateAttempts = 100;

// The folder opened as named; it must lie inside `bound` (an OS folder) when
// one is given. The check is made on the open folder: the real path must name
// the very folder that was opened.
struct OpenedFolder {
  int fd = -1;
  CommitPlace place = CommitPlace::kCannotCreate;
  int error = 0;
};

OpenedFolder open_folder(const std::string& os_folder, const std::optional<std::string>& bound) {
  const std::string path = os_folder.empty() ? "." : os_folder;
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {-1, CommitPlace::kCannotCreate, errno};
  if (!bound) return {fd, CommitPlace::kReady, 0};
  const std::optional<std::string> real = real_folder(os_folder);
  const std::optional<std::string> root = real_folder(*bound);
  struct stat opened {};
  struct stat named {};
  const bool same = real && ::fstat(fd, &opened) == 0 && ::stat(real->c_str(), &named) == 0 &&
                    opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
  if (same && root && lies_within(*real, *root)) return {fd, CommitPlace::kReady, 0};
  ::close(fd);
  return {-1, CommitPlace::kOutside, 0};
}

std::string random_suffix() {
  std::array<unsigned char, kTemporarySuffixLength> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) !=
      static_cast<ssize_t>(bytes.size())) {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    auto mix =
        static_cast<unsigned long>(t.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 16);
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix = mix * 2862933555777941757UL + 3037000493UL;
    }
  }
  std::string suffix;
  for (unsigned char b : bytes) {
    suffix.push_back(kTemporarySuffixAlphabet[b % kTemporarySuffixAlphabet.size()]);
  }
  return suffix;
}

struct Renaming {
  int folder_fd = -1;
  const std::string* from = nullptr;
  const std::string* to = nullptr;
  bool done = false;
  int error = 0;
};

void rename_or_remove(void* context) {
  auto* r = static_cast<Renaming*>(context);
  r->done = ::renameat(r->folder_fd, r->from->c_str(), r->folder_fd, r->to->c_str()) == 0;
  if (r->done) return;
  r->error = errno;
  ::unlinkat(r->folder_fd, r->from->c_str(), 0);
}

void remove_temporary(void* context) {
  auto* r = static_cast<Renaming*>(context);
  ::unlinkat(r->folder_fd, r->from->c_str(), 0);
}

// A temporary a leftovers' sweep took before it was held: the sweep removes it.
void leave_to_sweep(void*) {}

}  // namespace

CommitFile::~CommitFile() {
  abandon();
  close_folder();
}

CommitPlace CommitFile::place(const char* name, const char* bound) {
  close_folder();
  error_ = 0;
  const std::optional<std::string> resolved = resolve_dos_name(name);
  if (!resolved) return CommitPlace::kCannotCreate;
  const PathParts split = split_path(*resolved);
  if (split.leaf.empty()) return CommitPlace::kCannotCreate;
  const std::optional<std::string> os_bound =
      bound == nullptr ? std::nullopt : std::optional<std::string>(cp437_to_utf8(bound));
  const OpenedFolder folder = open_folder(std::string(split.folder), os_bound);
  error_ = folder.error;
  if (folder.place != CommitPlace::kReady) return folder.place;
  folder_fd_ = folder.fd;
  os_folder_ = split.folder;
  target_ = split.leaf;
  keep_bits_ = false;
  replacing_ = false;
  struct stat st {};
  if (::fstatat(folder_fd_, target_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return CommitPlace::kReady;
  }
  replacing_ = true;
  if (S_ISDIR(st.st_mode)) {
    error_ = EISDIR;
    return CommitPlace::kCannotCreate;
  }
  if (S_ISREG(st.st_mode)) {
    // A file the user could not overwrite stays protected, as it was when
    // the output was written in place.
    if (::faccessat(folder_fd_, target_.c_str(), W_OK, AT_EACCESS) != 0) {
      error_ = errno;
      return CommitPlace::kCannotCreate;
    }
    keep_bits_ = true;
    bits_ = static_cast<unsigned>(st.st_mode & kPermissionBits);
    owner_ = st.st_uid;
    group_ = st.st_gid;
  }
  return CommitPlace::kReady;
}

bool CommitFile::create() {
  if (folder_fd_ < 0 || !temporary_.empty()) return false;
  const std::string stem = temporary_stem(target_);
  if (stem.size() + kTemporarySuffixLength >= kArmedNameRoom) {
    error_ = ENAMETOOLONG;
    return false;
  }
  for (const std::string& leftover : remove_leftover_temporaries(folder_fd_, target_)) {
    index_note_removed(os_folder_ + leftover);
  }
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::string candidate = stem + random_suffix();
    int fd = -1;
    {
      // Created and armed with the signals held: none can come between.
      const RemovingSignalsHeld held;
      fd = ::openat(folder_fd_, candidate.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kCreateMode);
      if (fd >= 0) arm_temporary(folder_fd_, candidate.c_str());
    }
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      error_ = errno;
      return false;
    }
    holder_ = hold_temporary(folder_fd_, candidate.c_str(), fd);
    if (holder_ < 0) {
      const int why = errno;
      ::close(fd);
      if (why == EEXIST) {
        disarm_temporary(&leave_to_sweep, nullptr);
        continue;
      }
      // No descriptor left to hold it by: the temporary just made goes,
      // and the reason is told, not taken for a name in use.
      Renaming made;
      made.folder_fd = folder_fd_;
      made.from = &candidate;
      disarm_temporary(&remove_temporary, &made);
      error_ = why;
      return false;
    }
    temporary_ = candidate;
    index_note_created(os_folder_ + temporary_);
    stream_ = Stream::from_descriptor(fd);
    stream_.set_faults(faults_, kNotAPart);
    return take_bits(fd);
  }
  error_ = EEXIST;
  return false;
}

// The target's owner where the process may give it (as root; else the file
// stays the process's own), and its bits always.
bool CommitFile::take_bits(int fd) {
  if (!keep_bits_) return true;
  if (::fchown(fd, owner_, group_) != 0) {
    // Not permitted: the joined file belongs to the user who joined it.
  }
  if (::fchmod(fd, static_cast<mode_t>(bits_)) == 0) return true;
  error_ = errno;
  abandon();
  return false;
}

bool CommitFile::commit() {
  if (temporary_.empty()) return false;
  const bool flush = replacing_ || flush_always_;
  if ((flush && !stream_.sync()) || !stream_.close()) {
    error_ = stream_.error();
    abandon();
    return false;
  }
  Renaming renaming{folder_fd_, &temporary_, &target_};
  disarm_temporary(&rename_or_remove, &renaming);
  if (renaming.done) {
    index_note_renamed(os_folder_ + temporary_, os_folder_ + target_);
    if (flush) sync_folder();
  } else {
    error_ = renaming.error;
    index_note_removed(os_folder_ + temporary_);
  }
  temporary_.clear();
  release_hold();
  close_folder();
  return renaming.done;
}

// The rename made durable. The folder is opened for reading through the
// descriptor held since place(); a folder this process may not read, or a
// flush that fails once the new file is in place, leaves it as the rename
// left it.
void CommitFile::sync_folder() const {
  const int fd = ::openat(folder_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (::fsync(fd) != 0) {
    // Nothing to undo: the joined file already stands under its name.
  }
  ::close(fd);
}

int CommitFile::error() const {
  if (error_ == 0 && stream_.failed()) return stream_.error();
  return error_;
}

void CommitFile::abandon() {
  if (temporary_.empty()) return;
  stream_.close();
  Renaming renaming{folder_fd_, &temporary_, &target_};
  disarm_temporary(&remove_temporary, &renaming);
  index_note_removed(os_folder_ + temporary_);
  temporary_.clear();
  release_hold();
}

void CommitFile::release_hold() {
  if (holder_ >= 0) ::close(holder_);
  holder_ = -1;
}

void CommitFile::close_folder() {
  if (folder_fd_ >= 0) ::close(folder_fd_);
  folder_fd_ = -1;
}

}  // namespace zolt
