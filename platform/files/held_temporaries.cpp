#include "platform/files/held_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>


namespace zolt {

namespace {

enum class LockTry { kTaken, kBusy, kUnsupported };

// The exclusive lock tried without waiting: taken, another's, or not kept by
// this file system (ENOLCK on some network folders).
LockTry try_exclusive(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? LockTry::kBusy : LockTry::kUnsupported;
  }
  return LockTry::kTaken;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// `name` in the folder is still the file open as `fd`: not removed or
// replaced since it was opened.
bool still_named(int folder_fd, const char* name, int fd) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 &&
         ::fstatat(folder_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(opened, named);
}

// The names in the folder that are temporaries of `target`, read whole
// before any is removed.
std::vector<std::string> temporaries_in(int folder_fd, std::string_view target) {
  std::vector<std::string> names;
  const int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(folder)) {
    if (is_temporary_of(entry->d_name, target)) names.emplace_back(entry->d_name);
  }
  ::closedir(folder);
  return names;
}

// Opened without following a link and without waiting (a FIFO under the
// name): for reading, or for writing when its bits allow only that.
int open_to_lock(int folder_fd, const char* name) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int fd = ::openat(folder_fd, name, O_RDONLY | kFlags);
  return fd >= 0 ? fd : ::openat(folder_fd, name, O_WRONLY | kFlags);
}

// Removes `name` when it is a leftover: a regular file of this user that no
// run holds. Holding its lock while it is removed keeps a run that has just
// created it from taking it for its own (it checks its name once it holds
// it). Where no lock can be taken, no leftover can be told: none is removed.
bool remove_if_leftover(int folder_fd, const char* name) {
  const int fd = open_to_lock(folder_fd, name);
  if (fd < 0) return false;
  struct stat st {};
  const bool leftover = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                        st.st_uid == ::geteuid() && try_exclusive(fd) == LockTry::kTaken &&
                        still_named(folder_fd, name, fd) && ::unlinkat(folder_fd, name, 0) == 0;
  ::close(fd);
  return leftover;
}

}  // namespace

std::string temporary_stem(std::string_view target) {
  std::string stem = ".";
  stem += target;
  stem += kTemporaryMark;
  return stem;
}

bool is_temporary_of(std::string_view name, std::string_view target) {
  const std::string stem = temporary_stem(target);
  if (name.size() != stem.size() + kTemporarySuffixLength || !name.starts_with(stem)) return false;
  return name.substr(stem.size()).find_first_not_of(kTemporarySuffixAlphabet) ==
         std::string_view::npos;
}

int hold_temporary(int folder_fd, const char* name, int fd) {
  const int holder = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (holder < 0) return -1;
  if (try_exclusive(holder) != LockTry::kBusy && still_named(folder_fd, name, holder)) {
    return holder;
  }
  ::close(holder);
  errno = EEXIST;
  return -1;
}

std::vector<std::string> remove_leftover_temporaries(int folder_fd, std::string_view target) {
  std::vector<std::string> removed;
  for (const std::string& name : temporaries_in(folder_fd, target)) {
    if (remove_if_leftover(folder_fd, name.c_str())) removed.push_back(name);
  }
  return removed;
}

}  // namespace zolt
