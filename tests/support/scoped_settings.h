// Test support: a setting of the process changed for one scope, and put back
// by the destructor however the scope ends (a failed ASSERT returns early).
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/files/folder_watch.h"

namespace zolt::testing {

// Every folder watched by the kernel from its first read, as a run that
// goes on looking has it (folder_watch.h).
class ScopedFoldersWatchedAtOnce {
 public:
  ScopedFoldersWatchedAtOnce() { watch_folders_at_once(true); }
  ~ScopedFoldersWatchedAtOnce() { watch_folders_at_once(false); }
  ScopedFoldersWatchedAtOnce(const ScopedFoldersWatchedAtOnce&) = delete;
  ScopedFoldersWatchedAtOnce& operator=(const ScopedFoldersWatchedAtOnce&) = delete;
};

// The file-creation mask.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : before_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(before_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t before_;
};

// The soft limit on open descriptors (RLIMIT_NOFILE); ok() tells whether it
// could be set.
class ScopedDescriptorLimit {
 public:
  explicit ScopedDescriptorLimit(rlim_t soft) {
    if (::getrlimit(RLIMIT_NOFILE, &before_) != 0) return;
    rlimit limit = before_;
    limit.rlim_cur = soft;
    set_ = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
  }
  ~ScopedDescriptorLimit() {
    if (set_) ::setrlimit(RLIMIT_NOFILE, &before_);
  }
  ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
  ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;
  bool ok() const { return set_; }

 private:
  rlimit before_{};
  bool set_ = false;
};

}  // namespace zolt::testing
