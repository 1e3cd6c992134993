// Another open of a file, as another run would hold it: for seeing the
// advisory lock (flock) a split or a merge takes on its control file.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zolt::testing {

class OtherOpen {
 public:
  explicit OtherOpen(const char* name) : fd_(::open(name, O_RDONLY | O_CLOEXEC)) {}
  ~OtherOpen() {
    if (fd_ >= 0) ::close(fd_);
  }
  OtherOpen(const OtherOpen&) = delete;
  OtherOpen& operator=(const OtherOpen&) = delete;
  bool is_open() const { return fd_ >= 0; }
  // Takes the lock without waiting; false when another open holds one that
  // excludes it (or the file did not open).
  bool lock(bool exclusive) {
    return fd_ >= 0 && ::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
  }
  void unlock() { ::flock(fd_, LOCK_UN); }

 private:
  int fd_;
};

}  // namespace zolt::testing
